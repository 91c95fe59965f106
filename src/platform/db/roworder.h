#pragma once

#include "rowlist.h"
#include "table.h"

#include <cstdint>
#include <vector>

namespace db {

// One key of an order: a table column, descending or not, letter case
// breaking ties or ignored.
struct OrderKey {
    int column;
    bool desc;
    bool noCase;
    bool operator==(const OrderKey &) const = default;
};

// Every live row of table in the order of keys, equal keys by row id. Text
// keys read the ranks the table's ordered index of their column keeps (made
// here for a first key), else collation keys made once per row; numbers and
// dates sort on order-keeping 64-bit keys held next to the row ids.
RowList sortRows(Table &table, const std::vector<OrderKey> &keys);

// The orders a dataset built lately, so that sorting again by one of them
// costs a look-up: each holds while the table's content stays as it was when
// the order was built (any change of a value, a row or a load ends it).
class OrderCache {
public:
    // The kept order of keys for table as it is now; null when none holds.
    const RowList *find(const Table &table, const std::vector<OrderKey> &keys);
    void keep(const Table &table, const std::vector<OrderKey> &keys, const RowList &rows);
    void clear() { m_entries.clear(); }
    size_t size() const { return m_entries.size(); }

    // Orders shorter than this cost less to build than to keep.
    static constexpr size_t kWorthKeeping = 4096;

private:
    struct Entry {
        const Table *table;
        uint64_t version;
        std::vector<OrderKey> keys;
        RowList rows; // shares its blocks with the view it was made for
    };
    static constexpr size_t kEntries = 4;
    std::vector<Entry> m_entries; // the most recently used last
};

} // namespace db
