#pragma once

#include "rowlist.h"
#include "value.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace db {

// A hash index over one column of a table, by exact value or by text without
// regard to letter case: open addressing, each slot a row with its hash, so a
// search reads one place before it reads a row; 15 to 25 bytes a row,
// and an insert, a change or a delete is constant time.
class HashIndex {
public:
    using RowValue = std::function<InPlaceValue(uint32_t row)>;

    HashIndex(int column, bool caseInsensitive)
        : m_column(column)
        , m_noCase(caseInsensitive)
    {
    }

    int column() const { return m_column; }
    bool caseInsensitive() const { return m_noCase; }

    void add(uint32_t row, const Value &v);
    void remove(uint32_t row);
    // Every indexed row whose value matches key, in no particular order.
    void find(const Value &key, const RowValue &valueOf, std::vector<uint32_t> &out) const;
    bool matches(const Value &v, const Value &key) const;

    uint64_t lastUse = 0; // the table's change count when last searched

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint64_t kEmpty = ~uint64_t(0); // no hash is kNone
    uint32_t hashOf(const Value &v) const;
    void grow();
    void place(uint64_t slot);

    int m_column;
    bool m_noCase;
    std::vector<uint64_t> m_slots; // hash << 32 | row, linear probing; kEmpty when free
    std::vector<uint32_t> m_hash; // row -> its hash; kNone when not indexed
    size_t m_count = 0;
};

// The live rows of one text column in the engine's collation order (nulls
// first, letter case breaking ties, equal texts by row id): a sort on the
// column reads its ranks from here instead of making keys, and a prefix like
// reads one stretch. A change only notes its row (a post pays nothing); the
// order takes the noted rows in when it is next read. Four bytes a row.
class OrderedIndex {
public:
    using RowValue = std::function<InPlaceValue(uint32_t row)>;
    using RowAlive = std::function<bool(uint32_t row)>;

    explicit OrderedIndex(int column)
        : m_column(column)
    {
    }

    int column() const { return m_column; }
    // rows: every live row; valueOf reads the column
    void build(std::vector<uint32_t> rows, const RowValue &valueOf);
    // A row added, changed or removed; v its value now (null when removed).
    void touch(uint32_t row, const Value &v);
    // Takes the touched rows in: out of their old places, the live ones into
    // their new ones. rowSlots bounds the row ids.
    void settle(size_t rowSlots, const RowAlive &alive, const RowValue &valueOf);
    bool settled() const { return m_touched.empty(); }

    // The order, once settled.
    const RowList &rows() const { return m_rows; }
    // False once the column held a value that is not text: its order is then
    // not the collation's, and neither ranks nor prefixes may be taken from it.
    bool usable() const { return m_odd == 0; }
    // Positions [first, second) of the rows whose text begins with prefix by
    // primary weight (comparePrimaryPrefix): a superset of those whose bytes do.
    std::pair<size_t, size_t> prefixRange(std::string_view prefix, const RowValue &valueOf) const;
    // Per row slot, once settled: the rank of the row's text among the
    // distinct texts (0 for null, then 1, 2, ...), numbered again in one
    // pass over the order when rows were taken in. Four bytes a row.
    const std::vector<uint32_t> &ranks() const { return m_rank; }
    // The same without regard to letter case, made now: rank[row] for every
    // indexed row.
    void caseBlindRanks(const RowValue &valueOf, std::vector<uint32_t> &rank) const;

    uint64_t lastUse = 0; // the table's change count when last used

private:
    int m_column;
    RowList m_rows;
    std::vector<uint32_t> m_rank;
    std::vector<uint32_t> m_touched;
    size_t m_odd = 0; // values seen since the last build that are neither null nor text
};

} // namespace db
