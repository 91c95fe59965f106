/*
 * Maintains the rows in two lists: m_rows.sorted in key order, and m_rows.own with those that pass
 * range and filter; when neither is in force, the view is sorted itself and own stays empty.
 * buildKeyParts sets the order, rebuildSorted and rebuildView make the lists afresh, and
 * removeFromView and insertIntoView adjust them for a single row, moving the cursor along. Equal
 * keys are ordered by row id, so every row has one definite place and binary search can find it. A
 * master link is a range whose start and end are both the master's current values.
 */
#include "dataset.h"

#include "collation.h"
#include "dataset_detail.h"
#include "scopeexit.h"
#include "errors.h"

#include <algorithm>

// The view: the rows a dataset shows, in its order, through its filter, range
// and master link, kept up to date row by row as the table changes.

namespace db {

using namespace detail;

namespace {

// Lets a filter expression read a stored row by column without moving the cursor. value returns a
// reference to one shared slot, so the next call overwrites what the last one returned; get
// returns its result by value.
class TableRow : public FilterRow {
public:
    TableRow(const Table &t, RowId r)
        : m_table(t)
        , m_row(r)
    {
    }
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
    // Cleared first, so a throw further down leaves the keys incomplete; applyOrder rebuilds the
    // old ones in that case.
    m_rows.keys.clear();
    if (!m_table)
        return;
    std::string fields, desc;
    bool noCase = false;
    // A named index takes precedence over the plain field names, and only it can bring descending
    // or caseless keys: fields "A;B" with descFields "B" give A ascending, B descending.
    if (!m_def.indexName.empty()) {
        auto it = std::find_if(m_def.indexDefs.begin(), m_def.indexDefs.end(),
                               [&](const IndexDef &d) { return equalNames(d.name, m_def.indexName); });
        if (it == m_def.indexDefs.end())
            throw DataSetError("Индекс '" + m_def.indexName + "' не найден");
        fields = it->fields;
        desc = it->descFields;
        noCase = it->caseInsensitive;
    } else {
        fields = m_def.indexFieldNames;
    }
    std::vector<std::string> descNames = splitNames(desc);
    for (const std::string &n : splitNames(fields)) {
        int col = -1;
        // A dataset field hides a table column of the same name; a field without a column ends in
        // the error below.
        if (Field *f = findField(n))
            col = f->m_column;
        else
            col = m_table->columnIndex(n);
        if (col < 0)
            throw DataSetError("Поле '" + n + "' не найдено в наборе данных " + m_name);
        bool d =
            std::any_of(descNames.begin(), descNames.end(), [&](const std::string &x) { return equalNames(x, n); });
        m_rows.keys.push_back({col, d, noCase});
    }
}

// Returns -1, 0 or 1 when the integer branch decides, with the sign flipped for a descending key.
// Zero means equal keys, not the same row; lessRow settles such ties.
int DataSet::compareRows(RowId a, RowId b) const
{
    for (const KeyPart &k : m_rows.keys) {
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

// Zero means the first key cannot serve as a shortcut, for want of keys or because its column is
// not an integer. Otherwise column + 1 keeps column 0 apart from that zero, and bit 40 marks
// descending: column 0 ascending gives 1, column 2 descending 3 plus 2^40.
uint64_t DataSet::leadTag() const
{
    if (m_rows.keys.empty() || !isIntegerType(m_table->fieldDefs()[size_t(m_rows.keys[0].column)].type))
        return 0;
    return (uint64_t(m_rows.keys[0].column) + 1) | (uint64_t(m_rows.keys[0].desc) << 40);
}

// Needs at least one key in the order. Null gets a class of its own, so it is not mistaken for the
// number 0 stored beside it.
RowList::LeadKey DataSet::leadKeyOf(RowId row) const
{
    const InPlaceValue v = m_table->value(row, m_rows.keys[0].column);
    if (v.isNull())
        return {RowList::LeadKey::Null, 0};
    if (v.kind() == Value::Kind::Int)
        return {RowList::LeadKey::Number, v.rawInt()};
    return {RowList::LeadKey::Other, 0};
}

// Returns 2 when the classes do not allow a verdict. Callers trust just -1 and 1: a 0 leaves later
// keys and the row id to decide, and a 2 leaves everything.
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
    return m_rows.keys[0].desc ? -c : c;
}

// Tells whether block b starts before row in the full order. The block's lead key usually settles
// it without comparing rows; ties and unknown keys fall through to lessRow.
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
    // The id is not reversed for descending keys: rows 7 and 9 with equal keys stand as 7, 9
    // either way.
    return a < b;
}

void DataSet::rebuildSorted()
{
    // an order built before, the table unchanged since, is taken as it is
    if (const RowList *kept = m_caches.orders.find(*m_table, m_rows.keys)) {
        m_rows.sorted = *kept;
        return;
    }
    m_rows.sorted = sortRows(*m_table, m_rows.keys);
    if (!m_rows.keys.empty())
        m_caches.orders.keep(*m_table, m_rows.keys, m_rows.sorted);
}

// Finds the edge of a key's rows in sorted between lo and hi: the first row not before the key, or
// with past the first one after it. For values 1, 2, 2, 5 and key 2 these are places 1 and 3. The
// list must be sorted by the current keys.
size_t DataSet::rangeBound(size_t lo, size_t hi, const std::vector<Value> &key, bool past) const
{
    auto before = [&](RowId r) {
        const int c = compareToRangeKey(r, key);
        return past ? c <= 0 : c < 0;
    };
    // The class stays Unknown for keys that are neither null nor integer, and the search then
    // compares rows in full.
    RowList::LeadKey lead;
    if (!key.empty() && leadTag()) {
        if (key[0].isNull())
            lead = {RowList::LeadKey::Null, 0};
        else if (key[0].kind() == Value::Kind::Int)
            lead = {RowList::LeadKey::Number, key[0].rawInt()};
    }
    if (past)
        return m_rows.sorted.gallopPoint(lo, hi, before); // a range's end is mostly near its start
    if (lead.cls == RowList::LeadKey::Unknown)
        return m_rows.sorted.partitionPoint(lo, hi, before);
    return m_rows.sorted.partitionPoint(lo, hi, before, [&](size_t b) {
        const int c = compareLead(m_rows.sorted.blockKey(b, leadTag(), [this](RowId r) { return leadKeyOf(r); }), lead);
        if (c == -1 || c == 1)
            return c < 0; // the first key alone decides
        return before(m_rows.sorted.blockFirst(b));
    });
}

// Compares as many columns as the key has, so a short key equals every row sharing its leading
// values: under "A;B", key {3} gives 0 for both (3, 1) and (3, 9). An empty key equals every row.
int DataSet::compareToRangeKey(RowId row, const std::vector<Value> &key) const
{
    for (size_t i = 0; i < key.size() && i < m_rows.keys.size(); ++i) {
        const Value &v = m_table->value(row, m_rows.keys[i].column);
        int c;
        if (v.kind() == Value::Kind::Int && key[i].kind() == Value::Kind::Int)
            c = v.rawInt() < key[i].rawInt() ? -1 : v.rawInt() > key[i].rawInt(); // the link keys' common case
        else
            c = Value::compare(v, key[i], m_rows.keys[i].noCase);
        if (c != 0)
            return m_rows.keys[i].desc ? -c : c;
    }
    return 0;
}

bool DataSet::inRange(RowId row) const
{
    if (!m_def.rangeActive)
        return true;
    // Both ends are inclusive, matching the bounds rebuildView takes, so a row inserted singly is
    // judged as in a full rebuild.
    return compareToRangeKey(row, m_def.rangeStart) >= 0 && compareToRangeKey(row, m_def.rangeEnd) <= 0;
}

void DataSet::compileFilter()
{
    // The old filter is dropped before compiling, so a text that fails leaves none in force;
    // setFilterText puts the old one back itself. Blank text counts as no condition.
    m_def.filterCompiled = false;
    m_def.filterExpr = FilterExpression();
    if (!m_table || m_def.filterText.find_first_not_of(" \t\r\n") == std::string::npos)
        return;
    struct Resolver : FilterResolver {
        const DataSet &ds;
        explicit Resolver(const DataSet &d)
            : ds(d)
        {
        }
        std::optional<FilterColumn> resolve(std::string_view name) const override
        {
            Field *f = ds.findField(name);
            int col = f ? f->column() : ds.m_table->columnIndex(name);
            if (col < 0)
                return std::nullopt;
            DataType t = f ? f->dataType() : ds.m_table->fieldDefs()[size_t(col)].type;
            // Text fields are compared as strings, whatever type the field declares.
            if (f && f->isTextField())
                t = DataType::String;
            return FilterColumn {col, t};
        }
    } resolver(*this);
    m_def.filterExpr = FilterExpression::compile(m_def.filterText, resolver);
    m_def.filterCompiled = true;
}

// A row must satisfy both the filter text and the handler. The text goes first, sparing the
// handler rows that are already out.
bool DataSet::passesFilter(RowId row)
{
    if (!m_def.filtered)
        return true;
    if (m_def.filterCompiled && !m_def.filterExpr.isEmpty() && !m_def.filterExpr.matches(TableRow(*m_table, row)))
        return false;
    if (onFilterRecord) {
        bool accept = true;
        // Makes this row stand in for the current one while the handler reads fields; the real
        // state returns even if the handler throws.
        auto readRow = setForScope(m_cursor.readRow, row);
        auto readPos = setForScope(m_cursor.readPos, -1);
        // the handler reads this row's calculated values, nobody else may keep them
        m_calc.row = kNoRow;
        ScopeExit dropCalc([this] { m_calc.row = kNoRow; });
        onFilterRecord(*this, accept);
        return accept;
    }
    return true;
}

void DataSet::rebuildView()
{
    // Counted up before any work, so hashes built for the previous rows are out of date even if
    // the rebuild fails.
    ++m_rows.version;
    if (!m_def.rangeActive && !m_def.filtered) {
        // the view is the sorted list itself: nothing to copy
        m_rows.all = true;
        m_rows.own.clear();
        m_rows.stale = false;
        return;
    }
    m_rows.all = false;
    size_t lo = 0, hi = m_rows.sorted.size();
    if (m_def.rangeActive) {
        lo = rangeBound(0, hi, m_def.rangeStart, false);
        // The end is sought from lo on, so the range cannot come out with its end before its
        // start.
        hi = rangeBound(lo, hi, m_def.rangeEnd, true);
    }
    if (m_def.filtered && m_def.filterCompiled && !m_rows.keys.empty()) {
        // leading index columns the filter pins to one value narrow the scan
        std::vector<std::pair<int, Value>> eq = m_def.filterExpr.requiredEqualities();
        std::vector<Value> key;
        // Stops at the first key without a pinned value, because only a leading run of keys lies
        // together in the order: under "A;B;C" with A = 1 and C = 3 required, the key is {1}. The
        // filter still tests C on each row left.
        for (const KeyPart &k : m_rows.keys) {
            auto it = std::find_if(eq.begin(), eq.end(), [&](const auto &p) { return p.first == k.column; });
            if (it == eq.end())
                break;
            key.push_back(it->second);
        }
        if (!key.empty()) {
            size_t a = m_rows.sorted.partitionPoint(lo, hi, [&](RowId r) { return compareToRangeKey(r, key) < 0; });
            size_t b = m_rows.sorted.partitionPoint(a, hi, [&](RowId r) { return compareToRangeKey(r, key) <= 0; });
            lo = a;
            hi = b;
        }
    }
    std::vector<RowId> rows;
    if (!m_def.filtered) {
        rows = m_rows.sorted.slice(lo, hi);
    } else if (!filterByPrefix(lo, hi, rows)) {
        m_rows.sorted.forEach(lo, hi, [&](RowId r) {
            if (passesFilter(r))
                rows.push_back(r);
        });
    }
    // Rows are gathered in a local list first, so a handler that throws midway leaves own
    // unchanged for the recovery.
    m_rows.own.assign(std::move(rows));
    m_rows.stale = false;
}

// Narrows the scan to rows whose text starts with a prefix the filter requires. False means
// nothing was gathered and the caller must scan; true means the answer is complete, even when
// empty. Rows are still put through passesFilter, as the filter may ask for more than the prefix.
bool DataSet::filterByPrefix(size_t lo, size_t hi, std::vector<RowId> &rows)
{
    if (!m_def.filterCompiled || lo >= hi)
        return false;
    for (const auto &required : m_def.filterExpr.requiredPrefixes()) {
        // named, not bound: lambdas below capture them
        const int column = required.first;
        const std::string &prefix = required.second;
        // an index a sort made or keeps; a filter alone does not make one (a
        // scan costs a small part of the sort that makes it)
        const OrderedIndex *index = m_table->orderedIndex(column, false);
        if (!index || !index->usable() || !isWholeUtf8(prefix))
            continue;
        // Negative below the prefix, zero within its stretch, positive above; a null counts as
        // below.
        auto against = [&](RowId r) {
            const InPlaceValue v = m_table->value(r, column);
            return v.isNull() ? -1 : comparePrimaryPrefix(v.storedBytes(), v.textForm(), prefix);
        };
        if (!m_rows.keys.empty() && m_rows.keys[0].column == column) {
            // the view's own order holds the stretch: any part of it is in
            // the column's order (pinned keys and ranges narrow, never reorder)
            const bool desc = m_rows.keys[0].desc;
            // In a descending order the rows above the prefix come first, hence the reversed
            // tests. The stretch runs from a up to, but not including, b.
            const size_t a =
                m_rows.sorted.partitionPoint(lo, hi, [&](RowId r) { return desc ? against(r) > 0 : against(r) < 0; });
            const size_t b =
                m_rows.sorted.partitionPoint(a, hi, [&](RowId r) { return desc ? against(r) >= 0 : against(r) <= 0; });
            m_rows.sorted.forEach(a, b, [&](RowId r) {
                if (passesFilter(r))
                    rows.push_back(r);
            });
            return true;
        }
        // The index has its own order, so its stretch must be brought into the view's order and
        // cut to [lo, hi).
        const auto [first, last] = index->prefixRange(prefix, [&](uint32_t r) { return m_table->value(r, column); });
        takeIndexStretch(*index, first, last, lo, hi, rows);
        return true;
    }
    return false;
}

// Picks the cheaper way by size: out of 10000 rows, a stretch of 100 is sorted and looked up row
// by row, while one of 500 is marked in a bitmap, as 500 * 32 exceeds 10000. Both ways append rows
// in the view's order.
void DataSet::takeIndexStretch(const OrderedIndex &index, size_t first, size_t last, size_t lo, size_t hi,
                               std::vector<RowId> &rows)
{
    if ((last - first) * 32 < hi - lo) {
        // few: put in the view's order, each kept only inside [lo, hi)
        std::vector<RowId> picked = index.rows().slice(first, last);
        if (m_rows.keys.empty())
            std::sort(picked.begin(), picked.end());
        else
            std::sort(picked.begin(), picked.end(), [&](RowId x, RowId y) { return lessRow(x, y); });
        for (RowId r : picked) {
            const size_t at = sortedLowerBound(r);
            if (at >= lo && at < hi && passesFilter(r))
                rows.push_back(r);
        }
        return;
    }
    // many: marked, then read in the view's order
    std::vector<uint64_t> marks(m_table->rowSlots() / 64 + 1, 0);
    // One bit per row slot: row 70 is bit 6 of word 1. The extra word allotted above covers a slot
    // count that does not divide by 64.
    index.rows().forEach(first, last, [&](RowId r) { marks[r / 64] |= uint64_t(1) << (r % 64); });
    m_rows.sorted.forEach(lo, hi, [&](RowId r) {
        if ((marks[r / 64] >> (r % 64) & 1) && passesFilter(r))
            rows.push_back(r);
    });
}

// Gives the place where row stands or would be inserted. It reads the row's values as the table
// has them now, so a row whose keys have changed is sought at its new place; oldPlaceIn finds the
// former one.
size_t DataSet::lowerBoundIn(const RowList &list, RowId row) const
{
    if (m_rows.keys.empty())
        return list.partitionPoint(0, list.size(), [&](RowId r) { return r < row; });
    const RowList::LeadKey key = leadTag() ? leadKeyOf(row) : RowList::LeadKey {};
    return list.partitionPoint(
        0, list.size(), [&](RowId r) { return lessRow(r, row); },
        [&](size_t b) { return blockFirstBefore(list, b, row, key); });
}

size_t DataSet::sortedLowerBound(RowId row) const
{
    return lowerBoundIn(m_rows.sorted, row);
}

size_t DataSet::viewLowerBound(RowId row) const
{
    return lowerBoundIn(view(), row);
}

// Offers findInBlock a place to start from, or 0 when numbers cannot help. In a block of 100 rows
// starting at key 1000, with the next starting at 1200, key 1050 gives a share of 0.25 and place
// 25. Descending keys work too, as both differences change sign.
size_t DataSet::guessInBlock(const RowList &list, size_t b, RowList::LeadKey key) const
{
    // numbers spread evenly between two block starts (ids, dates) put a row
    // where its key lies between theirs
    // (the last block ends at the list's last row, often the one just added)
    using K = RowList::LeadKey;
    if (key.cls != K::Number)
        return 0;
    auto keyOf = [this](RowId r) { return leadKeyOf(r); };
    const bool last = b + 1 >= list.blockCount();
    const K from = list.blockKey(b, leadTag(), keyOf);
    const K to = last ? leadKeyOf(list[list.size() - 1]) : list.blockKey(b + 1, leadTag(), keyOf);
    if (from.cls != K::Number || to.cls != K::Number || from.value == to.value)
        return 0;
    // Converted before subtracting, so far apart keys cannot overflow; equal ends were ruled out
    // above, which keeps the divisor from being zero.
    const double share = (double(key.value) - double(from.value)) / (double(to.value) - double(from.value));
    const double span = double(list.blockSize(b) - (last ? 1 : 0));
    return share <= 0 ? 0 : size_t(std::min(share, 1.0) * span);
}

// Returns -1 for a row that is deleted or not shown, so callers can use it as a test of
// visibility.
int DataSet::positionOf(RowId row) const
{
    if (!m_table || !m_table->rowAlive(row))
        return -1;
    const RowList &list = view();
    size_t p;
    if (m_rows.keys.empty()) {
        p = list.findOrdered(row, [](RowId a, RowId b) { return a < b; });
    } else if (!list.empty()) {
        const RowList::LeadKey key = leadTag() ? leadKeyOf(row) : RowList::LeadKey {};
        // blockFirstBefore is strict, so without the equality test a block beginning with this
        // very row would count as starting after it, and the search would look in the wrong block.
        const size_t b = list.orderedBlock(
            [&](size_t blk) { return list.blockFirst(blk) == row || blockFirstBefore(list, blk, row, key); });
        p = list.findInBlock(b, row, guessInBlock(list, b, key));
    } else {
        p = list.size();
    }
    return p < list.size() ? int(p) : -1;
}

// Finds where a row stood before its values changed. Its current values no longer fit its place in
// the list, so the saved keys are compared instead, with the row id breaking ties.
size_t DataSet::oldPlaceIn(const RowList &list, RowId row, const std::vector<Value> &oldKeys) const
{
    // every other row stands by its keys; the row itself, read with its new
    // values, is taken as the place sought
    return list.partitionPoint(0, list.size(), [&](RowId r) {
        if (r == row)
            return false;
        const int c = compareToRangeKey(r, oldKeys);
        return c < 0 || (c == 0 && r < row);
    });
}

// Takes the row out of both lists and returns the place it had in the view, or -1 if it was not
// shown. Without oldKeys the row's present values must still match its place for the quick search
// to hit.
int DataSet::removeFromView(RowId row, const std::vector<Value> *oldKeys)
{
    size_t s = oldKeys ? oldPlaceIn(m_rows.sorted, row, *oldKeys) : sortedLowerBound(row);
    // The ordered search missed, so the list is searched for the row itself.
    if (s >= m_rows.sorted.size() || m_rows.sorted[s] != row)
        s = m_rows.sorted.find(row);
    if (s >= m_rows.sorted.size())
        return -1; // not a row of this view
    m_rows.sorted.erase(s);
    ++m_rows.version;
    int oldCurrent = m_cursor.pos;
    size_t v;
    if (m_rows.all) {
        v = s;
    } else {
        v = oldKeys ? oldPlaceIn(m_rows.own, row, *oldKeys) : viewLowerBound(row);
        if (v >= m_rows.own.size() || m_rows.own[v] != row)
            v = m_rows.own.find(row);
        // The row was hidden by range or filter: sorted has lost it, but nothing visible moved, so
        // the cursor stays.
        if (v >= m_rows.own.size())
            return -1;
        m_rows.own.erase(v);
    }
    // Keeps the cursor on its record: from 5, removing place 2 gives 4. Removing place 5 itself
    // leaves the number, which now means the following row, and the clamp below handles the end of
    // the list.
    if (int(v) < oldCurrent)
        --m_cursor.pos;
    if (m_cursor.pos >= int(view().size()))
        m_cursor.pos = int(view().size()) - 1;
    // the record being inserted keeps its place among the others
    if (m_state == DataSetState::Insert && !m_edit.appending && int(v) < m_edit.insertPos)
        --m_edit.insertPos;
    return int(v);
}

// Returns the row's place in the view, or -1 if it does not show. It goes into sorted even when
// hidden, because later rebuilds choose their rows from there. The row must not be in the lists
// already.
int DataSet::insertIntoView(RowId row)
{
    const size_t s = sortedLowerBound(row);
    m_rows.sorted.insert(s, row);
    ++m_rows.version;
    size_t v = s;
    if (m_rows.stale)
        return -1; // rebuilt whole by the caller
    if (!m_rows.all) {
        if (!inRange(row) || !passesFilter(row))
            return -1;
        v = viewLowerBound(row);
        m_rows.own.insert(v, row);
    }
    // The first row to show becomes the current one. Otherwise a row landing at or before the
    // cursor pushes it on, so it keeps its record: at 3, an insertion at place 3 gives 4.
    if (m_cursor.pos < 0)
        m_cursor.pos = 0;
    else if (int(v) <= m_cursor.pos && !(view().size() == 1))
        ++m_cursor.pos;
    if (m_state == DataSetState::Insert && !m_edit.appending && int(v) <= m_edit.insertPos)
        ++m_edit.insertPos;
    return int(v);
}

// On success the cursor and the notification are left to the caller. On failure the view is
// recovered with current and fallbackPos, listeners are told, and the original error goes on.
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
    // The row is remembered along with its index, since after the sort the same index may hold
    // another record.
    RowId cur = currentRow();
    int pos = m_cursor.pos;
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
    if (!active() || m_def.rangeActive) {
        resync();
        return;
    }
    // Maps a place in the old order to the place its row has now: if the row shown first has moved
    // to fifth, placeNow(0) gives 4. Places outside the old view, and rows no longer shown, give
    // -1. The object dies with this call, so listeners must ask during the notification.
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

// Applies range and filter again over the existing sort order. If the current row drops out, the
// cursor keeps its index as far as the view reaches. No scroll events run.
void DataSet::refilter()
{
    if (!active())
        return;
    RowId cur = currentRow();
    int pos = m_cursor.pos;
    rebuildViewOrRecover(cur, pos);
    restorePosition(cur, pos);
    m_cursor.eof = m_cursor.bof = view().empty();
    invalidateCaches();
    notify(DataEvent::DataSetChanged);
}

// ---------------------------------------------------------------- order, filter, range

void DataSet::setIndexFieldNames(std::string names)
{
    if (names == m_def.indexFieldNames && m_def.indexName.empty())
        return;
    applyOrder(std::move(names), std::string());
}

// Changes the order, or keeps the old one if the new cannot be resolved. On a closed dataset the
// names are merely stored. An open one settles its pending record before the keys change.
void DataSet::applyOrder(std::string names, std::string index)
{
    std::string oldNames = std::move(m_def.indexFieldNames), oldIndex = std::move(m_def.indexName);
    m_def.indexFieldNames = std::move(names);
    m_def.indexName = std::move(index);
    if (!active())
        return;
    checkBrowseMode();
    const std::vector<KeyPart> oldParts = m_rows.keys;
    try {
        buildKeyParts();
    } catch (...) {
        // an unknown field leaves the old order in force
        m_def.indexFieldNames = std::move(oldNames);
        m_def.indexName = std::move(oldIndex);
        // The failed attempt had already cleared the keys, so they are made again from the
        // restored names.
        buildKeyParts();
        throw;
    }
    // the same keys under another name: every row would stay where it is,
    // so views and grids are spared the rebuild
    if (m_rows.keys == oldParts)
        return;
    reorder();
    if (m_def.masterSource && !m_def.masterFields.empty()) {
        // Without this, masterChanged would find the same key values in force and return early,
        // though they now apply to different columns.
        m_def.rangeActive = false; // the link's key now belongs to other columns
        masterChanged();
    }
}

void DataSet::addIndexDef(IndexDef def)
{
    // A definition with the same name is replaced, so a name finds one definition.
    deleteIndexDef(def.name);
    m_def.indexDefs.push_back(std::move(def));
}

void DataSet::deleteIndexDef(std::string_view name)
{
    m_def.indexDefs.erase(std::remove_if(m_def.indexDefs.begin(), m_def.indexDefs.end(),
                                         [&](const IndexDef &d) { return equalNames(d.name, name); }),
                          m_def.indexDefs.end());
}

void DataSet::setIndexName(std::string name)
{
    // Field names and an index name exclude each other: choosing an index drops the names, while
    // an empty index name keeps those that are set.
    std::string names = name.empty() ? m_def.indexFieldNames : std::string();
    applyOrder(std::move(names), std::move(name));
}

void DataSet::setFilterText(std::string text)
{
    std::string old = m_def.filterText;
    m_def.filterText = std::move(text);
    if (!active())
        return;
    if (m_def.filtered) {
        checkBrowseMode();
        try {
            compileFilter();
        } catch (...) {
            m_def.filterText = old;
            // Compiling the bad text threw away the old expression, so the old text is compiled
            // again before the error goes on.
            compileFilter();
            throw;
        }
        refilter();
    } else {
        // With filtering off nothing is compiled; setFiltered does it when switched on.
        m_def.filterCompiled = false;
    }
}

void DataSet::setFiltered(bool on)
{
    if (m_def.filtered == on)
        return;
    if (!active()) {
        m_def.filtered = on;
        return;
    }
    checkBrowseMode();
    if (on)
        compileFilter(); // a bad text fails here and leaves filtering off
    m_def.filtered = on;
    refilter();
}

// Shows the rows from start to end, both included. The values belong to the order's leading keys
// and may be fewer: under "A;B", start {3} and end {3} show every row with A = 3. Too many values
// throw before the range is touched.
void DataSet::setRange(std::vector<Value> start, std::vector<Value> end)
{
    ensureBrowse();
    if (start.size() > m_rows.keys.size() || end.size() > m_rows.keys.size())
        throw DataSetError("Диапазон задан по большему числу полей, чем в индексе");
    m_def.rangeStart = std::move(start);
    m_def.rangeEnd = std::move(end);
    m_def.rangeActive = true;
    refilter();
    // refilter tried to stay on the current row, but a new range begins at its first row.
    m_cursor.pos = view().empty() ? -1 : 0;
    m_cursor.bof = true;
    m_cursor.eof = view().empty();
}

void DataSet::cancelRange()
{
    if (!m_def.rangeActive)
        return;
    m_def.rangeActive = false;
    if (active()) {
        checkBrowseMode();
        refilter();
    }
}

// ---------------------------------------------------------------- master link

void DataSet::setMasterSource(DataSource *source)
{
    // Setting the same source again does not register a second listener or rebuild the view.
    if (m_def.masterSource.get() == source)
        return;
    m_def.masterSource.reset();
    if (source) {
        // a master source destroyed first leaves this view as it is, unlinked
        m_def.masterSource.reset(source, DataSource::Listener([this](DataEvent e, Field *f) {
                                     if (e == DataEvent::UpdateRecord)
                                         return;
                                     // A changed master field matters here only if it is one of
                                     // the link's fields; other edits in the master leave these
                                     // rows alone. Events without a field go on to masterChanged,
                                     // which checks the key itself.
                                     if (e == DataEvent::RecordChanged && f && m_def.masterSource
                                         && m_def.masterSource->dataSet()) {
                                         bool isLink = false;
                                         for (const std::string &n : splitNames(m_def.masterFields))
                                             isLink = isLink || equalNames(n, f->fieldName());
                                         if (!isLink)
                                             return;
                                     }
                                     masterChanged();
                                 }));
        masterChanged();
    } else if (m_def.rangeActive) {
        cancelRange();
    }
}

// Clearing the names of an open dataset lifts the range in force; other names build the link's key
// anew.
void DataSet::setMasterFields(std::string names)
{
    m_def.masterFields = std::move(names);
    if (m_def.masterFields.empty()) {
        if (m_def.rangeActive && active()) {
            m_def.rangeActive = false;
            refilter();
        }
        return;
    }
    masterChanged();
}

// Shows the rows whose leading keys equal the master's field values, as a range with equal ends.
// With one master field holding 7 the range is {7} to {7} on the order's first key, whatever that
// column is called. A closed dataset on either side leaves everything as it is.
void DataSet::masterChanged()
{
    if (!active() || !m_def.masterSource || m_def.masterFields.empty())
        return;
    DataSet *master = m_def.masterSource->dataSet();
    if (!master || !master->active())
        return;
    std::vector<Field *> mf = master->fieldList(m_def.masterFields);
    std::vector<Value> key;
    key.reserve(mf.size());
    for (Field *f : mf)
        key.push_back(f->value());
    // Each master value needs a key to be compared with, so the order must have at least as many
    // keys as the link has fields.
    if (key.size() > m_rows.keys.size())
        throw DataSetError("Индекс набора данных " + m_name + " не подходит для связи с главным набором");
    // The same values are in force already; returning here also keeps a pending record in this
    // dataset from being posted or cancelled needlessly.
    if (m_def.rangeActive && key.size() == m_def.rangeStart.size() && m_def.rangeStart == key && m_def.rangeEnd == key)
        return;
    checkBrowseMode();
    m_def.rangeStart = key;
    m_def.rangeEnd = key;
    m_def.rangeActive = true;
    // The rows belong to another master record now, so no former row is worth finding again if the
    // rebuild fails.
    rebuildViewOrRecover(kNoRow, 0);
    invalidateCaches();
    m_cursor.pos = view().empty() ? -1 : 0;
    m_cursor.bof = true;
    m_cursor.eof = view().empty();
    notify(DataEvent::DataSetChanged);
    if (afterScroll)
        afterScroll(*this);
}

} // namespace db
