#include "dataset.h"

#include "collation.h"
#include "dataset_detail.h"
#include "scopeexit.h"
#include "errors.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>

// The view: the rows a dataset shows, in its order, through its filter, range
// and master link, kept up to date row by row as the table changes.

namespace db {

using namespace detail;

namespace {

class TableRow : public FilterRow {
public:
    TableRow(const Table &t, RowId r) : m_table(t), m_row(r) {}
    const Value &value(int index) const override { return m_slot = m_table.value(m_row, index); }
    InPlaceValue get(int index) const override { return m_table.value(m_row, index); }

private:
    mutable Value m_slot;
    const Table &m_table;
    RowId m_row;
};

} // namespace

// ---------------------------------------------------------------- ordering

void DataSet::buildKeyParts()
{
    m_keyParts.clear();
    if (!m_table)
        return;
    std::string fields, desc;
    bool noCase = false;
    if (!m_indexName.empty()) {
        auto it = std::find_if(m_indexDefs.begin(), m_indexDefs.end(),
                               [&](const IndexDef &d) { return equalNames(d.name, m_indexName); });
        if (it == m_indexDefs.end())
            throw DataSetError("Индекс '" + m_indexName + "' не найден");
        fields = it->fields;
        desc = it->descFields;
        noCase = it->caseInsensitive;
    } else {
        fields = m_indexFieldNames;
    }
    std::vector<std::string> descNames = splitNames(desc);
    for (const std::string &n : splitNames(fields)) {
        int col = -1;
        if (Field *f = findField(n))
            col = f->m_column;
        else
            col = m_table->columnIndex(n);
        if (col < 0)
            throw DataSetError("Поле '" + n + "' не найдено в наборе данных " + m_name);
        bool d = std::any_of(descNames.begin(), descNames.end(), [&](const std::string &x) { return equalNames(x, n); });
        m_keyParts.push_back({col, d, noCase});
    }
}

int DataSet::compareRows(RowId a, RowId b) const
{
    for (const KeyPart &k : m_keyParts) {
        const InPlaceValue va = m_table->value(a, k.column), vb = m_table->value(b, k.column);
        int c;
        if (va.kind() == Value::Kind::Int && vb.kind() == Value::Kind::Int)
            c = va.rawInt() < vb.rawInt() ? -1 : va.rawInt() > vb.rawInt(); // ids and links, the common keys
        else
            c = Value::compare(va, vb, k.noCase);
        if (c != 0)
            return k.desc ? -c : c;
    }
    return 0;
}

uint64_t DataSet::leadTag() const
{
    if (m_keyParts.empty() || !isIntegerType(m_table->fieldDefs()[size_t(m_keyParts[0].column)].type))
        return 0;
    return (uint64_t(m_keyParts[0].column) + 1) | (uint64_t(m_keyParts[0].desc) << 40);
}

RowList::LeadKey DataSet::leadKeyOf(RowId row) const
{
    const InPlaceValue v = m_table->value(row, m_keyParts[0].column);
    if (v.isNull())
        return {RowList::LeadKey::Null, 0};
    if (v.kind() == Value::Kind::Int)
        return {RowList::LeadKey::Number, v.rawInt()};
    return {RowList::LeadKey::Other, 0};
}

int DataSet::compareLead(RowList::LeadKey a, RowList::LeadKey b) const
{
    using K = RowList::LeadKey;
    if (a.cls == K::Other || b.cls == K::Other || a.cls == K::Unknown || b.cls == K::Unknown)
        return 2;
    int c;
    if (a.cls == K::Null || b.cls == K::Null)
        c = a.cls == b.cls ? 0 : a.cls == K::Null ? -1 : 1; // null first, as Value::compare has it
    else
        c = a.value < b.value ? -1 : a.value > b.value;
    return m_keyParts[0].desc ? -c : c;
}

bool DataSet::blockFirstBefore(const RowList &list, size_t b, RowId row, RowList::LeadKey rowKey) const
{
    const RowId first = list.blockFirst(b);
    if (rowKey.cls != RowList::LeadKey::Unknown) {
        const int c = compareLead(list.blockKey(b, leadTag(), [this](RowId r) { return leadKeyOf(r); }), rowKey);
        if (c == -1 || c == 1)
            return c < 0;
    }
    return lessRow(first, row);
}

bool DataSet::lessRow(RowId a, RowId b) const
{
    int c = compareRows(a, b);
    if (c != 0)
        return c < 0;
    return a < b;
}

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

} // namespace

