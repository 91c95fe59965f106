#pragma once

#include <platform/widgets/editors/fieldlink.h>

#include <QComboBox>

#include <memory>

namespace db {
class DataSet;
class DataSource;
} // namespace db

namespace ui {
class Dialogs;
}

namespace widgets {

// An editable text combo box bound to a text field. Its items are the
// texts of one column of a list dataset, read afresh when the list drops
// down; a typed text that is not in the list is stored as it is.
class DbComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit DbComboBox(ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~DbComboBox() override;

    void setDataField(db::DataSource *source, const QString &fieldName);
    void setListSource(db::DataSet *list, const QString &fieldName);
    void reloadItems();
    FieldLink &link() { return m_link; }

    void showPopup() override;

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void refresh();

    FieldLink m_link;
    db::DataSet *m_list = nullptr;
    QString m_listField;
    bool m_refreshing = false;
};

} // namespace widgets
