#include "dataset.h"

#include "dataset_detail.h"
#include "errors.h"

#include <algorithm>

// The dataset's frame: structure, state, fields, controls, table events and
// clones. The cursor, the view, the edit buffer and the caches each have a
// file of their own (dataset_*.cpp).

namespace db {

using namespace detail;

DataSet::DataSet(std::string name) : m_name(std::move(name)) {}

DataSet::~DataSet()
{
    if (m_masterSource)
        m_masterSource->removeListener(m_masterListener);
    if (m_table)
        m_table->removeObserver(this);
    for (DataSource *s : std::vector<DataSource *>(m_sources))
        s->setDataSet(nullptr);
}

// ---------------------------------------------------------------- structure

Field &DataSet::addField(FieldSpec decl)
{
    if (active())
        throw DataSetError("Нельзя добавить поле в открытый набор данных " + m_name);
    m_declaredFields = true;
    m_fields.push_back(std::make_unique<Field>(*this, std::move(decl)));
    m_fields.back()->m_index = int(m_fields.size() - 1);
    return *m_fields.back();
}

void DataSet::attachTable(std::shared_ptr<Table> table)
{
    if (m_table)
        m_table->removeObserver(this);
    forgetTableCalc();
    m_table = std::move(table);
    if (m_table)
        m_table->addObserver(this);
    invalidateCaches();
}

void DataSet::createDataSet()
{
    if (m_storedDefs.empty())
        throw DataSetError("Для набора данных " + m_name + " не заданы поля");
    close();
    attachTable(std::make_shared<Table>(m_storedDefs));
    open();
}

void DataSet::loadFromPacket(Packet packet)
{
    close();
    attachTable(std::make_shared<Table>(std::move(packet)));
    open();
}

void DataSet::loadFromBytes(std::string_view bytes) { loadTable(tableFromBytes(bytes)); }

std::shared_ptr<Table> DataSet::tableFromBytes(std::string_view bytes)
{
    if (!isBinaryPacket(bytes))
        return std::make_shared<Table>(readPacket(bytes));
    // the cells go straight into the table's store, never held twice
    auto table = std::make_shared<Table>();
    table->loadBinary(bytes);
    return table;
}

void DataSet::loadTable(std::shared_ptr<Table> table)
{
    close();
    attachTable(std::move(table));
    open();
}

Packet DataSet::savePacket()
{
    ensureActive();
    return m_table->packet();
}

std::string DataSet::saveToBytes()
{
    ensureActive();
    return m_table->binaryPacket();
}

void DataSet::saveTo(ByteSink &sink)
{
    ensureActive();
    m_table->writeBinaryPacket(sink);
}

std::string DataSet::saveToXml()
{
    ensureActive();
    return writeXmlPacket(m_table->packet());
}

void DataSet::bindFields()
{
    if (!m_declaredFields) {
        m_fields.clear();
        m_fields.reserve(m_table->columnCount());
        for (size_t c = 0; c < m_table->columnCount(); ++c) {
            const FieldDef &d = m_table->fieldDefs()[c];
            if (d.type == DataType::Adt || d.type == DataType::Array || d.type == DataType::NestedTable)
                continue;
            FieldSpec s;
            s.name = d.name;
            s.kind = d.calculated ? FieldKind::InternalCalc : FieldKind::Data;
            s.type = d.type;
            s.size = d.size;
            s.readOnly = d.readOnly();
            s.visible = !(d.attributes & faHidden);
            s.fixedChar = d.subtype == "FixedChar";
            auto f = std::make_unique<Field>(*this, std::move(s));
            f->m_dynamic = true;
            f->m_index = int(m_fields.size());
            m_fields.push_back(std::move(f));
        }
    }
    m_calcSlots = 0;
    for (auto &f : m_fields) {
        f->m_column = -1;
        f->m_calcSlot = -1;
        f->m_lookupKeys.clear();
        switch (f->kind()) {
        case FieldKind::Data: {
            int col = m_table->columnIndex(f->fieldName());
            if (col < 0)
                throw DataSetError("Поле '" + f->fieldName() + "' не найдено в наборе данных " + m_name);
            f->m_column = col;
            const FieldDef &d = m_table->fieldDefs()[size_t(col)];
            f->m_memo = d.isMemo();
            if (f->m_dynamic)
                break;
            if (f->m_spec.type != d.type && !(isTextType(f->m_spec.type) && d.isMemo()))
                f->m_spec.type = d.type;
            if (f->m_spec.size == 0)
                f->m_spec.size = d.size;
            else if (d.type == DataType::String && f->m_spec.size > d.size && d.size > 0)
                m_table->widenTextColumn(col, f->m_spec.size);
            break;
        }
        case FieldKind::InternalCalc: {
            int col = m_table->columnIndex(f->fieldName());
            if (col < 0) {
                FieldDef d;
                d.name = f->fieldName();
                d.type = f->dataType();
                d.size = f->size();
                col = m_table->addTransientColumn(d);
            }
            f->m_column = col;
            f->m_calcSlot = int(m_calcSlots++);
            break;
        }
        case FieldKind::Calculated:
        case FieldKind::Lookup:
            f->m_calcSlot = int(m_calcSlots++);
            break;
        }
    }
    for (auto &f : m_fields)
        if (f->kind() == FieldKind::Lookup)
            f->m_lookupKeys = fieldList(f->m_spec.keyFields);
    m_calc.assign(m_calcSlots, Value());
    m_calcRow = kNoRow;
}

// ---------------------------------------------------------------- state

void DataSet::open()
{
    if (active())
        return;
    if (beforeOpen)
        beforeOpen(*this);
    if (!m_table) {
        if (m_storedDefs.empty())
            throw DataSetError("Для набора данных " + m_name + " не заданы поля");
        attachTable(std::make_shared<Table>(m_storedDefs));
    }
    bindFields();
    m_state = DataSetState::Browse;
    try {
        buildKeyParts();
        compileFilter();
        if (!m_sortedPreset)
            rebuildSorted();
        m_sortedPreset = false;
        rebuildView();
    } catch (...) {
        m_state = DataSetState::Inactive;
        throw;
    }
    if (m_masterSource)
        masterChanged();
    m_pos = view().empty() ? -1 : 0;
    m_bof = true;
    m_eof = view().empty();
    notify(DataEvent::ActiveChanged);
    if (afterOpen)
        afterOpen(*this);
    if (afterScroll)
        afterScroll(*this);
}

void DataSet::close()
{
    if (!active())
        return;
    if (beforeClose)
        beforeClose(*this);
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    m_state = DataSetState::Inactive;
    m_sorted.clear();
    m_viewOwn.clear();
    m_viewAll = false;
    m_pos = -1;
    m_eof = m_bof = true;
    forgetTableCalc();
    m_calcRow = kNoRow;
    invalidateCaches();
    if (!m_declaredFields)
        m_fields.clear();
    notify(DataEvent::ActiveChanged);
    if (afterClose)
        afterClose(*this);
}

void DataSet::ensureActive() const
{
    if (!active())
        throw DataSetError("Набор данных " + m_name + " закрыт");
}

void DataSet::ensureWritable() const
{
    ensureActive();
    if (m_readOnly)
        throw DataSetError(m_readOnlyReason.empty() ? "Набор данных " + m_name + " открыт только для чтения"
                                                    : m_readOnlyReason);
}

void DataSet::setState(DataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    notify(DataEvent::StateChanged);
}

void DataSet::notify(DataEvent e, Field *f, const RowChange &change)
{
    if (e == DataEvent::DataSetChanged || e == DataEvent::Scrolled)
        m_calcRow = (m_calcRow == kEditRow && isEditing()) ? kEditRow : kNoRow;
    if (m_disableCount > 0 && e != DataEvent::UpdateRecord) {
        m_pendingChange = true;
        return;
    }
    std::exception_ptr error;
    for (DataSource *s : std::vector<DataSource *>(m_sources)) {
        try {
            s->notify(e, f, change);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

void DataSet::notifyKeepingError(std::exception_ptr &error, DataEvent e, const RowChange &change)
{
    try {
        notify(e, nullptr, change);
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
}

void DataSet::tellRows(std::optional<RowChange> change)
{
    if (!change)
        return;
    if (m_capturing) {
        m_captured = change;
        return;
    }
    notify(DataEvent::DataSetChanged, nullptr, *change);
}

int DataSet::shownInsertRow() const
{
    if (m_state != DataSetState::Insert)
        return -1;
    return m_appending ? int(view().size()) : m_insertPos;
}

int DataSet::shown(int viewPos, int insertRow) const
{
    if (viewPos < 0)
        return -1;
    return insertRow >= 0 && viewPos >= insertRow ? viewPos + 1 : viewPos;
}

void DataSet::addDataSource(DataSource *s)
{
    if (std::find(m_sources.begin(), m_sources.end(), s) == m_sources.end())
        m_sources.push_back(s);
}

void DataSet::removeDataSource(DataSource *s)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), s), m_sources.end());
}

void DataSet::disableControls() { ++m_disableCount; }

void DataSet::enableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_pendingChange) {
        m_pendingChange = false;
        notify(DataEvent::DataSetChanged);
    }
}