bool DataSet::inOrder(const std::vector<RowId> &rows) const
{
    const auto less = [this](RowId a, RowId b) { return lessRow(a, b); };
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

void DataSet::rebuildSorted()
{
    std::vector<RowId> sorted;
    sorted.reserve(m_table->aliveCount());
    for (RowId r = 0; r < m_table->rowSlots(); ++r)
        if (m_table->rowAlive(r))
            sorted.push_back(r);
    if (m_keyParts.empty() || sorted.size() <= 1) {
        m_sorted.assign(std::move(sorted));
        return;
    }
    // Rows are mostly stored in the order they are shown in (a register's
    // keys grow as rows are added): one pass over them tells, and stops at
    // the first row out of place when they are not.
    if (inOrder(sorted)) {
        m_sorted.assign(std::move(sorted));
        return;
    }
    const bool many = sorted.size() > 256;
    // A text column is compared through the ranks the table's ordered index
    // of it keeps per row (made by the first sort with it as first key, then
    // kept up as rows change), so no key is made again; without an index,
    // through collation keys built once per row. Either way each comparison
    // is a plain one.
    enum class How : uint8_t { Rank, Key, Value };
    struct Part {
        int column;
        bool desc;
        bool noCase;
        How how;
        const uint32_t *rank = nullptr;      // per row slot: the index's, or
        std::vector<uint32_t> caseBlind;     // made now without regard to case
        std::string blob;                    // keys
        std::vector<uint32_t> start, length; // per row slot
        const OrderedIndex *index = nullptr;
    };
    std::vector<Part> parts;
    for (const KeyPart &k : m_keyParts) {
        Part p {k.column, k.desc, k.noCase, How::Value, nullptr, {}, {}, {}, {}, nullptr};
        if (many && m_table->fieldDefs()[size_t(k.column)].holdsText()) {
            // made for a first key only: a later one decides only ties, where
            // its keys cost less than sorting the whole column once
            p.index = m_table->orderedIndex(k.column, parts.empty());
            p.how = p.index && p.index->usable() ? How::Rank : How::Key;
        }
        parts.push_back(std::move(p));
    }
    // one key on a text column, in its order: the index is the order
    if (parts.size() == 1 && parts[0].how == How::Rank && !parts[0].desc && !parts[0].noCase) {
        m_sorted = parts[0].index->rows(); // shared until either changes
        return;
    }
    for (Part &p : parts) {
        if (p.how == How::Rank && !p.noCase) {
            p.rank = p.index->ranks().data();
        } else if (p.how == How::Rank) {
            p.caseBlind.assign(m_table->rowSlots(), 0);
            const int column = p.column;
            p.index->caseBlindRanks([&](uint32_t r) { return m_table->value(r, column); }, p.caseBlind);
            p.rank = p.caseBlind.data();
        } else if (p.how == How::Key) {
            p.start.assign(m_table->rowSlots(), 0);
            p.length.assign(m_table->rowSlots(), 0);
            for (RowId r : sorted) {
                const Value &v = m_table->value(r, p.column);
                p.start[r] = uint32_t(p.blob.size());
                if (!v.isNull()) {
                    p.blob += '\x01'; // after null, whose key is empty
                    appendCollationKey(p.blob, v.storedBytes(), v.textForm(), p.noCase);
                }
                p.length[r] = uint32_t(p.blob.size()) - p.start[r];
            }
        }
    }
    const Table &t = *m_table;
    auto fullLess = [&](RowId a, RowId b) {
        for (const Part &p : parts) {
            int c;
            if (p.how == How::Rank) {
                c = p.rank[a] < p.rank[b] ? -1 : p.rank[a] > p.rank[b];
            } else if (p.how == How::Key) {
                std::string_view ka(p.blob.data() + p.start[a], p.length[a]);
                std::string_view kb(p.blob.data() + p.start[b], p.length[b]);
                int x = ka.compare(kb);
                c = x < 0 ? -1 : x > 0;
            } else {
                c = Value::compare(t.value(a, p.column), t.value(b, p.column), p.noCase);
            }
            if (c != 0)
                return p.desc ? c > 0 : c < 0;
        }
        return a < b;
    };
    // An order-keeping 64-bit key of a part, when it has one: ranks, numbers,
    // dates; keys give their first eight bytes (with more from the next word).
    auto isNumeric = [&](const Part &p) {
        const DataType type = m_table->fieldDefs()[size_t(p.column)].type;
        return p.how == How::Value && !p.noCase
               && (isIntegerType(type) || type == DataType::Float || isDateType(type) || type == DataType::Time);
    };
    auto keyBytes = [](const Part &p, RowId r, uint32_t from) {
        uint64_t pre = 0;
        for (uint32_t i = from; i < from + 8; ++i)
            pre = (pre << 8) | (i < p.length[r] ? uint8_t(p.blob[p.start[r] + i]) : 0u);
        return pre;
    };
    const Part &p0 = parts[0];
    const Part *p1 = parts.size() > 1 ? &parts[1] : nullptr;
    const bool first64 = p0.how != How::Value || isNumeric(p0);
    if (!first64) {
        std::sort(sorted.begin(), sorted.end(), fullLess);
        m_sorted.assign(std::move(sorted));
        return;
    }
    // sort on order-keeping prefixes of the keys held next to the row id, which
    // keeps most comparisons in cache; ties fall back to the whole keys
    struct Item {
        uint64_t prefix, prefix2;
        RowId row;
    };
    // the second prefix: more of a text key (phrases often share their first
    // word), else the next part when it has a 64-bit key
    const bool second64 = p0.how != How::Key && p1 && (p1->how == How::Rank || isNumeric(*p1));
    std::vector<Item> items;
    items.reserve(sorted.size());
    for (RowId r : sorted) {
        uint64_t pre = 0, pre2 = 0;
        if (p0.how == How::Key) {
            pre = keyBytes(p0, r, 0);
            pre2 = keyBytes(p0, r, 8);
        } else {
            pre = p0.how == How::Rank ? p0.rank[r] : numberKey(t.value(r, p0.column));
        }
        if (p0.desc) {
            pre = ~pre;
            pre2 = ~pre2;
        }
        if (second64) {
            pre2 = p1->how == How::Rank ? p1->rank[r] : numberKey(t.value(r, p1->column));
            if (p1->desc)
                pre2 = ~pre2;
        }
        items.push_back({pre, pre2, r});
    }
    std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (a.prefix2 != b.prefix2)
            return a.prefix2 < b.prefix2;
        return fullLess(a.row, b.row);
    });
    for (size_t i = 0; i < items.size(); ++i)
        sorted[i] = items[i].row;
    m_sorted.assign(std::move(sorted));
}

