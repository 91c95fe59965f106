#pragma once

#include "columnstore.h"
#include "fielddef.h"
#include "packet.h"
#include "tableindex.h"
#include "value.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace db {

using RowId = uint32_t;
constexpr RowId kNoRow = 0xFFFFFFFFu;

// Something that keeps a view of a table's rows and must hear of each change.
class Table;

class TableObserver {
public:
    virtual ~TableObserver() = default;
    virtual void rowInserted(RowId row) = 0;
    virtual void rowAboutToChange(RowId row) = 0; // values still old
    virtual void rowChanged(RowId row) = 0;
    virtual void rowAboutToBeDeleted(RowId row) = 0;
    virtual void tableReset() = 0; // the whole content was replaced
};

enum class TableChange { Insert, Update, Delete };

// Hears of each change before the table stores it (a write-ahead log): it
// refuses the change by throwing, and the table then changes nothing. For an
// insert, row is the id the new row is to get; values and assigned are null
// for a delete.
class TableChangeGate {
public:
    virtual ~TableChangeGate() = default;
    virtual void beforeChange(const Table &table, TableChange change, RowId row, const std::vector<Value> *values,
                              const std::vector<bool> *assigned) = 0;
};

// The row store shared by a dataset and its clones. It keeps the record
// versions and the change log exactly as the packet carries them and appends
// to them on every change, so a save writes the loaded history back unchanged
// plus this session's changes. A logical row (RowId) keeps its identity across
// versions; columns the program adds at open time ("transient") live beside the
// stored ones and are not saved.
class Table {
public:
    Table();
    explicit Table(std::vector<FieldDef> defs);
    explicit Table(Packet packet);

    void reset(Packet packet); // replaces everything, observers are told
    // The same from a binary packet, its cells read straight into the store.
    void loadBinary(std::string_view bytes);
    // The same from cells loaded elsewhere (endLoad done) and the packet's
    // header: its fields, properties, one status per record, no cells.
    void loadCells(Packet header, ColumnStore cells);

    const std::vector<FieldDef> &fieldDefs() const { return m_defs; }
    size_t columnCount() const { return m_defs.size(); }
    size_t storedColumnCount() const { return m_store.fields.size(); }
    int columnIndex(std::string_view name) const; // case-insensitive; -1 when none
    int addTransientColumn(FieldDef def);
    // Lets a text column hold longer values than its stored definition says,
    // so that what a longer field accepts is also saved and read back whole.
    void widenTextColumn(int column, int size);

    size_t rowSlots() const { return m_rowRecord.size(); }
    bool rowAlive(RowId row) const { return row < m_rowRecord.size() && m_rowRecord[row] != kNoRow; }
    size_t aliveCount() const { return m_alive; }
    // The record version a live row shows now; a saved packet loads its live
    // rows in the order of these.
    uint32_t currentRecord(RowId row) const { return m_rowRecord[row]; }
    // Current value of a live row; "not changed" blobs resolve to the earlier
    // version. Stored text reads in place: the view stays valid until the
    // table is loaded again (record versions are never rewritten), and a
    // Value made of it owns its bytes.
    InPlaceValue value(RowId row, int column) const
    {
#ifdef NDEBUG
        return read(row, column);
#else
        InPlaceValue v = read(row, column);
        v.watch(&m_loads);
        return v;
#endif
    }
    Value rawValue(RowId row, int column) const; // without resolving
    // Whether text that value reads from the column stays where it is until
    // the table is reset or loaded again, through later changes of the row.
    bool textStays(int column) const
    {
        const size_t stored = m_store.fields.size();
        return size_t(column) < stored ? m_cells.textStays(size_t(column))
                                       : m_extraCells.textStays(size_t(column) - stored);
    }
    // Counts resets and loads: text read in place before one is gone.
    uint64_t loadCount() const
    {
        return m_loads;
    }
    bool hasBlobColumns() const
    {
        return m_hasBlobs;
    }

    // Each call appends a record version and a change-log entry. A call that
    // throws before the change is stored changed nothing. Observers hear of a
    // stored change each under its own guard; the first one's error goes to
    // observerError when given, else it is rethrown once all have run (the
    // change stays stored either way).
    RowId insertRow(const std::vector<Value> &values, const std::vector<bool> &assigned,
                    std::exception_ptr *observerError = nullptr);
    void updateRow(RowId row, const std::vector<Value> &values, const std::vector<bool> &assigned,
                   std::exception_ptr *observerError = nullptr);
    void deleteRow(RowId row, std::exception_ptr *observerError = nullptr);
    // Writes a transient column's value without history (internal values that are not saved).
    void setTransientValue(RowId row, int column, const Value &v);
    // The same for one text given to many rows: stored once, then set by its
    // handle. False when the column cannot be filled so (it is not text, or an
    // ordered index of it is kept): the caller sets each value.
    bool transientTextHandle(int column, const Value &v, uint32_t &handle);
    void setTransientText(RowId row, int column, uint32_t handle)
    {
        m_extraCells.setText(row, size_t(column) - m_store.fields.size(), handle);
        m_content.fetch_add(1, std::memory_order_relaxed);
    }

