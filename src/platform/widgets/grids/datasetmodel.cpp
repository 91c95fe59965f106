#include "datasetmodel.h"

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>

namespace widgets {

namespace {

QString toQt(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QVariant toVariant(const db::Value &v)
{
    using K = db::Value::Kind;
    switch (v.kind()) {
    case K::Null:
    case K::Unassigned: return {};
    case K::Int: return QVariant::fromValue<qlonglong>(v.rawInt());
    case K::UInt: return QVariant::fromValue<qulonglong>(v.rawUInt());
    case K::Bool: return v.toBool();
    case K::Float: return v.rawDouble();
    default: return toQt(v.toText());
    }
}

} // namespace

DataSetModel::DataSetModel(db::DataSource *source, QObject *parent)
    : QAbstractTableModel(parent)
{
    m_source.onSourceGone([this] { sourceGone(); });
    setDataSource(source);
}

DataSetModel::~DataSetModel() = default;

void DataSetModel::setDataSource(db::DataSource *source)
{
    if (source == m_source.get())
        return;
    beginResetModel();
    listen(source);
    resolveFields();
    endResetModel();
}

void DataSetModel::setDataSource(db::DataSource *source, const QStringList &names)
{
    beginResetModel();
    if (source != m_source.get())
        listen(source);
    m_titles.clear();
    m_names = names;
    m_defaultFields = false;
    resolveFields();
    endResetModel();
}

db::DataSet *DataSetModel::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

void DataSetModel::listen(db::DataSource *source)
{
    m_source.reset(source,
                   db::DataSource::ChangeListener(
                       [this](db::DataEvent e, db::Field *, const db::RowChange &change) { onDataEvent(e, change); }));
}

void DataSetModel::sourceGone()
{
    // the fields belong to the dataset, which may be going too
    beginResetModel();
    m_fields.clear();
    m_rows = 0;
    endResetModel();
}

void DataSetModel::setFieldNames(const QStringList &names)
{
    beginResetModel();
    m_titles.clear();
    m_names = names;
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
    m_rows = shownCount();
}

int DataSetModel::shownCount() const
{
    db::DataSet *ds = dataSet();
    if (!ds || !ds->active())
        return 0;
    return ds->recordCount() + (ds->state() == db::DataSetState::Insert ? 1 : 0);
}

int DataSetModel::shownRow(int row) const
{
    if (!m_changing)
        return row;
    const db::RowChange &c = *m_changing;
    using K = db::RowChange::Kind;
    switch (c.kind) {
    case K::Inserted: return row < c.to ? row : row + 1;
    case K::Removed: return row == c.from ? -1 : row < c.from ? row : row - 1;
    case K::Moved: {
        if (row == c.from)
            return c.to;
        const int without = row > c.from ? row - 1 : row;
        return without >= c.to ? without + 1 : without;
    }
    default: return row;
    }
}

void DataSetModel::resetAll()
{
    beginResetModel();
    resolveFields();
    endResetModel();
}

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

void DataSetModel::setCurrentRow(int row) const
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
        if (pos < 0)
            return;
    }
    ds->setRecNo(pos + 1);
}

int DataSetModel::recordPosition(int row) const
{
    const int shown = shownRow(row);
    db::DataSet *ds = dataSet();
    const int insertRow = ds && ds->state() == db::DataSetState::Insert ? ds->recNo() - 1 : -1;
    if (shown < 0 || (insertRow >= 0 && shown == insertRow))
        return -1;
    return insertRow >= 0 && shown > insertRow ? shown - 1 : shown;
}

bool DataSetModel::isInsertRow(int row) const
{
    db::DataSet *ds = dataSet();
    return ds && ds->state() == db::DataSetState::Insert && shownRow(row) == ds->recNo() - 1;
}

QString DataSetModel::text(int row, int column) const
{
    return data(index(row, column), Qt::DisplayRole).toString();
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != ValueRole))
        return {};
    const std::optional<db::InPlaceValue> v = cellValue(index.row(), index.column());
    if (!v)
        return {};
    if (role == ValueRole)
        return toVariant(*v);
    return v->isNull() ? QString() : toQt(v->toText());
}