size_t DataSet::rangeBound(size_t lo, size_t hi, const std::vector<Value> &key, bool past) const
{
    auto before = [&](RowId r) {
        const int c = compareToRangeKey(r, key);
        return past ? c <= 0 : c < 0;
    };
    RowList::LeadKey lead;
    if (!key.empty() && leadTag()) {
        if (key[0].isNull())
            lead = {RowList::LeadKey::Null, 0};
        else if (key[0].kind() == Value::Kind::Int)
            lead = {RowList::LeadKey::Number, key[0].rawInt()};
    }
    if (past)
        return m_sorted.gallopPoint(lo, hi, before); // a range's end is mostly near its start
    if (lead.cls == RowList::LeadKey::Unknown)
        return m_sorted.partitionPoint(lo, hi, before);
    return m_sorted.partitionPoint(lo, hi, before, [&](size_t b) {
        const int c = compareLead(m_sorted.blockKey(b, leadTag(), [this](RowId r) { return leadKeyOf(r); }), lead);
        if (c == -1 || c == 1)
            return c < 0; // the first key alone decides
        return before(m_sorted.blockFirst(b));
    });
}

int DataSet::compareToRangeKey(RowId row, const std::vector<Value> &key) const
{
    for (size_t i = 0; i < key.size() && i < m_keyParts.size(); ++i) {
        const Value &v = m_table->value(row, m_keyParts[i].column);
        int c;
        if (v.kind() == Value::Kind::Int && key[i].kind() == Value::Kind::Int)
            c = v.rawInt() < key[i].rawInt() ? -1 : v.rawInt() > key[i].rawInt(); // the link keys' common case
        else
            c = Value::compare(v, key[i], m_keyParts[i].noCase);
        if (c != 0)
            return m_keyParts[i].desc ? -c : c;
    }
    return 0;
}

