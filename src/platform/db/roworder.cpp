#include "roworder.h"

#include "collation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <string_view>

namespace db {

namespace {

// An order-keeping 64-bit key of a number, date or time (0 for null).
uint64_t numberKey(const Value &v)
{
    uint64_t key = 0;
    if (v.isNull())
        return key;
    if (v.kind() == Value::Kind::Float || v.kind() == Value::Kind::DateTime) {
        double d = v.rawDouble();
        if (d == 0)
            d = 0; // -0 and 0 are equal keys
        std::memcpy(&key, &d, 8);
        return (key & 0x8000000000000000ull) ? ~key : (key | 0x8000000000000000ull);
    }
    if (v.kind() == Value::Kind::UInt)
        return v.rawUInt();
    return uint64_t(v.toInt()) ^ 0x8000000000000000ull;
}

// A text column is compared through the ranks the table's ordered index of
// it keeps per row (made by the first sort with it as first key, then kept
// up as rows change), so no key is made again; without an index, through
// collation keys built once per row. Either way each comparison is a plain one.
enum class How : uint8_t { Rank, Key, Value };

struct Part {
    OrderKey key;
    How how = How::Value;
    bool numeric = false; // How::Value on a number, date or time
    const uint32_t *rank = nullptr; // per row slot: the index's, or
    std::vector<uint32_t> caseBlind; // made now without regard to case
    std::string blob; // keys
    std::vector<uint32_t> start, length; // per row slot
    const OrderedIndex *index = nullptr;

    int compare(const Table &t, RowId a, RowId b) const
    {
        if (how == How::Rank)
            return rank[a] < rank[b] ? -1 : rank[a] > rank[b];
        if (how == How::Key) {
            const int x = keyOf(a).compare(keyOf(b));
            return x < 0 ? -1 : x > 0;
        }
        return Value::compare(t.value(a, key.column), t.value(b, key.column), key.noCase);
    }
    std::string_view keyOf(RowId r) const { return {blob.data() + start[r], length[r]}; }
    // eight bytes of the key from byte from on, as a number in the same order
    uint64_t keyBytes(RowId r, uint32_t from) const
    {
        uint64_t pre = 0;
        for (uint32_t i = from; i < from + 8; ++i)
            pre = (pre << 8) | (i < length[r] ? uint8_t(blob[start[r] + i]) : 0u);
        return pre;
    }
    // the 64-bit key of a rank or a number, in ascending order
    uint64_t word(const Table &t, RowId r) const
    {
        return how == How::Rank ? rank[r] : numberKey(t.value(r, key.column));
    }
    bool hasWord() const { return how == How::Rank || numeric; }
};

class Sorter {
public:
    Sorter(Table &table, const std::vector<OrderKey> &keys)
        : m_table(table)
        , m_keys(keys)
    {
    }

    RowList run()
    {
        std::vector<RowId> rows = liveRows();
        RowList out;
        if (m_keys.empty() || rows.size() <= 1) {
            out.assign(std::move(rows));
            return out;
        }
        // Rows are mostly stored in the order they are shown in (a register's
        // keys grow as rows are added): one pass over them tells, and stops at
        // the first row out of place when they are not.
        if (inOrder(rows)) {
            out.assign(std::move(rows));
            return out;
        }
        makeParts(rows.size() > 256);
        // one key on a text column, in its order: the index is the order
        if (m_parts.size() == 1 && m_parts[0].how == How::Rank && !m_parts[0].key.desc && !m_parts[0].key.noCase)
            return m_parts[0].index->rows(); // shared until either changes
        for (Part &p : m_parts)
            prepare(p, rows);
        if (m_parts[0].hasWord() || m_parts[0].how == How::Key)
            sortOnPrefixes(rows);
        else
            std::sort(rows.begin(), rows.end(), [this](RowId a, RowId b) { return less(a, b); });
        out.assign(std::move(rows));
        return out;
    }

private:
    std::vector<RowId> liveRows() const
    {
        std::vector<RowId> rows;
        rows.reserve(m_table.aliveCount());
        for (RowId r = 0; r < m_table.rowSlots(); ++r)
            if (m_table.rowAlive(r))
                rows.push_back(r);
        return rows;
    }

    // a before b by the values themselves, as a view compares rows
    bool plainLess(RowId a, RowId b) const
    {
        for (const OrderKey &k : m_keys) {
            const InPlaceValue va = m_table.value(a, k.column), vb = m_table.value(b, k.column);
            int c;
            if (va.kind() == Value::Kind::Int && vb.kind() == Value::Kind::Int)
                c = va.rawInt() < vb.rawInt() ? -1 : va.rawInt() > vb.rawInt(); // ids and links, the common keys
            else
                c = Value::compare(va, vb, k.noCase);
            if (c != 0)
                return k.desc ? c > 0 : c < 0;
        }
        return a < b;
    }

    bool inOrder(const std::vector<RowId> &rows) const
    {
        const auto less = [this](RowId a, RowId b) { return plainLess(a, b); };
        constexpr size_t kStretch = size_t(1) << 16;
        const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
        if (rows.size() < 2 * kStretch || threads < 2)
            return std::is_sorted(rows.begin(), rows.end(), less);
        // stretches that overlap by one row, checked on a few threads; reads only
        const size_t stretches = (rows.size() + kStretch - 1) / kStretch;
        std::atomic<size_t> next = 0;
        std::atomic<bool> sorted = true;
        auto work = [&] {
            for (size_t s = next++; s < stretches && sorted; s = next++) {
                const size_t from = s * kStretch, to = std::min(rows.size(), from + kStretch + 1);
                if (!std::is_sorted(rows.begin() + ptrdiff_t(from), rows.begin() + ptrdiff_t(to), less))
                    sorted = false;
            }
        };
        std::vector<std::thread> pool;
        for (size_t i = 1; i < std::min(threads, stretches); ++i)
            pool.emplace_back(work);
        work();
        for (std::thread &t : pool)
            t.join();
        return sorted;
    }

