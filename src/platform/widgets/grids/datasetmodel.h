#pragma once

#include <QAbstractTableModel>

#include <optional>
#include <vector>

#include <platform/db/datasource.h>
#include <platform/db/value.h>

namespace db {
class Value;
class DataSet;
class Field;
} // namespace db

namespace widgets {

// A table model over a dataset cursor: one row per visible record, one
// column per chosen field. Nothing is copied: every cell is read from the
// dataset when asked for, so a million rows cost nothing until painted.
// While a record is inserted, the new record shows as an extra row at the
// insert position; the row being edited shows its pending values.
// The dataset's exact row changes map one to one onto the begin/end calls of
// QAbstractItemModel (a post moves or changes one row, a delete removes one),
// so views keep their selection and scroll position; only a change of the
// view's definition resets the model.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The position of a row in the lookup dataset; setData with this role on
    // a lookup column copies that row's key values into the key fields.
    static constexpr int LookupRowRole = Qt::UserRole + 1;
    static constexpr int ValueRole = Qt::UserRole + 2; // the cell as QVariant of its type

    explicit DataSetModel(db::DataSource *source = nullptr, QObject *parent = nullptr);
    ~DataSetModel() override;

    db::DataSource *dataSource() const { return m_source.get(); }
    void setDataSource(db::DataSource *source);
    // the source and the columns (as setFieldNames) in one reset
    void setDataSource(db::DataSource *source, const QStringList &names);
    db::DataSet *dataSet() const;

    // Columns; an empty list (the default) means every visible field.
    void setFieldNames(const QStringList &names); // unknown names are skipped
    const std::vector<db::Field *> &fields() const { return m_fields; }
    db::Field *field(int column) const;
    int columnOf(const db::Field *field) const; // -1 when not shown
    bool usesDefaultFields() const { return m_defaultFields; }

    // Row of the dataset's active record; -1 when there is none.
    int currentRow() const;
    // Moves the dataset to the record shown in row (posting a pending edit
    // of another row, as any move does).
    void setCurrentRow(int row) const;
    // The view position of the record in row; -1 for the row being inserted.
    int recordPosition(int row) const;
    bool isInsertRow(int row) const;
    // True while the views are told of rows coming, going or moving: a
    // current row they pick meanwhile is theirs, not the user's.
    bool isTellingViews() const { return m_telling; }
    QString text(int row, int column) const;
    // The value a cell shows (the pending one of a row being edited); none
    // when the cell has none. Each call gives a value of its own: text may be
    // read where the table holds it, valid until the table is loaded again
    // (InPlaceValue); storing it in a db::Value makes an owning copy.
    std::optional<db::InPlaceValue> cellValue(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A title of its own for a column; an empty text gives back the field's label.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The dataset's active record moved to row (-1 when none).
    void currentRowChanged(int row);
    // Browse / edit / insert / inactive changed.
    void stateChanged();

private:
    void listen(db::DataSource *source);
    void sourceGone();
    void onDataEvent(db::DataEvent event, const db::RowChange &change);
    void applyChange(const db::RowChange &change);
    void resolveFields();
    void resetAll();
    int shownCount() const; // rows the dataset shows now
    // a row as numbered by the views -> the dataset's shown row now; they differ
    // only between a begin and an end call
    int shownRow(int row) const;
    const db::Field *cellField(int column) const;

    db::SourceLink m_source; // null once the source is destroyed
    bool m_defaultFields = true;
    QStringList m_names; // the chosen fields, resolved again whenever the dataset opens
    std::vector<db::Field *> m_fields;
    QStringList m_titles;
    int m_rows = 0; // rows as last told to the views
    std::optional<db::RowChange> m_changing; // told to the views, not yet ended
    bool m_telling = false;
};

} // namespace widgets