bool DataSet::inRange(RowId row) const
{
    if (!m_rangeActive)
        return true;
    return compareToRangeKey(row, m_rangeStart) >= 0 && compareToRangeKey(row, m_rangeEnd) <= 0;
}

void DataSet::compileFilter()
{
    m_filterCompiled = false;
    m_filterExpr = FilterExpression();
    if (!m_table || m_filterText.find_first_not_of(" \t\r\n") == std::string::npos)
        return;
    struct Resolver : FilterResolver {
        const DataSet &ds;
        explicit Resolver(const DataSet &d) : ds(d) {}
        std::optional<FilterColumn> resolve(std::string_view name) const override
        {
            Field *f = ds.findField(name);
            int col = f ? f->column() : ds.m_table->columnIndex(name);
            if (col < 0)
                return std::nullopt;
            DataType t = f ? f->dataType() : ds.m_table->fieldDefs()[size_t(col)].type;
            if (f && f->isTextField())
                t = DataType::String;
            return FilterColumn {col, t};
        }
    } resolver(*this);
    m_filterExpr = FilterExpression::compile(m_filterText, resolver);
    m_filterCompiled = true;
}

bool DataSet::passesFilter(RowId row)
{
    if (!m_filtered)
        return true;
    if (m_filterCompiled && !m_filterExpr.isEmpty() && !m_filterExpr.matches(TableRow(*m_table, row)))
        return false;
    if (onFilterRecord) {
        bool accept = true;
        auto readRow = setForScope(m_readRow, row);
        auto readPos = setForScope(m_readPos, -1);
        // the handler reads this row's calculated values, nobody else may keep them
        m_calcRow = kNoRow;
        ScopeExit dropCalc([this] { m_calcRow = kNoRow; });
        onFilterRecord(*this, accept);
        return accept;
    }
    return true;
}

void DataSet::rebuildView()
{
    ++m_viewVersion;
    if (!m_rangeActive && !m_filtered) {
        // the view is the sorted list itself: nothing to copy
        m_viewAll = true;
        m_viewOwn.clear();
        m_viewStale = false;
        return;
    }
    m_viewAll = false;
    size_t lo = 0, hi = m_sorted.size();
    if (m_rangeActive) {
        lo = rangeBound(0, hi, m_rangeStart, false);
        hi = rangeBound(lo, hi, m_rangeEnd, true);
    }
    if (m_filtered && m_filterCompiled && !m_keyParts.empty()) {
        // leading index columns the filter pins to one value narrow the scan
        std::vector<std::pair<int, Value>> eq = m_filterExpr.requiredEqualities();
        std::vector<Value> key;
        for (const KeyPart &k : m_keyParts) {
            auto it = std::find_if(eq.begin(), eq.end(), [&](const auto &p) { return p.first == k.column; });
            if (it == eq.end())
                break;
            key.push_back(it->second);
        }
        if (!key.empty()) {
            size_t a = m_sorted.partitionPoint(lo, hi, [&](RowId r) { return compareToRangeKey(r, key) < 0; });
            size_t b = m_sorted.partitionPoint(a, hi, [&](RowId r) { return compareToRangeKey(r, key) <= 0; });
            lo = a;
            hi = b;
        }
    }
    std::vector<RowId> rows;
    if (!m_filtered) {
        rows = m_sorted.slice(lo, hi);
    } else if (!filterByPrefix(lo, hi, rows)) {
        m_sorted.forEach(lo, hi, [&](RowId r) {
            if (passesFilter(r))
                rows.push_back(r);
        });
    }
    m_viewOwn.assign(std::move(rows));
    m_viewStale = false;
}

