#pragma once

#include "fielddef.h"
#include "value.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace db {

// Text bytes of one column in large blocks that never move, so a value read
// from it can point into it for as long as the store lives. Each entry is a
// length (7 bits a byte) followed by the bytes; an entry is named by its
// offset: block number times the block size plus the place in the block.
class TextArena {
public:
    uint32_t add(std::string_view bytes);
    std::string_view get(uint32_t offset) const;
    bool full() const { return m_full; } // no more room for offsets
    // Takes over other's blocks after its own: an offset of other's is then
    // the returned number plus that offset. Nothing is added after them in
    // the blocks they fill. False (nothing taken) when there is no room.
    bool append(TextArena &&other, uint32_t &shift);
    size_t memoryBytes() const { return m_allocated; }
    void clear();

private:
    static constexpr uint32_t kBlockBits = 20;
    static constexpr size_t kBlock = size_t(1) << kBlockBits;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_used = kBlock; // bytes used in the last block
    size_t m_lastSize = 0; // size of the last block
    size_t m_allocated = 0;
    bool m_full = false;
};

// Texts already in an arena, found by their bytes: open addressing over a
// hash of the bytes, each slot the hash and the text's offset (8 bytes).
class TextIndex {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static uint32_t hashOf(std::string_view s);
    // The offset of a text equal to s, kNone when there is none.
    uint32_t find(std::string_view s, uint32_t hash, const TextArena &arena) const
    {
        if (m_slots.empty())
            return kNone;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &slot = m_slots[i];
            if (slot.offset == kNone)
                return kNone;
            if (slot.hash == hash && arena.get(slot.offset) == s)
                return slot.offset;
        }
    }
    void add(uint32_t hash, uint32_t offset);
    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        m_count = 0;
    }

private:
    struct Slot {
        uint32_t hash;
        uint32_t offset;
    };
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// The stored cells of a table's record versions, one column at a time and
// typed: integers, dates and times at their own size, text in an arena with
// repeated values held once (as Windows-1251 where the packet holds it so), and each cell's state (a value, null, or "not
// changed") in two bitmaps. A column holding a value its type does not expect
// falls back to plain values, so nothing is ever refused or altered here.
class ColumnStore {
public:
    ColumnStore();
    ~ColumnStore();
    ColumnStore(ColumnStore &&) noexcept;
    ColumnStore &operator=(ColumnStore &&) noexcept;

    // Empty store for these fields.
    void reset(const std::vector<FieldDef> &fields);
    // Takes over a packet's cells (records x fields, record-major), freeing
    // them as it goes.
    void load(const std::vector<FieldDef> &fields, std::vector<Value> &cells, size_t records);
    // The same, cell by cell as a reader meets them: beginLoad, then
    // loadCell for each, then endLoad.
    void beginLoad(const std::vector<FieldDef> &fields, size_t records);
    void loadCell(size_t record, size_t column, const Value &v) { set(record, column, v); }
    void endLoad();
    // The same a stretch of records at a time on several threads: after
    // beginLoad, each part takes records [first, first + count) from one
    // thread (the stretches apart; a bit word two of them share is written
    // atomically); joinParts then takes them in, in order, before endLoad. False when a cell could not be held as its
    // column's type expects: the load must then be made again in one pass.
    class Part;
    std::unique_ptr<Part> beginPart(size_t first, size_t count);
    void loadCell(Part &part, size_t record, size_t column, const Value &v);
    bool joinParts(std::vector<std::unique_ptr<Part>> &parts);

    size_t recordCount() const { return m_records; }
    size_t columnCount() const { return m_columns.size(); }

    // The cell's value; text reads in place (see InPlaceValue::borrowed and
    // InPlaceValue::borrowedCp1251).
    InPlaceValue get(size_t record, size_t column) const;
    bool isUnassigned(size_t record, size_t column) const;
    // Whether text read from the column stays where it is while the store
    // lives, even when the record is written again (plain values do not).
    bool textStays(size_t column) const;

    size_t appendRecord(); // every cell "not changed"
    // Appends n records whose every cell is null.
    void appendNullRecords(size_t n);
    // A column for f after the others, null in every record; repeated texts
    // written to it later are held once (values that seldom repeat stop that).
    void addColumn(const FieldDef &f);
    void set(size_t record, size_t column, const Value &v);
    // For one text given to many cells: stored once, then set by its handle.
    // False when the column does not hold text in an arena (or v does not fit it).
    bool textHandle(size_t column, const Value &v, uint32_t &handle);
    void setText(size_t record, size_t column, uint32_t handle);
    // The cell of another record, shared rather than copied where it can be.
    void copyCell(size_t from, size_t to, size_t column);

    size_t memoryBytes() const;
    // The cell's bytes as a packet holds them for a field of this type (fixed
    // size bytes, or text after a size-byte length), appended to out; returns
    // the field state (0 a value, 1 null, 2 not changed), or -1 when the
    // packet writer is to encode the value itself.
    int appendPacketCell(std::string &out, size_t record, size_t column, DataType type, int size) const;
    // About the bytes a packet of these cells takes, rather more than fewer.
    size_t packetSizeHint() const;

    struct Column;

private:
    std::vector<std::unique_ptr<Column>> m_columns;
    size_t m_records = 0;
};

// One stretch of a load made on several threads: the cells go straight into
// the columns (whose bit words the stretch owns whole), the texts into
// arenas of the part's own, taken over by the columns when the parts join.
class ColumnStore::Part {
public:
    struct Text {
        TextArena arena;
        TextIndex interned;
        bool interning = true;
        size_t lookups = 0, hits = 0, textBytes = 0;
    };
    size_t first = 0, count = 0;
    // the bit words of the stretch alone; the one or two at its ends may be shared
    size_t firstWholeWord = 0, endWholeWord = 0;
    std::vector<Text> texts; // per column
    bool failed = false;
};

} // namespace db
