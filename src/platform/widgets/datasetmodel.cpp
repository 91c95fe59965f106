/*
 * Presents the records of a data set, reached through a data source, as a Qt table model. A
 * listener on the source turns data events into model signals. resolveFields() caches the columns,
 * the row count and the row of a record being inserted, and runs only inside a model reset, so
 * views are told whenever these change. Reads go from data() through cellValue(), which chooses
 * between stored and pending values; writes go from setData() through setCurrentRow(), because
 * fields edit the current record.
 */
#include "datasetmodel.h"

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>

namespace widgets {

namespace {

QString toQt(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Null and unassigned values become an invalid QVariant, numbers and booleans keep their type, and
// other kinds travel as text.
QVariant toVariant(const db::Value &v)
{
    using K = db::Value::Kind;
    switch (v.kind()) {
    case K::Null:
    case K::Unassigned:
        return {};
    case K::Int:
        return QVariant::fromValue<qlonglong>(v.rawInt());
    case K::UInt:
        return QVariant::fromValue<qulonglong>(v.rawUInt());
    case K::Bool:
        return v.toBool();
    case K::Float:
        return v.rawDouble();
    default:
        return toQt(v.toText());
    }
}

} // namespace

DataSetModel::DataSetModel(db::DataSource *source, QObject *parent)
    : QAbstractTableModel(parent)
{
    setDataSource(source);
}

DataSetModel::~DataSetModel() { unlisten(); }

void DataSetModel::setDataSource(db::DataSource *source)
{
    if (source == m_source)
        return;
    beginResetModel();
    // Must precede the assignment below: the listener can only be removed from the source it was
    // added to.
    unlisten();
    m_source = source;
    listen();
    resolveFields();
    endResetModel();
}

db::DataSet *DataSetModel::dataSet() const { return m_source ? m_source->dataSet() : nullptr; }

void DataSetModel::listen()
{
    if (!m_source)
        return;
    // The callback captures this, so the destructor has to call unlisten() before the model goes
    // away.
    m_listener = m_source->addListener([this](db::DataEvent e, db::Field *f) { onDataEvent(int(e), f); });
}

void DataSetModel::unlisten()
{
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    // Zero means no listener is registered, which makes a second call harmless.
    m_listener = 0;
}

// Keeps names rather than pointers, so the columns can be looked up again whenever the data set
// changes. A null field becomes an empty name and still takes up a column.
void DataSetModel::setFields(std::vector<db::Field *> fields)
{
    QStringList names;
    for (db::Field *f : fields)
        names << (f ? toQt(f->fieldName()) : QString());
    setFieldNames(names);
}

void DataSetModel::setFieldNames(const QStringList &names)
{
    beginResetModel();
    // Titles are stored by column position and would land on the wrong columns in a new list.
    m_titles.clear();
    m_names = names;
    // From here on the columns follow the names given, and a field's visible() no longer matters.
    m_defaultFields = false;
    resolveFields();
    endResetModel();
}

void DataSetModel::resolveFields()
{
    m_fields.clear();
    db::DataSet *ds = dataSet();
    if (ds) {
        if (m_defaultFields) {
            for (const auto &f : ds->fields())
                if (f->visible())
                    m_fields.push_back(f.get());
        } else {
            for (const QString &n : m_names)
                m_fields.push_back(ds->findField(n.toStdString()));
        }
    }
    // recNo() counts from 1 and rows from 0. With 5 stored records and an insert at recNo() 3, the
    // insert row is 2 and the model has 6 rows.
    m_insertRow = ds && ds->state() == db::DataSetState::Insert ? ds->recNo() - 1 : -1;
    m_rows = ds && ds->active() ? ds->recordCount() + (m_insertRow >= 0 ? 1 : 0) : 0;
}

void DataSetModel::resetAll()
{
    beginResetModel();
    resolveFields();
    endResetModel();
}

// Returns null for a column out of range, so callers test the result instead of checking bounds
// first.
db::Field *DataSetModel::field(int column) const
{
    return column >= 0 && column < int(m_fields.size()) ? m_fields[size_t(column)] : nullptr;
}

int DataSetModel::columnOf(const db::Field *field) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i] == field)
            return int(i);
    return -1;
}

int DataSetModel::currentRow() const
{
    db::DataSet *ds = dataSet();
    if (!ds || !ds->active() || m_rows == 0)
        return -1;
    int r = ds->recNo() - 1;
    return r >= 0 && r < m_rows ? r : -1;
}

// Does nothing for the row that is already current, so selecting it again does not post a pending
// edit.
void DataSetModel::setCurrentRow(int row)
{
    db::DataSet *ds = dataSet();
    if (!ds || !ds->active() || row < 0 || row >= m_rows || row == currentRow())
        return;
    int pos = recordPosition(row);
    if (pos < 0 || pos >= ds->recordCount())
        return;
    if (ds->isEditing()) {
        // posting the pending record may shift the rows: aim at the record, not the place
        const db::RowId target = ds->rowAt(pos);
        ds->checkBrowseMode();
        pos = ds->positionOf(target);
        // The record may have no position left once the pending one is posted; the cursor then
        // stays where that left it.
        if (pos < 0)
            return;
    }
    ds->setRecNo(pos + 1);
}

// Turns a model row into a zero-based record position. With the insert row at 2, row 1 stays 1,
// row 2 gives -1 because nothing is stored for it yet, and row 4 gives 3.
int DataSetModel::recordPosition(int row) const
{
    if (m_insertRow >= 0) {
        if (row == m_insertRow)
            return -1;
        if (row > m_insertRow)
            return row - 1;
    }
    return row;
}

