#pragma once

#include "value.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace db {

// A hash index over one column of a table, by exact value or by text without
// regard to letter case: chains of row ids through two arrays, so a row costs
// twelve bytes and an insert, a change or a delete is constant time.
class HashIndex {
public:
    using RowValue = std::function<Value(uint32_t row)>;

    HashIndex(int column, bool caseInsensitive) : m_column(column), m_noCase(caseInsensitive) {}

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
    uint32_t hashOf(const Value &v) const;
    void grow();

    int m_column;
    bool m_noCase;
    std::vector<uint32_t> m_buckets; // hash -> first row
    std::vector<uint32_t> m_next;    // row -> next row in its chain
    std::vector<uint32_t> m_hash;    // row -> its hash; kNone when not indexed
    size_t m_count = 0;
};

} // namespace db