bool DataSet::filterByPrefix(size_t lo, size_t hi, std::vector<RowId> &rows)
{
    if (!m_filterCompiled || lo >= hi)
        return false;
    for (const auto &required : m_filterExpr.requiredPrefixes()) {
        // named, not bound: lambdas below capture them
        const int column = required.first;
        const std::string &prefix = required.second;
        // an index a sort made or keeps; a filter alone does not make one (a
        // scan costs a small part of the sort that makes it)
        const OrderedIndex *index = m_table->orderedIndex(column, false);
        if (!index || !index->usable() || !isWholeUtf8(prefix))
            continue;
        auto against = [&](RowId r) {
            const InPlaceValue v = m_table->value(r, column);
            return v.isNull() ? -1 : comparePrimaryPrefix(v.storedBytes(), v.textForm(), prefix);
        };
        if (!m_keyParts.empty() && m_keyParts[0].column == column) {
            // the view's own order holds the stretch: any part of it is in
            // the column's order (pinned keys and ranges narrow, never reorder)
            const bool desc = m_keyParts[0].desc;
            const size_t a = m_sorted.partitionPoint(lo, hi, [&](RowId r) { return desc ? against(r) > 0 : against(r) < 0; });
            const size_t b = m_sorted.partitionPoint(a, hi, [&](RowId r) { return desc ? against(r) >= 0 : against(r) <= 0; });
            m_sorted.forEach(a, b, [&](RowId r) {
                if (passesFilter(r))
                    rows.push_back(r);
            });
            return true;
        }
        const auto [first, last] = index->prefixRange(prefix, [&](uint32_t r) { return m_table->value(r, column); });
        if ((last - first) * 32 < hi - lo) {
            // few: put in the view's order, each kept only inside [lo, hi)
            std::vector<RowId> picked = index->rows().slice(first, last);
            if (m_keyParts.empty())
                std::sort(picked.begin(), picked.end());
            else
                std::sort(picked.begin(), picked.end(), [&](RowId x, RowId y) { return lessRow(x, y); });
            for (RowId r : picked) {
                const size_t at = sortedLowerBound(r);
                if (at >= lo && at < hi && passesFilter(r))
                    rows.push_back(r);
            }
        } else {
            // many: marked, then read in the view's order
            std::vector<uint64_t> marks(m_table->rowSlots() / 64 + 1, 0);
            index->rows().forEach(first, last, [&](RowId r) { marks[r / 64] |= uint64_t(1) << (r % 64); });
            m_sorted.forEach(lo, hi, [&](RowId r) {
                if ((marks[r / 64] >> (r % 64) & 1) && passesFilter(r))
                    rows.push_back(r);
            });
        }
        return true;
    }
    return false;
}

size_t DataSet::lowerBoundIn(const RowList &list, RowId row) const
{
    if (m_keyParts.empty())
        return list.partitionPoint(0, list.size(), [&](RowId r) { return r < row; });
    const RowList::LeadKey key = leadTag() ? leadKeyOf(row) : RowList::LeadKey {};
    return list.partitionPoint(
        0, list.size(), [&](RowId r) { return lessRow(r, row); },
        [&](size_t b) { return blockFirstBefore(list, b, row, key); });
}

size_t DataSet::sortedLowerBound(RowId row) const { return lowerBoundIn(m_sorted, row); }

size_t DataSet::viewLowerBound(RowId row) const { return lowerBoundIn(view(), row); }

int DataSet::positionOf(RowId row) const
{
    if (!m_table || !m_table->rowAlive(row))
        return -1;
    const RowList &list = view();
    size_t p;
    if (m_keyParts.empty()) {
        p = list.findOrdered(row, [](RowId a, RowId b) { return a < b; });
    } else {
        const RowList::LeadKey key = leadTag() ? leadKeyOf(row) : RowList::LeadKey {};
        p = list.findOrderedBy(row, [&](size_t b) { return list.blockFirst(b) == row || blockFirstBefore(list, b, row, key); });
    }
    return p < list.size() ? int(p) : -1;
}