bool DataSetModel::isInsertRow(int row) const { return m_insertRow >= 0 && row == m_insertRow; }

QString DataSetModel::text(int row, int column) const
{
    return data(index(row, column), Qt::DisplayRole).toString();
}

int DataSetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != ValueRole))
        return {};
    const db::Value *v = cellValue(index.row(), index.column());
    if (!v)
        return {};
    if (role == ValueRole)
        return toVariant(*v);
    // Display and edit roles show a null as empty text; ValueRole above passes on the typed value.
    return v->isNull() ? QString() : toQt(v->toText());
}

// Returns a pointer to a value owned by the field or the data set, so use it at once and do not
// keep it. Null means there is no such cell.
const db::Value *DataSetModel::cellValue(int row, int column) const
{
    db::DataSet *ds = dataSet();
    db::Field *f = field(column);
    if (!ds || !ds->active() || !f || row < 0 || row >= m_rows)
        return nullptr;
    const int pos = recordPosition(row);
    // the active record's pending values while it is edited or inserted
    const bool pending = ds->isEditing() && row == currentRow();
    // The range check is skipped for the pending record, since an insert row has position -1 and
    // its values come from the fields.
    if (!pending && (pos < 0 || pos >= ds->recordCount()))
        return nullptr;
    return pending ? &f->value() : &ds->valueAt(pos, *f);
}

// Lookup columns are written through their key fields, others as text. LookupRowRole carries a row
// position in the lookup data set and is refused for a field that is not a lookup.
bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    db::DataSet *ds = dataSet();
    db::Field *f = field(index.column());
    if (!ds || !f || !index.isValid() || index.row() >= m_rows)
        return false;
    if (role != Qt::EditRole && role != LookupRowRole)
        return false;
    // Has to come before edit(), which acts on the current record. Moving away from a record being
    // edited ends that edit first.
    setCurrentRow(index.row());
    if (role == LookupRowRole || f->isLookup()) {
        const db::FieldSpec &decl = f->declaration();
        db::DataSet *look = decl.lookupDataSet;
        if (!look || !f->isLookup())
            return false;
        int lookPos = -1;
        if (role == LookupRowRole) {
            lookPos = value.toInt();
        } else {
            const std::string text = value.toString().toStdString();
            if (auto r = look->findRow(decl.lookupResultField, {db::Value::fromText(text)}))
                lookPos = look->positionOf(*r);
            // Text that matches no lookup row is refused before anything is edited; empty text
            // passes and clears the keys below.
            if (lookPos < 0 && !text.empty())
                return false;
        }
        std::vector<db::Field *> keys = ds->fieldList(decl.keyFields);
        std::vector<db::Field *> lookKeys = look->fieldList(decl.lookupKeyFields);
        ds->edit();
        // Key fields pair up by order. A lookPos of 3 copies the keys of lookup record 3, while -1
        // writes an empty value into each.
        for (size_t i = 0; i < keys.size() && i < lookKeys.size(); ++i)
            keys[i]->setValue(lookPos >= 0 ? look->valueAt(lookPos, *lookKeys[i]) : db::Value());
        return true;
    }
    const QString text = value.toString();
    if (!ds->isEditing())
        ds->edit();
    f->setAsString(text.toStdString());
    return true;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    // An empty title counts as not set, and the field's own label is used instead.
    if (section >= 0 && section < m_titles.size() && !m_titles[section].isEmpty())
        return m_titles[section];
    db::Field *f = field(section);
    return f ? toQt(f->displayLabel()) : QVariant();
}

bool DataSetModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= columnCount())
        return false;
    // Pads with empty titles up to the section: setting section 2 on an empty list makes three
    // entries, and the first two still show their field labels.
    while (m_titles.size() <= section)
        m_titles << QString();
    m_titles[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    db::DataSet *ds = dataSet();
    db::Field *f = field(index.column());
    // Fields that are neither data nor lookup stay selectable but cannot be edited.
    if (ds && f && !ds->readOnly() && !f->readOnly()
        && (f->kind() == db::FieldKind::Data || f->isLookup()))
        fl |= Qt::ItemIsEditable;
    return fl;
}

void DataSetModel::onDataEvent(int event, db::Field *field)
{
    switch (db::DataEvent(event)) {
    case db::DataEvent::ActiveChanged:
    case db::DataEvent::DataSetChanged:
        // The record count, the fields or the insert row may differ now, so everything is resolved
        // again before the current row is announced.
        resetAll();
        emit currentRowChanged(currentRow());
        break;
    case db::DataEvent::RecordChanged: {
        int r = currentRow();
        if (r < 0 || m_fields.empty())
            break;
        // a calculated or lookup column may depend on the changed field
        Q_UNUSED(field)
        emit dataChanged(index(r, 0), index(r, columnCount() - 1));
        break;
    }
    case db::DataEvent::StateChanged: {
        int r = currentRow();
        // Starting or ending an edit switches cellValue() between stored and pending values, so
        // the whole row is repainted.
        if (r >= 0 && !m_fields.empty())
            emit dataChanged(index(r, 0), index(r, columnCount() - 1));
        emit stateChanged();
        break;
    }
    case db::DataEvent::Scrolled:
        emit currentRowChanged(currentRow());
        break;
    case db::DataEvent::UpdateRecord:
        break;
    }
}

} // namespace widgets