// ---------------------------------------------------------------- fields

Field *DataSet::findField(std::string_view name) const
{
    // handlers ask by the exact name far more often than in other letter case
    for (const auto &f : m_fields)
        if (f->fieldName() == name)
            return f.get();
    for (const auto &f : m_fields)
        if (equalNames(f->fieldName(), name))
            return f.get();
    return nullptr;
}

Field &DataSet::fieldByName(std::string_view name) const
{
    Field *f = findField(name);
    if (!f)
        throw DataSetError("Поле '" + std::string(name) + "' не найдено в наборе данных " + m_name);
    return *f;
}

std::vector<Field *> DataSet::fieldList(std::string_view names) const
{
    std::vector<Field *> out;
    for (const std::string &n : splitNames(names))
        out.push_back(&fieldByName(n));
    return out;
}

// ---------------------------------------------------------------- table events
// Each keeps the view up to date and tells what changed in it. When the upkeep
// fails (a filter handler throws), the view is rebuilt, the controls read
// everything again, and the error goes back to the table, which reports it
// once every observer has heard of the change.

void DataSet::recoverView(RowId current, int fallbackPos)
{
    try {
        rebuildView();
        m_viewStale = false;
    } catch (...) {
        m_viewOwn.clear();
        m_viewAll = false;
        m_viewStale = true;
    }
    restorePosition(current, fallbackPos);
    m_eof = m_bof = view().empty();
    invalidateCaches();
}