int DataSet::removeFromView(RowId row)
{
    size_t s = sortedLowerBound(row);
    if (s >= m_sorted.size() || m_sorted[s] != row)
        s = m_sorted.find(row);
    if (s >= m_sorted.size())
        return -1; // not a row of this view
    m_sorted.erase(s);
    ++m_viewVersion;
    int oldCurrent = m_pos;
    size_t v;
    if (m_viewAll) {
        v = s;
    } else {
        v = viewLowerBound(row);
        if (v >= m_viewOwn.size() || m_viewOwn[v] != row)
            v = m_viewOwn.find(row);
        if (v >= m_viewOwn.size())
            return -1;
        m_viewOwn.erase(v);
    }
    if (int(v) < oldCurrent)
        --m_pos;
    if (m_pos >= int(view().size()))
        m_pos = int(view().size()) - 1;
    // the record being inserted keeps its place among the others
    if (m_state == DataSetState::Insert && !m_appending && int(v) < m_insertPos)
        --m_insertPos;
    return int(v);
}

int DataSet::insertIntoView(RowId row)
{
    const size_t s = sortedLowerBound(row);
    m_sorted.insert(s, row);
    ++m_viewVersion;
    size_t v = s;
    if (m_viewStale)
        return -1; // rebuilt whole by the caller
    if (!m_viewAll) {
        if (!inRange(row) || !passesFilter(row))
            return -1;
        v = viewLowerBound(row);
        m_viewOwn.insert(v, row);
    }
    if (m_pos < 0)
        m_pos = 0;
    else if (int(v) <= m_pos && !(view().size() == 1))
        ++m_pos;
    if (m_state == DataSetState::Insert && !m_appending && int(v) <= m_insertPos)
        ++m_insertPos;
    return int(v);
}

void DataSet::rebuildViewOrRecover(RowId current, int fallbackPos)
{
    try {
        rebuildView();
    } catch (...) {
        // the view follows its new definition even when a handler failed on the way
        recoverView(current, fallbackPos);
        try {
            notify(DataEvent::DataSetChanged);
        } catch (...) {
            // the first failure is the one reported
        }
        throw;
    }
}

void DataSet::resortKeepingPlace()
{
    RowId cur = currentRow();
    int pos = m_pos;
    rebuildSorted();
    rebuildViewOrRecover(cur, pos);
    restorePosition(cur, pos);
    invalidateCaches();
}

void DataSet::resync()
{
    if (!active())
        return;
    resortKeepingPlace();
    notify(DataEvent::DataSetChanged);
}

void DataSet::reorder()
{
    // a range is a span of the order's keys: a new order shows other rows
    if (!active() || m_rangeActive) {
        resync();
        return;
    }
    struct Places : RowPlaces {
        const DataSet &ds;
        RowList before; // shares the old order's blocks
        Places(const DataSet &d, RowList b)
            : ds(d)
            , before(std::move(b))
        {
        }
        int placeNow(int at) const override
        {
            return at >= 0 && size_t(at) < before.size() ? ds.positionOf(before[size_t(at)]) : -1;
        }
    } places(*this, view());
    resortKeepingPlace();
    notify(DataEvent::DataSetChanged, nullptr, RowChange::reordered(places));
}

void DataSet::refilter()
{
    if (!active())
        return;
    RowId cur = currentRow();
    int pos = m_pos;
    rebuildViewOrRecover(cur, pos);
    restorePosition(cur, pos);
    m_eof = m_bof = view().empty();
    invalidateCaches();
    notify(DataEvent::DataSetChanged);
}

// ---------------------------------------------------------------- order, filter, range

void DataSet::setIndexFieldNames(std::string names)
{
    if (names == m_indexFieldNames && m_indexName.empty())
        return;
    applyOrder(std::move(names), std::string());
}

void DataSet::applyOrder(std::string names, std::string index)
{
    std::string oldNames = std::move(m_indexFieldNames), oldIndex = std::move(m_indexName);
    m_indexFieldNames = std::move(names);
    m_indexName = std::move(index);
    if (!active())
        return;
    checkBrowseMode();
    const std::vector<KeyPart> oldParts = m_keyParts;
    try {
        buildKeyParts();
    } catch (...) {
        // an unknown field leaves the old order in force
        m_indexFieldNames = std::move(oldNames);
        m_indexName = std::move(oldIndex);
        buildKeyParts();
        throw;
    }
    // the same keys under another name: every row would stay where it is,
    // so views and grids are spared the rebuild
    if (m_keyParts == oldParts)
        return;
    reorder();
    if (m_masterSource && !m_masterFields.empty()) {
        m_rangeActive = false; // the link's key now belongs to other columns
        masterChanged();
    }
}