std::optional<db::InPlaceValue> DataSetModel::cellValue(int row, int column) const
{
    db::DataSet *ds = dataSet();
    db::Field *f = field(column);
    if (!ds || !ds->active() || !f || row < 0 || row >= m_rows)
        return std::nullopt;
    const int pos = recordPosition(row);
    // the record being inserted shows its pending values (an edited one
    // shows them through valueAt)
    const bool pending = pos < 0 && isInsertRow(row);
    if (!pending && (pos < 0 || pos >= ds->recordCount()))
        return std::nullopt;
    if (pending)
        return db::InPlaceValue(db::Value(f->value())); // the edit buffer changes with the next key typed
    return ds->valueAt(pos, *f);
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    db::DataSet *ds = dataSet();
    db::Field *f = field(index.column());
    if (!ds || !f || !index.isValid() || index.row() >= m_rows)
        return false;
    if (role != Qt::EditRole && role != LookupRowRole)
        return false;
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
            if (lookPos < 0 && !text.empty())
                return false;
        }
        std::vector<db::Field *> keys = ds->fieldList(decl.keyFields);
        std::vector<db::Field *> lookKeys = look->fieldList(decl.lookupKeyFields);
        ds->edit();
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
    if (section >= 0 && section < m_titles.size() && !m_titles[section].isEmpty())
        return m_titles[section];
    db::Field *f = field(section);
    return f ? toQt(f->displayLabel()) : QVariant();
}

bool DataSetModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= columnCount())
        return false;
    const QString title = value.toString();
    // the same title again changes nothing: no repaint of the header
    if (title == (section < m_titles.size() ? m_titles[section] : QString()))
        return true;
    while (m_titles.size() <= section)
        m_titles << QString();
    m_titles[section] = title;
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
    if (ds && f && !ds->readOnly() && !f->readOnly() && (f->kind() == db::FieldKind::Data || f->isLookup()))
        fl |= Qt::ItemIsEditable;
    return fl;
}

void DataSetModel::onDataEvent(db::DataEvent event, const db::RowChange &change)
{
    switch (event) {
    case db::DataEvent::ActiveChanged:
        resetAll();
        emit currentRowChanged(currentRow());
        break;
    case db::DataEvent::DataSetChanged: {
        // A view whose current row goes moves it to a neighbour; the
        // dataset's own row is the one it then shows.
        const bool telling = m_telling;
        m_telling = true;
        try {
            applyChange(change);
        } catch (...) {
            m_telling = telling;
            throw;
        }
        m_telling = telling;
        emit currentRowChanged(currentRow());
        break;
    }
    case db::DataEvent::RecordChanged: {
        int r = currentRow();
        if (r < 0 || m_fields.empty())
            break;
        // a calculated or lookup column may depend on the changed field
        emit dataChanged(index(r, 0), index(r, columnCount() - 1));
        break;
    }
    case db::DataEvent::StateChanged: {
        int r = currentRow();
        if (r >= 0 && !m_fields.empty())
            emit dataChanged(index(r, 0), index(r, columnCount() - 1));
        emit stateChanged();
        break;
    }
    case db::DataEvent::Scrolled: emit currentRowChanged(currentRow()); break;
    case db::DataEvent::UpdateRecord: break;
    }
}

void DataSetModel::applyChange(const db::RowChange &change)
{
    using K = db::RowChange::Kind;
    const int rows = shownCount();
    // a change that does not fit what the views were told (events missed while
    // the source was off) is read again whole
    const bool fits = [&] {
        switch (change.kind) {
        case K::Inserted: return change.to >= 0 && change.to <= m_rows && rows == m_rows + 1;
        case K::Removed: return change.from >= 0 && change.from < m_rows && rows == m_rows - 1;
        case K::Moved:
        case K::Changed:
            return change.from >= 0 && change.from < m_rows && change.to >= 0 && change.to < m_rows && rows == m_rows;
        case K::Reordered: return change.places && rows == m_rows && dataSet()->state() != db::DataSetState::Insert;
        case K::Reset: break;
        }
        return false;
    }();
    if (!fits) {
        resetAll();
        return;
    }
    const QModelIndex none;
    switch (change.kind) {
    case K::Inserted:
        m_changing = change;
        beginInsertRows(none, change.to, change.to);
        m_changing.reset();
        m_rows = rows;
        endInsertRows();
        break;
    case K::Removed:
        m_changing = change;
        beginRemoveRows(none, change.from, change.from);
        m_changing.reset();
        m_rows = rows;
        endRemoveRows();
        break;
    case K::Moved: {
        // Qt counts the destination before the row is taken out
        const int dest = change.to > change.from ? change.to + 1 : change.to;
        m_changing = change;
        const bool moving = beginMoveRows(none, change.from, change.from, none, dest);
        m_changing.reset();
        if (!moving) {
            resetAll();
            return;
        }
        endMoveRows();
        // the moved row shows its new values
        if (!m_fields.empty())
            emit dataChanged(index(change.to, 0), index(change.to, columnCount() - 1));
        break;
    }
    case K::Changed:
        if (!m_fields.empty())
            emit dataChanged(index(change.from, 0), index(change.from, columnCount() - 1));
        break;
    case K::Reordered: {
        // a layout change, not a reset: the views keep their selection on the
        // same records, and the row header does not rebuild a million rows
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &i : before) {
            const int r = change.places->placeNow(i.row());
            after << (r >= 0 ? index(r, i.column()) : QModelIndex());
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        break;
    }
    case K::Reset: break;
    }
}

} // namespace widgets