    // Packet with the whole history (this session's changes appended).
    Packet packet();
    // The same packet in its binary form, written straight from the store.
    std::string binaryPacket();
    // The same bytes handed to sink as they are made (see writeBinaryPacket).
    void writeBinaryPacket(ByteSink &sink);
    // Packet with the history merged: visible rows only, status 0, no change log.
    Packet compactPacket();

    // The live rows whose stored column holds key (exactly, or as text without
    // regard to case), appended to out in no particular order, from a hash
    // index the table keeps up to date: built on first use, dropped once it
    // has been kept through more changes than a rebuild would cost. False
    // when the column is not stored (the caller searches another way).
    bool findRows(int column, const Value &key, bool caseInsensitive, std::vector<RowId> &out);
    size_t indexCount() const
    {
        return m_indexes.size();
    }

    // The ordered index of a text column (stored or transient), up to date:
    // made now when make is set (else null when there is none), then kept
    // (changes note their rows, taken in here) and dropped by the same rule
    // as the hash indexes. Null for other columns.
    const OrderedIndex *orderedIndex(int column, bool make);
    size_t orderedIndexCount() const
    {
        return m_ordered.size();
    }
    // The columns of the indexes kept up to date now (hash, then ordered).
    std::vector<int> hashIndexColumns() const;
    std::vector<int> orderedIndexColumns() const;
    // What hears of each change (the views over the table).
    const std::vector<TableObserver *> &observers() const
    {
        return m_observers;
    }
    // Gives their memory back; the next sort or filter on a column makes its one again.
    void dropOrderedIndexes()
    {
        m_ordered.clear();
    }

    // One gate at most; null removes it. The gate outlives its use here.
    void setChangeGate(TableChangeGate *gate)
    {
        m_gate = gate;
    }
    TableChangeGate *changeGate() const
    {
        return m_gate;
    }

    void addObserver(TableObserver *o);
    void removeObserver(TableObserver *o);
    uint64_t changeCount() const
    {
        return m_changes;
    }
    // Counts every change of a value, of the rows or of the columns, and
    // every load (transient values too, which changeCount leaves out): what
    // was read of the table at one count holds while the count stays.
    uint64_t contentVersion() const
    {
        return m_content.load(std::memory_order_relaxed);
    }

    int32_t autoIncValue() const
    {
        return m_autoInc;
    }

private:
    InPlaceValue resolveUnchanged(RowId row, int column) const;
    InPlaceValue read(RowId row, int column) const
    {
        const size_t stored = m_store.fields.size();
        if (size_t(column) < stored) {
            const size_t rec = m_rowRecord[row];
            if (m_hasBlobs && m_cells.isUnassigned(rec, size_t(column)))
                return resolveUnchanged(row, column);
            return m_cells.get(rec, size_t(column));
        }
        return m_extraCells.get(row, size_t(column) - stored);
    }
    void adopt(Packet header);
    void indexRow(RowId row);
    OrderedIndex::RowValue reader(int column) const;
    void dropUnusedIndexes();
    template<class F>
    void tellObservers(F tell, std::exception_ptr &error);
    static void report(const std::exception_ptr &error, std::exception_ptr *to);
    void rebuildIndex();
    uint32_t appendRecord(uint8_t status);
    void syncProperties();

    Packet m_store; // everything but the cells
    ColumnStore m_cells; // record versions x stored columns
    std::vector<FieldDef> m_defs; // stored then transient
    ColumnStore m_extraCells; // transient columns, one record per row
    std::vector<uint32_t> m_rowRecord; // row -> current record (0-based)
    std::vector<uint32_t> m_recordPrev; // record -> previous version + 1 (0: none)
    std::vector<uint32_t> m_log; // change-log triples
    std::vector<TableObserver *> m_observers;
    TableChangeGate *m_gate = nullptr;
    std::vector<std::unique_ptr<HashIndex>> m_indexes;
    std::vector<std::unique_ptr<OrderedIndex>> m_ordered;
    size_t m_alive = 0;
    uint64_t m_changes = 0;
    uint64_t m_loads = 0;
    // Transient columns are filled from several threads at once at start.
    std::atomic<uint64_t> m_content = 0;
    bool m_hasBlobs = false;
    int m_autoIncColumn = -1;
    int32_t m_autoInc = 1;
    int32_t m_autoIncLoaded = 1;
};

} // namespace db