std::optional<int> DataSet::placeRow(RowId row, RowId current, int fallbackPos)
{
    int v;
    try {
        v = insertIntoView(row);
    } catch (...) {
        recoverView(current, fallbackPos);
        try {
            tellRows(RowChange::reset());
        } catch (...) {
            // the table reports the first failure
        }
        throw;
    }
    if (m_viewStale) {
        recoverView(current, fallbackPos);
        tellRows(RowChange::reset());
        return std::nullopt;
    }
    return shown(v, shownInsertRow());
}

void DataSet::rowInserted(RowId row)
{
    if (!active())
        return;
    std::optional<int> at = placeRow(row, currentRow(), m_pos);
    if (!at)
        return;
    m_eof = m_bof = view().empty();
    tellRows(RowChange::between(-1, *at));
}

void DataSet::rowAboutToChange(RowId row)
{
    if (!active())
        return;
    RowId cur = currentRow();
    const int insertRow = shownInsertRow();
    m_pendingFrom = shown(removeFromView(row), insertRow);
    m_pendingRow = cur;
}

void DataSet::rowChanged(RowId row)
{
    if (!active())
        return;
    const RowId cur = m_pendingRow;
    m_pendingRow = kNoRow;
    std::optional<int> at = placeRow(row, cur, m_pos);
    if (!at)
        return;
    if (cur != kNoRow)
        restorePosition(cur, m_pos);
    tellRows(RowChange::between(m_pendingFrom, *at));
}

void DataSet::rowAboutToBeDeleted(RowId row)
{
    if (!active())
        return;
    const int insertRow = shownInsertRow();
    const int from = shown(removeFromView(row), insertRow);
    m_eof = view().empty();
    m_bof = view().empty();
    tellRows(RowChange::between(from, -1));
}

void DataSet::tableReset()
{
    forgetTableCalc();
    if (!active())
        return;
    rebuildSorted();
    rebuildView();
    m_pos = view().empty() ? -1 : 0;
    notify(DataEvent::DataSetChanged);
}

// ---------------------------------------------------------------- clones

void DataSet::cloneCursor(DataSet &source, bool reset, bool keepSettings)
{
    source.ensureActive();
    close();
    if (m_masterSource)
        setMasterSource(nullptr);
    attachTable(source.m_table);
    if (!m_declaredFields)
        m_fields.clear();
    if (reset) {
        m_indexFieldNames.clear();
        m_indexName.clear();
        m_indexDefs.clear();
        m_filterText.clear();
        m_filtered = false;
        m_rangeActive = false;
        m_masterFields.clear();
        m_readOnly = false;
    } else if (keepSettings) {
        m_indexDefs = source.m_indexDefs;
        m_indexFieldNames = source.m_indexFieldNames;
        m_indexName = source.m_indexName;
        m_filterText = source.m_filterText;
        m_filtered = source.m_filtered;
        m_readOnly = source.m_readOnly;
        m_rangeActive = source.m_rangeActive;
        m_rangeStart = source.m_rangeStart;
        m_rangeEnd = source.m_rangeEnd;
        m_masterFields = source.m_masterFields;
    }
    DataSource *master = keepSettings && !reset ? source.m_masterSource : nullptr;
    if (keepSettings && !reset && !source.m_keyParts.empty()) {
        // same order as the source: take its sorted rows instead of sorting again
        m_sorted = source.m_sorted;
        m_sortedPreset = true;
    }
    open();
    if (m_rangeActive)
        refilter();
    if (master)
        setMasterSource(master);
    first();
}

} // namespace db
