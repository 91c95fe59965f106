/*
 * Keeps rows as chains of record versions in a column store: a row id is a slot in m_rowRecord
 * that names the row's current record, and a change appends a record instead of overwriting the
 * old one. Each load path first fills a local column store, then hands the header to adopt, which
 * rebuilds the row slots and drops the indexes. Inserts, updates and deletes ask the gate, change
 * cells and status, extend the change log, bring the indexes along and tell the observers.
 * Transient columns live apart in m_extraCells, by row id, and stay out of written packets. Hash
 * and ordered indexes are made on demand and dropped after long disuse.
 */
#include "table.h"

#include "errors.h"
#include "packet.h"
#include "texts.h"

#include <algorithm>
#include <cstring>

namespace db {

namespace {

// Puts the lowest byte first whatever the host's byte order: 0x01020304 becomes the bytes 04 03 02
// 01.
std::string uint32Bytes(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = char((v >> (8 * i)) & 0xFF);
    return s;
}

} // namespace

Table::Table() = default;

Table::Table(std::vector<FieldDef> defs)
{
    Packet p;
    p.fields = std::move(defs);
    // A type numbered above Blob, Single excepted, needs major version 2, so this is settled
    // before reset takes the packet over.
    for (const FieldDef &d : p.fields)
        if (int(d.type) > int(DataType::Blob) && d.type != DataType::Single)
            p.majorVersion = 2;
    reset(std::move(p));
}

Table::Table(Packet packet)
{
    reset(std::move(packet));
}

void Table::reset(Packet packet)
{
    // Cells come as one flat list, so 3 records of 4 fields need exactly 12. The test comes before
    // anything is assigned, so a refused packet leaves the table as it was.
    if (packet.cells.size() != packet.status.size() * packet.fields.size())
        throw PacketError(texts().incompletePacket);
    // Filled as a local first: if load throws, m_cells still holds the old content.
    ColumnStore cells;
    cells.load(packet.fields, packet.cells, packet.status.size());
    m_cells = std::move(cells);
    adopt(std::move(packet));
}

namespace {

// Passes the cells a packet reader decodes into a column store, either one by one through cell or
// in record ranges through part. The reader calls begin first; ranges count only once joinParts
// has merged them.
class StoreSink : public CellSink {
public:
    explicit StoreSink(ColumnStore &cells)
        : m_cells(cells)
    {
    }
    void begin(const std::vector<FieldDef> &fields, size_t records) override
    {
        m_parts.clear();
        m_sinks.clear();
        m_cells.beginLoad(fields, records);
    }
    void cell(size_t record, size_t field, InPlaceValue &&v) override { m_cells.loadCell(record, field, v); }
    bool takesParts() const override { return true; }
    // The sink returned stays owned here and lives until joinParts or the next begin. Both lists
    // hold pointers, so growing them for a further part does not move the sinks or parts already
    // handed out.
    CellSink *part(size_t first, size_t count) override
    {
        m_parts.push_back(m_cells.beginPart(first, count));
        m_sinks.push_back(std::make_unique<PartSink>(m_cells, *m_parts.back()));
        return m_sinks.back().get();
    }
    bool joinParts() override
    {
        // The parts must still exist while they are merged, so the result is taken before the
        // lists are cleared.
        const bool joined = m_cells.joinParts(m_parts);
        m_parts.clear();
        m_sinks.clear();
        return joined;
    }

private:
    class PartSink : public CellSink {
    public:
        PartSink(ColumnStore &cells, ColumnStore::Part &part)
            : m_cells(cells)
            , m_part(part)
        {
        }
        // Nothing to do: the outer sink's begin has already prepared the store for the whole load.
        void begin(const std::vector<FieldDef> &, size_t) override { }
        void cell(size_t record, size_t field, InPlaceValue &&v) override
        {
            m_cells.loadCell(m_part, record, field, v);
        }