    void makeParts(bool many)
    {
        for (const OrderKey &k : m_keys) {
            Part p;
            p.key = k;
            const DataType type = m_table.fieldDefs()[size_t(k.column)].type;
            if (many && m_table.fieldDefs()[size_t(k.column)].holdsText()) {
                // made for a first key only: a later one decides only ties, where
                // its keys cost less than sorting the whole column once
                p.index = m_table.orderedIndex(k.column, m_parts.empty());
                p.how = p.index && p.index->usable() ? How::Rank : How::Key;
            }
            p.numeric = p.how == How::Value && !k.noCase
                && (isIntegerType(type) || type == DataType::Float || isDateType(type) || type == DataType::Time);
            m_parts.push_back(std::move(p));
        }
    }

    void prepare(Part &p, const std::vector<RowId> &rows) const
    {
        if (p.how == How::Rank && !p.key.noCase) {
            p.rank = p.index->ranks().data();
        } else if (p.how == How::Rank) {
            p.caseBlind.assign(m_table.rowSlots(), 0);
            const int column = p.key.column;
            p.index->caseBlindRanks([&](uint32_t r) { return m_table.value(r, column); }, p.caseBlind);
            p.rank = p.caseBlind.data();
        } else if (p.how == How::Key) {
            makeKeys(p, rows);
        }
    }

    void makeKeys(Part &p, const std::vector<RowId> &rows) const
    {
        p.start.assign(m_table.rowSlots(), 0);
        p.length.assign(m_table.rowSlots(), 0);
        for (RowId r : rows) {
            const InPlaceValue v = m_table.value(r, p.key.column);
            p.start[r] = uint32_t(p.blob.size());
            if (!v.isNull()) {
                p.blob += '\x01'; // after null, whose key is empty
                appendCollationKey(p.blob, v.storedBytes(), v.textForm(), p.key.noCase);
            }
            p.length[r] = uint32_t(p.blob.size()) - p.start[r];
        }
    }

    bool less(RowId a, RowId b) const
    {
        for (const Part &p : m_parts)
            if (const int c = p.compare(m_table, a, b); c != 0)
                return p.key.desc ? c > 0 : c < 0;
        return a < b;
    }

    // Sorts on order-keeping prefixes of the keys held next to the row id,
    // which keeps most comparisons in cache; ties fall back to the whole keys.
    void sortOnPrefixes(std::vector<RowId> &rows) const
    {
        struct Item {
            uint64_t prefix, prefix2;
            RowId row;
        };
        const Part &p0 = m_parts[0];
        const Part *p1 = m_parts.size() > 1 ? &m_parts[1] : nullptr;
        // the second prefix: more of a text key (phrases often share their
        // first word), else the next part when it has a 64-bit key
        const bool second = p0.how != How::Key && p1 && p1->hasWord();
        std::vector<Item> items;
        items.reserve(rows.size());
        for (RowId r : rows) {
            uint64_t pre = p0.how == How::Key ? p0.keyBytes(r, 0) : p0.word(m_table, r);
            uint64_t pre2 = p0.how == How::Key ? p0.keyBytes(r, 8) : 0;
            if (p0.key.desc) {
                pre = ~pre;
                pre2 = ~pre2;
            }
            if (second)
                pre2 = p1->key.desc ? ~p1->word(m_table, r) : p1->word(m_table, r);
            items.push_back({pre, pre2, r});
        }
        std::sort(items.begin(), items.end(), [this](const Item &a, const Item &b) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            if (a.prefix2 != b.prefix2)
                return a.prefix2 < b.prefix2;
            return less(a.row, b.row);
        });
        for (size_t i = 0; i < items.size(); ++i)
            rows[i] = items[i].row;
    }

    Table &m_table;
    const std::vector<OrderKey> &m_keys;
    std::vector<Part> m_parts;
};

} // namespace

RowList sortRows(Table &table, const std::vector<OrderKey> &keys)
{
    return Sorter(table, keys).run();
}

const RowList *OrderCache::find(const Table &table, const std::vector<OrderKey> &keys)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->table != &table || it->keys != keys)
            continue;
        if (it->version != table.contentVersion()) {
            m_entries.erase(it); // the table changed since: its memory goes now
            return nullptr;
        }
        std::rotate(it, it + 1, m_entries.end()); // the most recently used last
        return &m_entries.back().rows;
    }
    return nullptr;
}

void OrderCache::keep(const Table &table, const std::vector<OrderKey> &keys, const RowList &rows)
{
    if (rows.size() < kWorthKeeping)
        return;
    std::erase_if(m_entries, [&](const Entry &e) {
        return e.keys == keys || e.table != &table || e.version != table.contentVersion();
    });
    if (m_entries.size() >= kEntries)
        m_entries.erase(m_entries.begin());
    m_entries.push_back({&table, table.contentVersion(), keys, rows});
}

} // namespace db