void DataSet::addIndexDef(IndexDef def)
{
    deleteIndexDef(def.name);
    m_indexDefs.push_back(std::move(def));
}

void DataSet::deleteIndexDef(std::string_view name)
{
    m_indexDefs.erase(std::remove_if(m_indexDefs.begin(), m_indexDefs.end(),
                                     [&](const IndexDef &d) { return equalNames(d.name, name); }),
                      m_indexDefs.end());
}

void DataSet::setIndexName(std::string name)
{
    std::string names = name.empty() ? m_indexFieldNames : std::string();
    applyOrder(std::move(names), std::move(name));
}

void DataSet::setFilterText(std::string text)
{
    std::string old = m_filterText;
    m_filterText = std::move(text);
    if (!active())
        return;
    if (m_filtered) {
        checkBrowseMode();
        try {
            compileFilter();
        } catch (...) {
            m_filterText = old;
            compileFilter();
            throw;
        }
        refilter();
    } else {
        m_filterCompiled = false;
    }
}

void DataSet::setFiltered(bool on)
{
    if (m_filtered == on)
        return;
    if (!active()) {
        m_filtered = on;
        return;
    }
    checkBrowseMode();
    if (on)
        compileFilter(); // a bad text fails here and leaves filtering off
    m_filtered = on;
    refilter();
}

void DataSet::setRange(std::vector<Value> start, std::vector<Value> end)
{
    ensureBrowse();
    if (start.size() > m_keyParts.size() || end.size() > m_keyParts.size())
        throw DataSetError("Диапазон задан по большему числу полей, чем в индексе");
    m_rangeStart = std::move(start);
    m_rangeEnd = std::move(end);
    m_rangeActive = true;
    refilter();
    m_pos = view().empty() ? -1 : 0;
    m_bof = true;
    m_eof = view().empty();
}

void DataSet::cancelRange()
{
    if (!m_rangeActive)
        return;
    m_rangeActive = false;
    if (active()) {
        checkBrowseMode();
        refilter();
    }
}

// ---------------------------------------------------------------- master link

void DataSet::setMasterSource(DataSource *source)
{
    if (m_masterSource == source)
        return;
    if (m_masterSource)
        m_masterSource->removeListener(m_masterListener);
    m_masterSource = source;
    m_masterListener = 0;
    if (m_masterSource) {
        m_masterListener = m_masterSource->addListener([this](DataEvent e, Field *f) {
            if (e == DataEvent::UpdateRecord)
                return;
            if (e == DataEvent::RecordChanged && f && m_masterSource && m_masterSource->dataSet()) {
                bool isLink = false;
                for (const std::string &n : splitNames(m_masterFields))
                    isLink = isLink || equalNames(n, f->fieldName());
                if (!isLink)
                    return;
            }
            masterChanged();
        });
        masterChanged();
    } else if (m_rangeActive) {
        cancelRange();
    }
}

void DataSet::setMasterFields(std::string names)
{
    m_masterFields = std::move(names);
    if (m_masterFields.empty()) {
        if (m_rangeActive && active()) {
            m_rangeActive = false;
            refilter();
        }
        return;
    }
    masterChanged();
}

void DataSet::masterChanged()
{
    if (!active() || !m_masterSource || m_masterFields.empty())
        return;
    DataSet *master = m_masterSource->dataSet();
    if (!master || !master->active())
        return;
    std::vector<Field *> mf = master->fieldList(m_masterFields);
    std::vector<Value> key;
    key.reserve(mf.size());
for (Field *f : mf)
        key.push_back(f->value());
    if (key.size() > m_keyParts.size())
        throw DataSetError("Индекс набора данных " + m_name + " не подходит для связи с главным набором");
    if (m_rangeActive && key.size() == m_rangeStart.size() && m_rangeStart == key && m_rangeEnd == key)
        return;
    checkBrowseMode();
    m_rangeStart = key;
    m_rangeEnd = key;
    m_rangeActive = true;
    rebuildViewOrRecover(kNoRow, 0);
    invalidateCaches();
    m_pos = view().empty() ? -1 : 0;
    m_bof = true;
    m_eof = view().empty();
    notify(DataEvent::DataSetChanged);
    if (afterScroll)
        afterScroll(*this);
}

} // namespace db