    private:
        ColumnStore &m_cells;
        ColumnStore::Part &m_part;
    };
    ColumnStore &m_cells;
    std::vector<std::unique_ptr<ColumnStore::Part>> m_parts;
    std::vector<std::unique_ptr<PartSink>> m_sinks;
};

} // namespace

// The reader returns the header while the cells go straight to the local store. The table changes
// only after the reader and endLoad are through, so bytes that make the reader throw leave the old
// content in place.
void Table::loadBinary(std::string_view bytes)
{
    ColumnStore cells;
    StoreSink sink(cells);
    Packet header = readBinaryPacket(bytes, sink);
    cells.endLoad();
    m_cells = std::move(cells);
    adopt(std::move(header));
}

// Takes cells that were decoded elsewhere. The header must carry no cells of its own, and its
// record and field counts must match the store's.
void Table::loadCells(Packet header, ColumnStore cells)
{
    if (!header.cells.empty() || cells.recordCount() != header.recordCount()
        || cells.columnCount() != header.fields.size())
        throw PacketError(texts().incompletePacket);
    m_cells = std::move(cells);
    adopt(std::move(header));
}

// The common end of every load; m_cells must already hold the new cells. The definitions and the
// log are set before rebuildIndex, which reads both, and observers are told last, when the table
// is whole again.
void Table::adopt(Packet header)
{
    ++m_loads;
    m_indexes.clear();
    m_ordered.clear();
    m_store = std::move(header);
    m_defs = m_store.fields;
    m_log = m_store.changeLog();
    m_hasBlobs = false;
    m_autoIncColumn = -1;
    for (size_t i = 0; i < m_defs.size(); ++i) {
        if (m_defs[i].type == DataType::Blob)
            m_hasBlobs = true;
        // The first Int32 auto-increment column wins; later ones get no counter.
        if (m_autoIncColumn < 0 && m_defs[i].isAutoInc() && m_defs[i].type == DataType::Int32)
            m_autoIncColumn = int(i);
    }
    m_autoInc = 1;
    // Without this property, or with fewer than 4 bytes in it, the counter stays at 1.
    for (const PacketProperty &p : m_store.properties)
        if (p.name == "AUTOINCVALUE" && p.value.size() >= 4) {
            uint32_t v = 0;
            std::memcpy(&v, p.value.data(), 4);
            m_autoInc = int32_t(v);
        }
    // Remembered so that syncProperties can tell whether the counter moved since the load.
    m_autoIncLoaded = m_autoInc;
    rebuildIndex();
    ++m_changes;
    ++m_content;
    std::exception_ptr error;
    tellObservers([](TableObserver *o) { o->tableReset(); }, error);
    report(error, nullptr);
}

// Derives the version links and the row slots from the log and the status bytes. The log holds
// triples of record number, earlier record number and action, with numbers from 1 so that 0 can
// mean none. The triple {5, 2, 8} sets m_recordPrev[4] to 2, which stands for the record at index
// 1. Numbers out of range and an incomplete last triple are passed over.
void Table::rebuildIndex()
{
    const size_t n = m_store.recordCount();
    m_recordPrev.assign(n, 0);
    for (size_t i = 0; i + 2 < m_log.size(); i += 3) {
        uint32_t rec = m_log[i], prev = m_log[i + 1], action = m_log[i + 2];
        if (action == 8 && rec >= 1 && rec <= n && prev >= 1 && prev <= n)
            m_recordPrev[rec - 1] = prev;
    }
    // One logical row per visible record, in record-number order.
    m_rowRecord.clear();
    m_alive = 0;
    for (size_t r = 0; r < n; ++r)
        if (isVisibleStatus(m_store.status[r])) {
            m_rowRecord.push_back(uint32_t(r));
            ++m_alive;
        }
    // After adopt, m_defs equals the stored fields, so this range is empty: a load drops the
    // transient columns.
    m_extraCells.reset(std::vector<FieldDef>(m_defs.begin() + ptrdiff_t(m_store.fields.size()), m_defs.end()));
    m_extraCells.appendNullRecords(m_rowRecord.size());
}

int Table::columnIndex(std::string_view name) const
{
    for (size_t i = 0; i < m_defs.size(); ++i)
        if (equalNames(m_defs[i].name, name))
            return int(i);
    return -1;
}

// The definition and its cells are appended in step, which keeps transient column c at position c
// minus the stored field count in m_extraCells.
int Table::addTransientColumn(FieldDef def)
{
    def.transient = true;
    ++m_content;
    m_extraCells.addColumn(def);
    m_defs.push_back(std::move(def));
    return int(m_defs.size() - 1);
}

// Widens only; a size no larger than the present one changes nothing. A stored column is widened
// in m_store.fields too, since packets are written from there.
void Table::widenTextColumn(int column, int size)
{
    if (column < 0 || size_t(column) >= m_defs.size() || m_defs[size_t(column)].size >= size)
        return;
    m_defs[size_t(column)].size = size;
    if (size_t(column) < m_store.fields.size()) {
        FieldDef &d = m_store.fields[size_t(column)];
        d.size = size;
        d.typeWord = 0; // the length prefix follows from the new width
    }
}

// Stored columns are read by record, transient ones by row id. The row must be alive, as a deleted
// slot holds kNoRow and not a record index.
Value Table::rawValue(RowId row, int column) const
{
    const size_t stored = m_store.fields.size();
    if (size_t(column) < stored)
        return m_cells.get(m_rowRecord[row], size_t(column));
    return m_extraCells.get(row, size_t(column) - stored);
}

InPlaceValue Table::resolveUnchanged(RowId row, int column) const
{
    uint32_t rec = m_rowRecord[row];
    if (m_defs[size_t(column)].type == DataType::Blob) {
        // a blob not changed by a modification lives in the earlier version
        int guard = 0;
        // Follows the chain back to the nearest version that has the blob; without one, the last
        // cell reached is returned. Links are record numbers, hence the minus 1. They can come
        // from a loaded log, so the guard ends the walk should they form a loop.
        while (m_cells.isUnassigned(rec, size_t(column)) && m_recordPrev[rec] != 0 && guard++ < 1000000)
            rec = m_recordPrev[rec] - 1;
    }
    return m_cells.get(rec, size_t(column));
}

// Status, cells and version links are all indexed by record and must grow together. The index
// returned counts from 0, while the log stores it plus 1.
uint32_t Table::appendRecord(uint8_t status)
{
    m_store.status.push_back(status);
    m_cells.appendRecord();
    m_recordPrev.push_back(0);
    return uint32_t(m_store.status.size() - 1);
}

template<class F>
void Table::tellObservers(F tell, std::exception_ptr &error)
{
    // Loops over a copy, so an observer may add or remove observers during the call. An exception
    // does not keep the rest from being told; the first one is kept for report.
    for (TableObserver *o : std::vector<TableObserver *>(m_observers)) {
        try {
            tell(o);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
}

// Called once the change is complete, so an observer's exception does not undo it. A caller that
// passes a pointer gets the error there, or null when there was none; otherwise it is thrown on.
void Table::report(const std::exception_ptr &error, std::exception_ptr *to)
{
    if (to)
        *to = error;
    else if (error)
        std::rethrow_exception(error);
}

RowId Table::insertRow(const std::vector<Value> &values, const std::vector<bool> &assigned,
                       std::exception_ptr *observerError)
{
    // Asked before anything is touched, so a gate that throws leaves the table unchanged.
    if (m_gate)
        m_gate->beforeChange(*this, TableChange::Insert, RowId(m_rowRecord.size()), &values, &assigned);
    const size_t stored = m_store.fields.size();
    uint32_t rec = appendRecord(rsNew);
    for (size_t c = 0; c < stored; ++c)
        if (c < values.size() && assigned[c])
            m_cells.set(rec, c, values[c]);
    // A null cell takes the counter, and the counter moves on with each insert, used or not: at 7,
    // a row that brings its own 20 keeps it and the counter becomes 8.
    if (m_autoIncColumn >= 0) {
        if (m_cells.get(rec, size_t(m_autoIncColumn)).isNull())
            m_cells.set(rec, size_t(m_autoIncColumn), Value::fromInt(m_autoInc));
        ++m_autoInc;
    }
    // The new row's id is the next free slot. Slots of deleted rows are not reused, and
    // m_extraCells must gain a record for each slot.
    RowId row = RowId(m_rowRecord.size());
    m_rowRecord.push_back(rec);
    const size_t extra = m_defs.size() - stored;
    m_extraCells.appendNullRecords(1);
    for (size_t c = 0; c < extra; ++c)
        if (stored + c < values.size() && values[stored + c].kind() != Value::Kind::Null)
            m_extraCells.set(row, c, values[stored + c]);
    ++m_alive;
    // Actions in the log are 4 for an insert, 8 for a change and 2 for a delete.
    m_log.insert(m_log.end(), {rec + 1, 0, 4});
    ++m_changes;
    ++m_content;
    // Comes after the slot and the transient cells are filled, because value reads through them.
    for (auto &index : m_ordered)
        index->touch(row, value(row, index->column()));
    indexRow(row);
    std::exception_ptr error;
    tellObservers([row](TableObserver *o) { o->rowInserted(row); }, error);
    report(error, observerError);
    return row;
}

// Appends a new version and points the row's slot at it, so the row id stays the same and the
// earlier record remains for the log and for unchanged blobs.
void Table::updateRow(RowId row, const std::vector<Value> &values, const std::vector<bool> &assigned,
                      std::exception_ptr *observerError)
{
    if (!rowAlive(row))
        throw DataSetError(texts().recordNotFound);
    if (m_gate)
        m_gate->beforeChange(*this, TableChange::Update, row, &values, &assigned);
    std::exception_ptr error;
    tellObservers([row](TableObserver *o) { o->rowAboutToChange(row); }, error);
    const size_t stored = m_store.fields.size();
    const uint32_t prev = m_rowRecord[row];
    const uint8_t prevStatus = m_store.status[prev];
    // A row still marked new keeps that mark through later changes.
    uint32_t rec = appendRecord(uint8_t(rsModified | (prevStatus & rsNew)));
    m_store.status[prev] |= rsOriginal;
    m_recordPrev[rec] = prev + 1;
    for (size_t c = 0; c < stored; ++c) {
        if (c < values.size() && assigned[c])
            m_cells.set(rec, c, values[c]);
        else if (m_defs[c].type != DataType::Blob)
            m_cells.copyCell(prev, rec, c);
        // an unchanged blob stays "not changed": it is taken from the earlier version
    }
    // Must run before the slot and the transient cells change, as the old values are needed for
    // comparison. An index is touched only when its column's value differs, which spares it work
    // for changes elsewhere in the row.
    for (auto &index : m_ordered) {
        const size_t c = size_t(index->column());
        if (c < stored) {
            if (const InPlaceValue now = m_cells.get(rec, c); !(now == m_cells.get(prev, c)))
                index->touch(row, now);
        } else if (c < values.size() && !(values[c] == value(row, int(c)))) {
            index->touch(row, values[c]); // a transient value, still the old one here
        }
    }
    m_rowRecord[row] = rec;
    const size_t extra = m_defs.size() - stored;
    // Nulls are written too, unlike in insertRow: there the fresh cells are null already, here a
    // null has to replace the old value.
    for (size_t c = 0; c < extra; ++c)
        if (stored + c < values.size())
            m_extraCells.set(row, c, values[stored + c]);
    m_log.insert(m_log.end(), {rec + 1, prev + 1, 8});
    ++m_changes;
    ++m_content;
    indexRow(row);
    tellObservers([row](TableObserver *o) { o->rowChanged(row); }, error);
    report(error, observerError);
}

// The record and its cells stay, marked deleted, and the slot is set to kNoRow instead of being
// removed, so the ids of other rows do not shift.
void Table::deleteRow(RowId row, std::exception_ptr *observerError)
{
    if (!rowAlive(row))
        throw DataSetError(texts().recordNotFound);
    if (m_gate)
        m_gate->beforeChange(*this, TableChange::Delete, row, nullptr, nullptr);
    std::exception_ptr error;
    tellObservers([row](TableObserver *o) { o->rowAboutToBeDeleted(row); }, error);
    for (auto &index : m_ordered)
        index->touch(row, Value());
    uint32_t rec = m_rowRecord[row];
    m_store.status[rec] |= rsDeleted;
    m_rowRecord[row] = kNoRow;
    --m_alive;
    m_log.insert(m_log.end(), {rec + 1, 0, 2});
    ++m_changes;
    ++m_content;
    for (auto &index : m_indexes)
        index->remove(row);
    dropUnusedIndexes();
    report(error, observerError);
}

// The column must be a transient one, since the stored field count is subtracted from it. The
// value is not logged, and neither gate nor observers hear of it. Ordered indexes are compared
// first, while value still gives the old content.
void Table::setTransientValue(RowId row, int column, const Value &v)
{
    for (auto &index : m_ordered)
        if (index->column() == column && !(value(row, column) == v))
            index->touch(row, v);
    m_extraCells.set(row, size_t(column) - m_store.fields.size(), v);
    ++m_content;
}

// Gives no handle for a stored column, nor for one with an ordered index, which setTransientValue
// has to tell of each changed value.
bool Table::transientTextHandle(int column, const Value &v, uint32_t &handle)
{
    if (size_t(column) < m_store.fields.size() || size_t(column) >= m_defs.size())
        return false;
    for (auto &index : m_ordered)
        if (index->column() == column)
            return false;
    return m_extraCells.textHandle(size_t(column) - m_store.fields.size(), v, handle);
}

// Brings the packet's properties up to date and so must run before any packet is written. The log
// goes in first, because the counter's place is chosen by whether CHANGE_LOG leads the list.
void Table::syncProperties()
{
    m_store.setChangeLog(m_log);
    if (m_autoIncColumn < 0)
        return;
    auto it = std::find_if(m_store.properties.begin(), m_store.properties.end(),
                           [](const PacketProperty &p) { return p.name == "AUTOINCVALUE"; });
    if (it == m_store.properties.end()) {
        // a packet that never had the counter gets it only once it moved, so
        // an untouched packet saves to the bytes it was read from
        if (m_autoInc == m_autoIncLoaded)
            return;
        // written right after the change log
        auto pos = m_store.properties.begin();
        if (pos != m_store.properties.end() && pos->name == "CHANGE_LOG")
            ++pos;
        it = m_store.properties.insert(pos, PacketProperty {"AUTOINCVALUE", 0x00010004u, {}});
    }
    it->value = uint32Bytes(uint32_t(m_autoInc));
}

namespace {

// The table's record versions, read straight from its column store.
class StoreCells : public CellSource {
public:
    explicit StoreCells(const ColumnStore &cells)
        : m_cells(cells)
    {
    }
    InPlaceValue cell(size_t record, size_t field) const override { return m_cells.get(record, field); }
    size_t sizeHint() const override { return m_cells.packetSizeHint(); }
    int appendCell(std::string &out, size_t record, size_t field, DataType type, int size) const override
    {
        return m_cells.appendPacketCell(out, record, field, type, size);
    }
    bool concurrentReads() const override { return true; } // the store only reads, each value decodes into itself

private:
    const ColumnStore &m_cells;
};

} // namespace

// Copies every record, earlier versions and deleted ones included, with record r, column c at
// position r * n + c. Transient columns are left out.
Packet Table::packet()
{
    syncProperties();
    Packet p;
    p.majorVersion = m_store.majorVersion;
    p.minorVersion = m_store.minorVersion;
    p.fields = m_store.fields;
    p.properties = m_store.properties;
    p.status = m_store.status;
    const size_t n = p.fields.size();
    p.cells.reserve(p.status.size() * n);
    for (size_t r = 0; r < p.status.size(); ++r)
        for (size_t c = 0; c < n; ++c)
            p.cells.push_back(m_cells.get(r, c));
    return p;
}

// Lets the writer read cells from the column store, without the full copy that packet makes.
std::string Table::binaryPacket()
{
    syncProperties();
    return db::writeBinaryPacket(m_store, StoreCells(m_cells));
}

void Table::writeBinaryPacket(ByteSink &sink)
{
    syncProperties();
    db::writeBinaryPacket(m_store, StoreCells(m_cells), sink);
}

Packet Table::compactPacket()
{
    return db::compactPacket(packet());
}

// Reads through the row's slot, so insertRow and updateRow call it after the slot points at the
// new record.
void Table::indexRow(RowId row)
{
    for (auto &index : m_indexes)
        index->add(row, value(row, index->column()));
    dropUnusedIndexes();
}

void Table::dropUnusedIndexes()
{
    // An index goes once more than this many changes have passed since its last use. With 1000
    // rows the limit is 65536, so one last used at change 10 is dropped at change 65547; with
    // 200000 rows the limit is 200000. A pointer from orderedIndex may therefore end with a later
    // insert, update or delete.
    const uint64_t keep = std::max<uint64_t>(65536, m_alive);
    auto unused = [&](const auto &index) { return m_changes - index->lastUse > keep; };
    m_indexes.erase(std::remove_if(m_indexes.begin(), m_indexes.end(), unused), m_indexes.end());
    m_ordered.erase(std::remove_if(m_ordered.begin(), m_ordered.end(), unused), m_ordered.end());
}

// Reads the table at the time of each call, so the function must not outlive the table.
OrderedIndex::RowValue Table::reader(int column) const
{
    return [this, column](uint32_t r) { return value(r, column); };
}

const OrderedIndex *Table::orderedIndex(int column, bool make)
{
    // memo columns keep "not changed" cells: their versions are read another way
    if (column < 0 || size_t(column) >= m_defs.size() || !isTextType(m_defs[size_t(column)].type))
        return nullptr;
    for (auto &index : m_ordered)
        if (index->column() == column) {
            index->lastUse = m_changes;
            // Changes merely touch the index; they are settled here, before a caller reads its
            // order or ranks.
            index->settle(
                m_rowRecord.size(), [this](uint32_t r) { return rowAlive(r); }, reader(column));
            return index.get();
        }
    if (!make)
        return nullptr;
    auto made = std::make_unique<OrderedIndex>(column);
    std::vector<uint32_t> rows;
    rows.reserve(m_alive);
    for (RowId r = 0; r < m_rowRecord.size(); ++r)
        if (m_rowRecord[r] != kNoRow)
            rows.push_back(r);
    made->build(std::move(rows), reader(column));
    made->lastUse = m_changes;
    m_ordered.push_back(std::move(made));
    return m_ordered.back().get();
}

// False means the column is not a stored one, not that nothing matched. The first search on a
// column builds its hash index, which later changes then keep up.
bool Table::findRows(int column, const Value &key, bool caseInsensitive, std::vector<RowId> &out)
{
    if (column < 0 || size_t(column) >= m_store.fields.size())
        return false;
    // Case means nothing for other types, so both kinds of request share one index there.
    caseInsensitive = caseInsensitive && m_defs[size_t(column)].holdsText();
    HashIndex *index = nullptr;
    for (auto &i : m_indexes)
        if (i->column() == column && i->caseInsensitive() == caseInsensitive)
            index = i.get();
    if (!index) {
        auto made = std::make_unique<HashIndex>(column, caseInsensitive);
        for (RowId r = 0; r < m_rowRecord.size(); ++r)
            if (m_rowRecord[r] != kNoRow)
                made->add(r, value(r, column));
        m_indexes.push_back(std::move(made));
        index = m_indexes.back().get();
    }
    index->lastUse = m_changes;
    index->find(
        key, [&](uint32_t r) { return value(r, column); }, out);
    return true;
}

std::vector<int> Table::hashIndexColumns() const
{
    std::vector<int> out;
    for (const auto &index : m_indexes)
        out.push_back(index->column());
    return out;
}

std::vector<int> Table::orderedIndexColumns() const
{
    std::vector<int> out;
    for (const auto &index : m_ordered)
        out.push_back(index->column());
    return out;
}

void Table::addObserver(TableObserver *o)
{
    // An observer added twice is still told once.
    if (std::find(m_observers.begin(), m_observers.end(), o) == m_observers.end())
        m_observers.push_back(o);
}

void Table::removeObserver(TableObserver *o)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), o), m_observers.end());
}

} // namespace db
