#pragma once

#include <platform/widgets/editors/fieldlink.h>

#include <QComboBox>
#include <QList>

#include <memory>

class QTableView;

namespace db {
class DataSet;
class DataSource;
} // namespace db

namespace ui {
class Dialogs;
}

namespace widgets {

class DataSetModel;

// A combo box whose drop-down lists the rows of a lookup dataset in several
// columns (each with a width in letters and, optionally, a title and lines
// between cells). Picking a row stores that row's key in the bound field;
// with the bound field holding the text itself, the key field is the text
// column. When told to, it also takes a typed text.
class DbLookupCombo : public QComboBox {
    Q_OBJECT

public:
    struct Column {
        QString fieldName;
        int widthLetters = 0; // 0: the field's display width
        QString title; // empty: the field's label
    };

    explicit DbLookupCombo(ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~DbLookupCombo() override;

    void setDataField(db::DataSource *source, const QString &fieldName);
    // The dataset the rows come from and its field that the bound field holds.
    void setLookup(db::DataSet *lookup, const QString &keyField);
    db::DataSet *lookupDataSet() const;
    // The columns shown; the first is the one the box shows when closed.
    void setColumns(const QList<Column> &columns);
    QList<Column> columns() const { return m_columns; }
    void setShowTitles(bool on);
    void setShowGridLines(bool on);
    // Typed text: stored as it is when the key is the text, else looked up in
    // the first column.
    void setAcceptTypedText(bool on);
    bool acceptTypedText() const { return m_acceptTyped; }

    // Picks the lookup row at pos as the user would.
    void pickRow(int pos);
    FieldLink &link() { return m_link; }
    QTableView *listView() const { return m_view; }
    DataSetModel *listModel() const { return m_model; }

    // The list drops down below the box (above it when the screen has no
    // room), as high as its rows need up to maxVisibleItems rows.
    void showPopup() override;

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void refresh();
    void writeTyped();
    void applyColumns();
    void fitPopup();

    FieldLink m_link;
    std::unique_ptr<db::DataSource> m_lookupSource;
    DataSetModel *m_model = nullptr;
    QTableView *m_view = nullptr;
    QString m_keyField;
    QList<Column> m_columns;
    bool m_acceptTyped = false;
    bool m_refreshing = false;
};

} // namespace widgets
