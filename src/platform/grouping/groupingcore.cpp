/*
 * Sorts and groups the rows of a data set into a tree of nodes and presents that tree as a flat
 * list of numbered lines, with summaries per group. Setters mostly just drop the tree and mark it
 * stale; refresh() builds it again, so it has to run before lines or groups are read. Once built,
 * the tree follows the table through an observer, one row at a time. All of this rests on integer
 * keys that sort like the values, on line counts kept in every node, and on running aggregates
 * kept in every node.
 */
#include "groupingcore.h"

#include <platform/db/collation.h>
#include <platform/db/dataset.h>
#include <platform/db/field.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace widgets {

// Sums and averages need numbers, while the smallest and largest value also make sense for dates
// and times. Counting looks at no value, so it is allowed for each type.
bool summaryAllowed(SummaryType type, db::DataType t)
{
    using D = db::DataType;
    const bool number = db::isNumericType(t) || t == D::Bcd || t == D::FmtBcd;
    const bool date = t == D::Date || t == D::Time || t == D::DateTime || t == D::SqlTimeStamp;
    switch (type) {
    case SummaryType::Sum:
    case SummaryType::Average: return number;
    case SummaryType::Min:
    case SummaryType::Max: return number || date;
    case SummaryType::Count:
    case SummaryType::None: return true;
    }
    return false;
}

namespace {

// Doubles as unsigned integers in the same order; 0 is kept for null.
uint64_t orderedBits(double d)
{
    const uint64_t bits = std::bit_cast<uint64_t>(d);
    return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

// Exact inverse of orderedBits: a set top bit marks a number that was positive and is cleared
// again, otherwise all bits are flipped back. It must not be given the null key 0. Changing one of
// the two functions means changing the other, since summaryOf reads minimum and maximum back
// through here.
double fromOrderedBits(uint64_t key)
{
    const uint64_t bits = (key & 0x8000000000000000ull) ? key & ~0x8000000000000000ull : ~key;
    return std::bit_cast<double>(bits);
}

double numberOfValue(const db::Value &v)
{
    using K = db::Value::Kind;
    switch (v.kind()) {
    case K::Date:
    case K::Time:
    case K::DateTime: return v.dateTimeMs();
    default: return v.toDouble();
    }
}

// Decides how a column is keyed: true means the key is computed from the table value on demand,
// false means the column gets a text dictionary and a rank per row.
bool isNumberKind(db::DataType t)
{
    using D = db::DataType;
    return db::isNumericType(t) || t == D::Bcd || t == D::FmtBcd || t == D::Boolean || t == D::Date || t == D::Time
        || t == D::DateTime;
}

// The view points either into the value itself or into scratch, so both must outlive it, and
// scratch must not be reused while the view is in use.
std::string_view textView(const db::Value &v, std::string &scratch)
{
    if (v.isText())
        return v.rawString();
    scratch = v.toText();
    return scratch;
}

} // namespace

// A null matches only another null and is never handed to compare. The layout number must agree
// too, because the same values under another grouping would name different columns.
bool GroupId::operator==(const GroupId &other) const
{
    if (layout != other.layout || path.size() != other.path.size())
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        const db::Value &a = path[i], &b = other.path[i];
        if (a.isNull() != b.isNull() || (!a.isNull() && db::Value::compare(a, b) != 0))
            return false;
    }
    return true;
}

// Keys of one column. Text: a sorted dictionary of the distinct texts and each
// row's rank in it (1-based, 0 for null). Numbers and dates are read from the
// table itself, so nothing per row is kept for them.
struct GroupingCore::KeyColumn {
    int tableColumn = -1;
    bool text = false;
    // Indexed by row id, not by position in the view, so it must cover every row slot of the
    // table; ensureSlots makes it grow along with the table.
    std::vector<uint32_t> rank;
    // Sorted by db::compareText without two entries that compare equal. Entry i has rank i + 1, so
    // inserting in the middle shifts the ranks after it. Entries remain when their last row goes,
    // until the keys are rebuilt.
    std::vector<std::string> dict;
};

class GroupingCore::Observer : public db::TableObserver {
public:
    explicit Observer(GroupingCore &core)
        : m_core(core)
    {
    }
    void rowInserted(db::RowId row) override
    {
        m_core.rowInserted(row);
        tell();
    }
    // The row is taken out while the table still holds its old values, because numeric keys and
    // aggregates are read from there. Nobody is told yet: the row is missing from the tree until
    // rowChanged puts it back, and that call sends the one notification for the edit.
    void rowAboutToChange(db::RowId row) override { m_core.rowRemoved(row, true); }
    void rowChanged(db::RowId row) override
    {
        m_core.rowInserted(row);
        tell();
    }
    void rowAboutToBeDeleted(db::RowId row) override
    {
        m_core.rowRemoved(row);
        tell();
    }
    void tableReset() override
    {
        // built again when the grid next reads it
        m_core.invalidate();
        tell();
    }

private:
    void tell() const
    {
        if (m_core.changed)
            m_core.changed();
    }

    GroupingCore &m_core;
};

GroupingCore::GroupingCore()
    : m_observer(std::make_unique<Observer>(*this))
    , m_root(std::make_unique<Node>())
{
    m_root->open = true;
}

// The table holds a raw pointer to the observer, which must be unregistered before the members are
// destroyed.
GroupingCore::~GroupingCore()
{
    detach();
}

// Filters, summaries, grouping and sorting are all held by column index, so none of them survives
// a new field list. The old table is let go first, while m_table still names it.
void GroupingCore::setDataSet(db::DataSet *dataSet, std::vector<db::Field *> fields)
{
    detach();
    m_ds = dataSet;
    m_fields = std::move(fields);
    const size_t n = m_fields.size();
    m_filters.assign(n, std::nullopt);
    m_keys.clear();
    m_keys.resize(n);
    for (auto &s : m_summaries)
        s.assign(n, SummaryType::None);
    m_grouping.clear();
    m_sort.clear();
    m_rowSort.clear();
    attach();
    layoutChanged();
    dropGroups(false);
}

// The data set may have another table after it was closed and opened, so build() calls this each
// time. The early return keeps the observer from being registered twice with the same table.
// Column numbers are looked up again whenever another table is taken; a missing field gets -1.
void GroupingCore::attach()
{
    std::shared_ptr<db::Table> table = m_ds && m_ds->active() ? m_ds->table() : nullptr;
    if (table == m_table)
        return;
    detach();
    m_table = table;
    if (m_table)
        m_table->addObserver(m_observer.get());
    m_tableColumns.clear();
    for (db::Field *f : m_fields)
        m_tableColumns.push_back(f ? f->column() : -1);
}

void GroupingCore::detach()
{
    if (m_table)
        m_table->removeObserver(m_observer.get());
    m_table.reset();
}

// ---------------------------------------------------------------- layout

void GroupingCore::setGrouping(std::vector<int> columns)
{
    if (columns == m_grouping)
        return;
    m_grouping = std::move(columns);
    layoutChanged();
    dropGroups(false);
}

// Sorting changes the order of groups and rows but not which groups exist, so the open ones are
// remembered and GroupIds stay usable.
void GroupingCore::setSort(std::vector<SortKey> keys)
{
    if (keys == m_sort)
        return;
    m_sort = std::move(keys);
    dropGroups(true);
}

void GroupingCore::setLayout(std::vector<int> grouping, std::vector<SortKey> keys)
{
    if (grouping == m_grouping && keys == m_sort)
        return;
    // Has to be worked out before the moves below overwrite m_grouping. Doing both changes here
    // drops the tree once, and open groups survive when only the sorting differs.
    const bool sameGroups = grouping == m_grouping;
    m_grouping = std::move(grouping);
    m_sort = std::move(keys);
    if (!sameGroups)
        layoutChanged();
    dropGroups(sameGroups);
}

// No value means no filter on the column, while a null value is a filter that lets only nulls
// through. The column index is not checked.
void GroupingCore::setColumnFilter(int column, std::optional<db::Value> value)
{
    m_filters[size_t(column)] = std::move(value);
    dropGroups(true);
}

const std::optional<db::Value> &GroupingCore::columnFilter(int column) const
{
    return m_filters[size_t(column)];
}

void GroupingCore::setShowGroupFooters(bool on)
{
    if (on == m_groupFooters)
        return;
    // A footer adds one line to each open group and changes nothing else, so the tree stays and
    // only its line counts are computed again.
    m_groupFooters = on;
    recountLines(m_root.get());
}

void GroupingCore::setSummary(Place place, int column, SummaryType type)
{
    m_summaries[int(place)][size_t(column)] = type;
    rebuildAggColumns();
}

SummaryType GroupingCore::summary(Place place, int column) const
{
    return m_summaries[int(place)][size_t(column)];
}

// ---------------------------------------------------------------- keys

GroupingCore::KeyColumn *GroupingCore::keyColumn(int column) const
{
    return m_keys[size_t(column)].get();
}

// Reads a key without changing anything. A text key is the rank recorded for the row when it was
// last keyed, whereas a number is read from the table now; a row must therefore leave the tree
// before its table value changes, or the search for it would go to the wrong group.
uint64_t GroupingCore::storedKey(int column, db::RowId row) const
{
    if (const KeyColumn *k = keyColumn(column); k && k->text)
        return k->rank[row];
    const db::Value &v = m_table->value(row, m_tableColumns[size_t(column)]);
    return v.isNull() ? 0 : orderedBits(numberOfValue(v));
}

// Like storedKey, but it takes the row's current text, adds it to the dictionary if it is new, and
// records the rank. Used only when a row goes in; a lookup must not extend the dictionary.
uint64_t GroupingCore::keyOf(int column, db::RowId row)
{
    KeyColumn *k = keyColumn(column);
    if (!k || !k->text)
        return storedKey(column, row);
    const db::Value &v = m_table->value(row, k->tableColumn);
    if (v.isNull()) {
        k->rank[row] = 0;
        return 0;
    }
    std::string scratch;
    const std::string_view text = textView(v, scratch);
    auto it = std::lower_bound(k->dict.begin(), k->dict.end(), text,
                               [](const std::string &a, std::string_view b) { return db::compareText(a, b) < 0; });
    // Ranks start at 1 because 0 is null. With the dictionary apple, pear (1 and 2), the new text
    // fig lands at index 1 and gets rank 2, and pear moves up to 3 below.
    uint32_t rank = uint32_t(it - k->dict.begin()) + 1;
    if (it == k->dict.end() || db::compareText(*it, text) != 0) {
        // a new text: every rank from here on moves up by one, rows and groups alike
        k->dict.insert(it, std::string(text));
        for (uint32_t &r : k->rank)
            if (r >= rank)
                ++r;
        // Group keys on this column hold the same ranks as the rows and have to move with them, or
        // neither children nor rows would be found again. The relative order is unchanged, so
        // nothing needs sorting.
        for (size_t level = 0; level < m_grouping.size(); ++level) {
            if (m_grouping[level] != column)
                continue;
            std::function<void(Node *)> bump = [&](Node *n) {
                if (n->level == int(level)) {
                    if (n->key >= rank)
                        ++n->key;
                    return;
                }
                for (auto &c : n->children)
                    bump(c.get());
            };
            bump(m_root.get());
        }
    }
    k->rank[row] = rank;
    return rank;
}

// The second part tells whether the key stands for this very value. A text missing from the
// dictionary gets the rank of the first text after it, which belongs to another text; find() must
// reject it, but neighbourOf() can use it as a position. Numbers and nulls have their own key in
// any case.
std::pair<uint64_t, bool> GroupingCore::keyOfValue(int column, const db::Value &v) const
{
    if (v.isNull())
        return {0, true};
    const KeyColumn *k = keyColumn(column);
    if (!k || !k->text)
        return {orderedBits(numberOfValue(v)), true};
    std::string scratch;
    const std::string_view text = textView(v, scratch);
    auto it = std::lower_bound(k->dict.begin(), k->dict.end(), text,
                               [](const std::string &a, std::string_view b) { return db::compareText(a, b) < 0; });
    const uint64_t rank = uint64_t(it - k->dict.begin()) + 1;
    return {rank, it != k->dict.end() && db::compareText(*it, text) == 0};
}

void GroupingCore::rebuildKeys(const std::vector<db::RowId> &rows)
{
    // Only grouped and sorted columns need keys. The rest are reset, which frees dictionaries left
    // over from an earlier layout.
    std::vector<bool> needed(m_fields.size(), false);
    for (int c : m_grouping)
        needed[size_t(c)] = true;
    for (const SortKey &s : m_sort)
        needed[size_t(s.column)] = true;
    for (size_t c = 0; c < m_fields.size(); ++c) {
        if (!needed[c] || !m_fields[c] || m_tableColumns[c] < 0) {
            m_keys[c].reset();
            continue;
        }
        auto k = std::make_unique<KeyColumn>();
        k->tableColumn = m_tableColumns[c];
        k->text = !isNumberKind(m_fields[c]->dataType());
        if (k->text)
            rankTexts(*k, rows);
        m_keys[c] = std::move(k);
    }
}

// A text column's keys: distinct texts first, then their order, then each
// row's rank.
void GroupingCore::rankTexts(KeyColumn &k, const std::vector<db::RowId> &rows) const
{
    // Ids are given in order of first sight, and 0 is left for null. Rows pear, apple, null, pear
    // get ids 1, 2, 0, 1; sorting gives the dictionary apple, pear, so rankOfId is 0, 2, 1 and the
    // rows end with ranks 2, 1, 0, 2.
    k.rank.assign(m_table->rowSlots(), 0);
    std::unordered_map<std::string_view, uint32_t> ids;
    std::deque<std::string> scratchTexts; // texts of non-text values; a deque, so views into it stay valid
    std::vector<std::string_view> distinct;
    std::vector<uint32_t> idOfRow(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const db::Value &v = m_table->value(rows[i], k.tableColumn);
        if (v.isNull())
            continue;
        // a text is told apart by the table's own bytes, which stay put;
        // only each distinct one is decoded
        std::string_view t;
        if (v.isText()) {
            t = v.storedBytes();
        } else {
            scratchTexts.push_back(v.toText());
            t = scratchTexts.back();
        }
        auto [it, added] = ids.try_emplace(t, uint32_t(distinct.size()) + 1);
        if (added) {
            if (v.isText() && v.textForm() == db::TextForm::Cp1251) {
                scratchTexts.push_back(std::string(v.rawString()));
                distinct.push_back(scratchTexts.back());
            } else {
                distinct.push_back(t);
            }
        }
        idOfRow[i] = it->second;
    }
    // Sorting the distinct texts rather than the rows keeps the number of collation comparisons
    // low when many rows repeat the same texts.
    std::vector<uint32_t> order(distinct.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return db::compareText(distinct[a], distinct[b]) < 0; });
    std::vector<uint32_t> rankOfId(distinct.size() + 1, 0);
    k.dict.reserve(distinct.size());
    for (uint32_t r = 0; r < order.size(); ++r) {
        // texts that compare equal share one rank
        if (!k.dict.empty() && db::compareText(k.dict.back(), distinct[order[r]]) == 0) {
            rankOfId[order[r] + 1] = uint32_t(k.dict.size());
            continue;
        }
        k.dict.emplace_back(distinct[order[r]]);
        rankOfId[order[r] + 1] = uint32_t(k.dict.size());
    }
    for (size_t i = 0; i < rows.size(); ++i)
        k.rank[rows[i]] = rankOfId[idOfRow[i]];
}

// A grouped column takes its direction from the first sort key that names it, and is ascending
// without one. Children are stored in this direction, so searches among them have to ask here too.
bool GroupingCore::groupDesc(int level) const
{
    const int column = m_grouping[size_t(level)];
    for (const SortKey &s : m_sort)
        if (s.column == column)
            return s.descending;
    return false;
}

// Order of rows inside one group. The row id breaks ties, so two different rows are never equal
// and a binary search can land on one exact row. Nulls have key 0 and come first when ascending,
// last when descending.
bool GroupingCore::lessRow(db::RowId a, db::RowId b) const
{
    for (const SortKey &s : m_rowSort) {
        const uint64_t ka = storedKey(s.column, a), kb = storedKey(s.column, b);
        if (ka != kb)
            return s.descending ? ka > kb : ka < kb;
    }
    return a < b;
}

// ---------------------------------------------------------------- membership

bool GroupingCore::passesOwnFilter(db::RowId row) const
{
    for (size_t c = 0; c < m_filters.size(); ++c) {
        if (!m_filters[c] || m_tableColumns[c] < 0)
            continue;
        const db::Value &v = m_table->value(row, m_tableColumns[c]);
        if (m_filters[c]->isNull() ? !v.isNull() : (v.isNull() || db::Value::compare(v, *m_filters[c]) != 0))
            return false;
    }
    return true;
}

// The per-row arrays are indexed by row id and only grow here. It must run before a row that may
// have been added to the table is looked up in them; new slots start as not shown, not grouped and
// with the null rank.
void GroupingCore::ensureSlots()
{
    const size_t slots = m_table ? m_table->rowSlots() : 0;
    if (m_member.size() < slots) {
        m_member.resize(slots, false);
        m_inView.resize(slots, false);
        for (auto &k : m_keys)
            if (k && k->text)
                k->rank.resize(slots, 0);
    }
}

// ---------------------------------------------------------------- rebuild

void GroupingCore::layoutChanged()
{
    // the values of a path now mean other columns
    ++m_layout;
    m_reopen.clear();
}

void GroupingCore::dropGroups(bool keepOpen)
{
    if (!keepOpen)
        m_reopen.clear();
    else if (!m_dirty)
        m_reopen = openPaths();
    // Goes up wherever nodes are freed, here, in build() and in removeRow(). Inserting a node does
    // not need it, because nodes are held by pointer and stay at their address.
    ++m_nodeGeneration;
    m_root = std::make_unique<Node>();
    m_root->open = true;
    m_member.clear();
    m_inView.clear();
    m_inViewCount = 0;
    m_dropped = {};
    m_dirty = true;
}

void GroupingCore::invalidate()
{
    dropGroups(true);
}

void GroupingCore::refresh()
{
    // Cheap when nothing is stale, so it can be called before each read. The open groups are put
    // back after the build, as their nodes do not exist earlier.
    if (!m_dirty)
        return;
    build();
    if (!m_reopen.empty())
        reopen(m_reopen);
    m_reopen.clear();
}

void GroupingCore::build()
{
    // Cleared first because rebuildAggColumns, called at the end, computes no aggregates while the
    // core counts as stale.
    m_dirty = false;
    attach();
    ++m_nodeGeneration;
    m_root = std::make_unique<Node>();
    m_root->open = true;
    m_member.clear();
    m_inView.clear();
    m_inViewCount = 0;
    // Sort keys on grouped columns only set the direction of the groups. Within a group such a
    // column has one key for all rows, so comparing it again would be wasted work.
    m_rowSort.clear();
    for (const SortKey &s : m_sort)
        if (std::find(m_grouping.begin(), m_grouping.end(), s.column) == m_grouping.end())
            m_rowSort.push_back(s);
    if (!m_table || !m_ds || !m_ds->active()) {
        for (auto &k : m_keys)
            k.reset();
        rebuildAggColumns();
        return;
    }
    ensureSlots();
    std::vector<db::RowId> rows;
    const int n = m_ds->recordCount();
    rows.reserve(size_t(n));
    for (int pos = 0; pos < n; ++pos) {
        const db::RowId r = m_ds->rowAt(pos);
        // m_inView marks each row the data set shows, while m_member marks only those that also
        // pass the column filters and are in the tree. resyncMembership compares against the
        // first.
        m_inView[r] = true;
        if (passesOwnFilter(r))
            rows.push_back(r);
    }
    m_inViewCount = size_t(n);
    // The order is fixed: sorting needs the keys, grouping needs sorted rows, line counts need the
    // finished tree, and the aggregates come last because they are summed from the leaves upwards.
    rebuildKeys(rows);
    sortRows(rows);
    makeGroups(rows);
    std::function<void(Node *)> count = [&](Node *nd) {
        nd->rows = nd->leafRows.size();
        for (auto &c : nd->children) {
            count(c.get());
            nd->rows += c->rows;
        }
    };
    count(m_root.get());
    recountLines(m_root.get());
    rebuildAggColumns();
}

void GroupingCore::sortRows(std::vector<db::RowId> &rows) const
{
    const size_t levels = m_grouping.size();
    std::vector<bool> desc(levels);
    for (size_t l = 0; l < levels; ++l)
        desc[l] = groupDesc(int(l));
    // The packed sort puts the rows in the same order as the comparison below, so which of the two
    // runs makes no visible difference. The slower one takes over when a key is numeric or the
    // ranks need too many bits.
    if (!sortByPackedRanks(rows, desc)) {
        std::sort(rows.begin(), rows.end(), [&](db::RowId a, db::RowId b) {
            for (size_t l = 0; l < levels; ++l) {
                const uint64_t ka = storedKey(m_grouping[l], a), kb = storedKey(m_grouping[l], b);
                if (ka != kb)
                    return desc[l] ? ka > kb : ka < kb;
            }
            return lessRow(a, b);
        });
    }
}

// One walk over the sorted rows makes every group.
void GroupingCore::makeGroups(const std::vector<db::RowId> &rows)
{
    const size_t levels = m_grouping.size();
    std::vector<Node *> path(levels, nullptr);
    std::vector<uint64_t> keys(levels);
    for (db::RowId r : rows) {
        m_member[r] = true;
        size_t first = levels;
        for (size_t l = 0; l < levels; ++l) {
            keys[l] = storedKey(m_grouping[l], r);
            if (first == levels && (!path[l] || path[l]->key != keys[l]))
                first = l;
        }
        for (size_t l = first; l < levels; ++l) {
            Node *parent = l == 0 ? m_root.get() : path[l - 1];
            auto node = std::make_unique<Node>();
            node->parent = parent;
            node->level = int(l);
            node->key = keys[l];
            // The group shows the value of its first row; other rows may hold a different text
            // that compares equal.
            node->value = m_table->value(r, m_tableColumns[size_t(m_grouping[l])]);
            path[l] = node.get();
            parent->children.push_back(std::move(node));
        }
        Node *leaf = levels ? path[levels - 1] : m_root.get();
        leaf->leafRows.push_back(r);
    }
}

bool GroupingCore::sortByPackedRanks(std::vector<db::RowId> &rows, const std::vector<bool> &groupDescending) const
{
    // When every key is a text rank and all of them fit in 64 bits, each row's
    // keys become one number and the rows sort as plain pairs, with no look-ups
    // while sorting.
    struct Part {
        const KeyColumn *key;
        bool desc;
        unsigned bits;
    };
    std::vector<Part> parts;
    unsigned total = 0;
    auto add = [&](int column, bool desc) {
        const KeyColumn *k = keyColumn(column);
        if (!k || !k->text)
            return false;
        // Ranks run from 0 to the dictionary size, and the extra one leaves the mask above the
        // highest rank. Three texts need bit_width(4), which is 3 bits, so the mask is 7.
        const unsigned bits = unsigned(std::bit_width(k->dict.size() + 1));
        parts.push_back({k, desc, bits});
        total += bits;
        return total <= 64;
    };
    for (size_t l = 0; l < m_grouping.size(); ++l)
        if (!add(m_grouping[l], groupDescending[l]))
            return false;
    for (const SortKey &s : m_rowSort)
        if (!add(s.column, s.descending))
            return false;
    // With no keys at all the caller's comparison sort orders the rows by id alone.
    if (parts.empty())
        return false;
    std::vector<std::pair<uint64_t, db::RowId>> keyed(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        uint64_t packed = 0;
        for (const Part &p : parts) {
            const uint64_t mask = (uint64_t(1) << p.bits) - 1;
            const uint64_t rank = p.key->rank[rows[i]];
            // Earlier keys end up in the higher bits and so weigh more; subtracting from the mask
            // reverses a descending key. Rank 2 of three texts ascending, then rank 1 of one text
            // descending in 2 bits, gives (2 << 2) | (3 - 1) = 10. A null, rank 0, becomes the
            // largest value when descending.
            packed = (packed << p.bits) | (p.desc ? mask - rank : rank);
        }
        keyed[i] = {packed, rows[i]};
    }
    // Equal keys fall back to the row id in the second half of the pair, just as in lessRow.
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = keyed[i].second;
    return true;
}

// Brings the tree in line with the rows the data set now shows, by comparing them with m_inView
// and moving just the differences.
void GroupingCore::resyncMembership()
{
    if (m_dirty)
        return; // the next build reads every row
    if (!m_table || !m_ds || !m_ds->active() || m_table != m_ds->table()) {
        dropGroups(true);
        return;
    }
    ensureSlots();
    std::vector<bool> now(m_table->rowSlots(), false);
    const int n = m_ds->recordCount();
    for (int pos = 0; pos < n; ++pos)
        now[m_ds->rowAt(pos)] = true;
    std::vector<db::RowId> gone, came;
    for (db::RowId r = 0; r < now.size(); ++r) {
        if (now[r] && !m_inView[r])
            came.push_back(r);
        else if (!now[r] && m_inView[r])
            gone.push_back(r);
    }
    if (gone.empty() && came.empty())
        return;
    // Single moves cost a search and an insertion each, so a large difference is left to a full
    // build. With 800 rows shown the limit is 100 + 64 = 164 changes.
    if (gone.size() + came.size() > size_t(n) / 8 + 64) {
        dropGroups(true); // built again when next read
        return;
    }
    for (db::RowId r : gone) {
        removeRow(r);
        m_inView[r] = false;
        --m_inViewCount;
    }
    for (db::RowId r : came) {
        m_inView[r] = true;
        ++m_inViewCount;
        if (passesOwnFilter(r))
            insertRow(r);
    }
}

// ---------------------------------------------------------------- single rows

void GroupingCore::rowInserted(db::RowId row)
{
    // a stale core reads every row when it is built
    if (!m_dirty && m_table && m_ds && m_ds->active()) {
        ensureSlots();
        const bool visible = m_ds->positionOf(row) >= 0;
        if (visible != bool(m_inView[row])) {
            m_inView[row] = visible;
            // Adding size_t(-1) wraps around and so takes one away.
            m_inViewCount += visible ? 1 : size_t(-1);
        }
        if (visible && !m_member[row] && passesOwnFilter(row))
            insertRow(row);
    }
    m_dropped = {};
}

void GroupingCore::rowRemoved(db::RowId row, bool comesBack)
{
    // Must be set before removeRow, which notes here the open groups that vanish with the row.
    // With kNoRow nothing is noted, since a deleted row will not come back to them.
    m_dropped = {comesBack ? row : db::kNoRow, {}};
    if (m_dirty)
        return;
    if (!m_table || row >= m_member.size())
        return;
    removeRow(row);
    if (m_inView[row]) {
        m_inView[row] = false;
        --m_inViewCount;
    }
}

// First child that does not come before the key in display order. The comparison follows the group
// direction because children are stored as shown, descending ones from the largest key down.
size_t GroupingCore::lowerChild(const Node *parent, uint64_t key) const
{
    const bool desc = groupDesc(parent->level + 1);
    const auto &ch = parent->children;
    return size_t(
        std::lower_bound(ch.begin(), ch.end(), key,
                         [desc](const std::unique_ptr<Node> &n, uint64_t k) { return desc ? n->key > k : n->key < k; })
        - ch.begin());
}

const GroupingCore::Node *GroupingCore::findChild(const Node *parent, uint64_t key) const
{
    const size_t i = lowerChild(parent, key);
    return i < parent->children.size() && parent->children[i]->key == key ? parent->children[i].get() : nullptr;
}

GroupingCore::Node *GroupingCore::childFor(Node *parent, db::RowId row, bool create)
{
    const int level = parent->level + 1;
    const int column = m_grouping[size_t(level)];
    // Only an insertion may add a text to the dictionary; a lookup uses the rank the row already
    // has, even if that differs from its present text.
    const uint64_t key = create ? keyOf(column, row) : storedKey(column, row);
    auto &ch = parent->children;
    const size_t at = lowerChild(parent, key);
    if (at < ch.size() && ch[at]->key == key)
        return ch[at].get();
    if (!create)
        return nullptr;
    const auto it = ch.begin() + std::ptrdiff_t(at);
    auto node = std::make_unique<Node>();
    node->parent = parent;
    node->level = level;
    node->key = key;
    node->value = m_table->value(row, m_tableColumns[size_t(column)]);
    node->aggs.assign(m_aggColumns.size(), Node::Agg {});
    // Comes after parent, level and value are set, because the path of the new node is read from
    // them. The line count in turn depends on whether the node is open.
    node->open = reopensDropped(row, node.get());
    node->lines = ownLines(node.get());
    Node *raw = node.get();
    ch.insert(it, std::move(node));
    // addLines stops at a closed node and otherwise resets only the offsets of the nodes above it,
    // so the parent's own child offsets have to be reset here.
    parent->prefixValid = false;
    addLines(parent, (long long)raw->lines);
    return raw;
}

void GroupingCore::insertRow(db::RowId row)
{
    // the keys of every key column are computed now, so later removals find the row
    for (size_t c = 0; c < m_keys.size(); ++c)
        if (m_keys[c] && m_keys[c]->text)
            keyOf(int(c), row);
    Node *n = m_root.get();
    while (!isLeaf(n))
        n = childFor(n, row, true);
    auto it = std::lower_bound(n->leafRows.begin(), n->leafRows.end(), row,
                               [this](db::RowId a, db::RowId b) { return lessRow(a, b); });
    n->leafRows.insert(it, row);
    m_member[row] = true;
    // Every ancestor carries row count and aggregates of its whole subtree, so all of them up to
    // the root take the row in.
    for (Node *p = n; p; p = p->parent) {
        ++p->rows;
        aggAdd(p, row);
    }
    addLines(n, 1);
}

// The table must still hold the values the row was grouped by: numeric keys and the amounts
// subtracted from the aggregates are read from it. A row that is not in the tree is left alone.
void GroupingCore::removeRow(db::RowId row)
{
    if (!m_member[row])
        return;
    std::vector<Node *> path {m_root.get()};
    while (!isLeaf(path.back())) {
        Node *c = childFor(path.back(), row, false);
        if (!c)
            return; // cannot happen: the row's keys are those it was grouped by
        path.push_back(c);
    }
    Node *leaf = path.back();
    auto it = std::lower_bound(leaf->leafRows.begin(), leaf->leafRows.end(), row,
                               [this](db::RowId a, db::RowId b) { return lessRow(a, b); });
    // If the binary search misses the row, the leaf is searched from the start.
    if (it == leaf->leafRows.end() || *it != row)
        it = std::find(leaf->leafRows.begin(), leaf->leafRows.end(), row);
    if (it == leaf->leafRows.end())
        return;
    leaf->leafRows.erase(it);
    m_member[row] = false;
    for (Node *p = leaf; p; p = p->parent) {
        --p->rows;
        aggRemove(p, row);
    }
    addLines(leaf, -1);
    // groups left empty go away
    for (size_t i = path.size() - 1; i > 0; --i) {
        Node *n = path[i];
        if (n->rows > 0)
            break;
        Node *parent = path[i - 1];
        addLines(parent, -(long long)(n->lines));
        // The path is read from the node and its parents, so it has to be taken before the node is
        // erased.
        if (n->open && m_dropped.row == row)
            m_dropped.open.push_back(pathOf(n));
        auto &ch = parent->children;
        ch.erase(std::find_if(ch.begin(), ch.end(), [n](const auto &p) { return p.get() == n; }));
        parent->prefixValid = false;
        ++m_nodeGeneration;
    }
}

// ---------------------------------------------------------------- lines

size_t GroupingCore::contentLines(const Node *n) const
{
    if (isLeaf(n))
        return n->leafRows.size();
    size_t sum = 0;
    for (const auto &c : n->children)
        sum += c->lines;
    return sum;
}

// The root has no header or footer, only content. A closed group is one line whatever it contains;
// an open one with 2 rows and a footer has 4.
size_t GroupingCore::ownLines(const Node *n) const
{
    if (n->level < 0)
        return contentLines(n);
    if (!n->open)
        return 1;
    return 1 + contentLines(n) + (m_groupFooters ? 1 : 0);
}

void GroupingCore::addLines(Node *n, long long delta)
{
    // n's content changed by delta lines; every open ancestor shows the change
    for (Node *p = n; p && p->open; p = p->parent) {
        p->lines = size_t((long long)(p->lines) + delta);
        if (p->parent)
            p->parent->prefixValid = false;
    }
}

// Children are counted before their parent, whose count is summed from theirs. Used after changes
// that touch many nodes, where passing on single differences would not do.
void GroupingCore::recountLines(Node *n)
{
    for (auto &c : n->children)
        recountLines(c.get());
    n->lines = ownLines(n);
    n->prefixValid = false;
}

// For each child, the number of lines before it: children of 3, 1 and 4 lines give 0, 3, 4.
// Computed when first needed and kept until prefixValid is cleared, so whoever changes a child's
// line count must clear it in the parent.
const std::vector<size_t> &GroupingCore::prefixOf(const Node *n) const
{
    if (!n->prefixValid) {
        n->prefix.resize(n->children.size());
        size_t sum = 0;
        for (size_t i = 0; i < n->children.size(); ++i) {
            n->prefix[i] = sum;
            sum += n->children[i]->lines;
        }
        n->prefixValid = true;
    }
    return n->prefix;
}

// Walks down from the node, turning the index into one relative to the next child at each level.
// The index must be below the node's line count; it is not checked.
GroupingCore::Line GroupingCore::lineIn(const Node *n, size_t index) const
{
    for (;;) {
        if (n->level >= 0) {
            if (index == 0)
                return {LineKind::Group, n->level, refOf(n), db::kNoRow};
            --index;
        }
        // What remains after taking off header and footer. In a group of 2 rows with a footer,
        // index 0 is the header; index 3 becomes 2 after the decrement, which is not below the
        // content of 2 and so is the footer.
        const size_t content = n->lines - (n->level >= 0 ? 1 + (m_groupFooters ? 1 : 0) : 0);
        if (n->level >= 0 && index >= content)
            return {LineKind::GroupFooter, n->level, refOf(n), db::kNoRow};
        if (isLeaf(n))
            return {LineKind::Data, int(m_grouping.size()), refOf(n), n->leafRows[index]};
        const auto &prefix = prefixOf(n);
        // Picks the last child that starts at or before the index. With offsets 0, 3, 4 and index
        // 3, upper_bound stops at the third entry, so i is 1 and the index within that child is 0,
        // its header. Each child has at least one line, so no two offsets are equal.
        const size_t i = size_t(std::upper_bound(prefix.begin(), prefix.end(), index) - prefix.begin()) - 1;
        index -= prefix[i];
        n = n->children[i].get();
    }
}

GroupingCore::Line GroupingCore::line(size_t index) const
{
    return lineIn(m_root.get(), index);
}

void GroupingCore::forEachLine(size_t from, size_t count, const std::function<void(size_t, const Line &)> &f) const
{
    // The range is cut off at the last line, so a caller may ask for more lines than there are.
    const size_t end = std::min(lineCount(), from + count);
    for (size_t i = from; i < end; ++i)
        f(i, line(i));
}

// The reverse of lineIn: climbs to the root and adds up the lines before the node at each level,
// plus one for each parent's header. The result is -1 when a closed ancestor hides the node; the
// root itself gives 0.
long long GroupingCore::lineOfNode(const Node *node) const
{
    if (!node)
        return -1;
    long long pos = 0;
    for (const Node *n = node; n && n->parent; n = n->parent) {
        const Node *p = n->parent;
        if (!p->open)
            return -1;
        const auto &prefix = prefixOf(p);
        size_t i = 0;
        while (p->children[i].get() != n)
            ++i;
        pos += (long long)prefix[i] + (p->level >= 0 ? 1 : 0);
    }
    return pos;
}

// Finds the leaf by the row's stored keys, then the row by binary search. A row inside a closed
// group, at whichever level, has no line and gives -1.
long long GroupingCore::lineOfRow(db::RowId row) const
{
    if (!contains(row))
        return -1;
    const Node *n = m_root.get();
    while (!isLeaf(n)) {
        const int column = m_grouping[size_t(n->level) + 1];
        n = findChild(n, storedKey(column, row));
        if (!n || !n->open)
            return -1;
    }
    auto it = std::lower_bound(n->leafRows.begin(), n->leafRows.end(), row,
                               [this](db::RowId a, db::RowId b) { return lessRow(a, b); });
    if (it == n->leafRows.end() || *it != row)
        return -1;
    long long base = lineOfNode(n);
    if (base < 0)
        return -1;
    return base + (n->level >= 0 ? 1 : 0) + (it - n->leafRows.begin());
}

// Follows the tree and not the lines, so rows of closed groups are included; computeExtremes
// depends on that.
void GroupingCore::forEachRowIn(const Node *node, const std::function<void(db::RowId)> &f) const
{
    if (isLeaf(node)) {
        for (db::RowId r : node->leafRows)
            f(r);
        return;
    }
    for (const auto &c : node->children)
        forEachRowIn(c.get(), f);
}

void GroupingCore::forEachRow(const std::function<void(db::RowId)> &f) const
{
    forEachRowIn(m_root.get(), f);
}

// Each group is entered before its content and left after it, also when closed. The root gets
// neither call, so without grouping the visitor sees only rows, with a reference to the root.
// Callbacks that are not set are skipped.
void GroupingCore::visit(const Visitor &visitor) const
{
    std::function<void(const Node *)> walk = [&](const Node *n) {
        const GroupRef ref = refOf(n);
        if (n->level >= 0 && visitor.enter)
            visitor.enter(ref);
        if (isLeaf(n)) {
            if (visitor.row)
                for (db::RowId r : n->leafRows)
                    visitor.row(ref, r);
        } else {
            for (const auto &c : n->children)
                walk(c.get());
        }
        if (n->level >= 0 && visitor.leave)
            visitor.leave(ref);
    };
    walk(m_root.get());
}

// ---------------------------------------------------------------- groups

std::vector<db::Value> GroupingCore::pathOf(const Node *n)
{
    std::vector<db::Value> path;
    for (; n && n->level >= 0; n = n->parent)
        path.push_back(n->value);
    std::reverse(path.begin(), path.end());
    return path;
}

// A row edited leaves its group and comes back: a group it was the last row
// of goes and is made again, open as it was.
bool GroupingCore::reopensDropped(db::RowId row, const Node *made) const
{
    if (m_dropped.row != row || m_dropped.open.empty())
        return false;
    // Compared as GroupIds so that nulls and values that compare equal are treated the same way as
    // everywhere else.
    const GroupId id {m_layout, pathOf(made)};
    return std::any_of(m_dropped.open.begin(), m_dropped.open.end(), [&](const std::vector<db::Value> &path) {
        return GroupId {m_layout, path} == id;
    });
}

// The id consists of values instead of a node reference, so it can name the same group after the
// tree has been built again, as long as the grouping stays the same.
GroupId GroupingCore::idOf(GroupRef group) const
{
    const Node *n = nodeOf(group);
    return n ? GroupId {m_layout, pathOf(n)} : GroupId();
}

// Gives an empty reference for an id from another layout and while the tree is stale, so refresh()
// has to come first. It never builds the tree itself.
GroupingCore::GroupRef GroupingCore::find(const GroupId &id) const
{
    if (id.isNull() || id.layout != m_layout || m_dirty || id.path.size() > m_grouping.size())
        return {};
    const Node *n = m_root.get();
    for (size_t l = 0; l < id.path.size(); ++l) {
        const auto [key, held] = keyOfValue(m_grouping[l], id.path[l]);
        n = held ? findChild(n, key) : nullptr;
        if (!n)
            return {};
    }
    return refOf(n);
}

// Follows the path as far as its groups still exist. Where one is gone, it returns the group now
// standing in its place among the siblings, or the last sibling if none follows; a node without
// children is returned itself.
GroupingCore::GroupRef GroupingCore::neighbourOf(const GroupId &id) const
{
    if (id.isNull() || id.layout != m_layout || m_dirty || id.path.size() > m_grouping.size())
        return {};
    const Node *n = m_root.get();
    for (size_t l = 0; l < id.path.size(); ++l) {
        const std::pair<uint64_t, bool> keyHeld = keyOfValue(m_grouping[l], id.path[l]);
        const uint64_t key = keyHeld.first;
        if (const Node *c = keyHeld.second ? findChild(n, key) : nullptr) {
            n = c;
            continue;
        }
        // gone at this level: n is the nearest group still there
        const auto &ch = n->children;
        if (ch.empty())
            return refOf(n);
        const bool desc = groupDesc(int(l));
        // the groups shown before the gone one; clang 14 cannot capture a structured binding
        const auto &gone = key;
        const auto after = std::partition_point(ch.begin(), ch.end(), [&](const std::unique_ptr<Node> &c) {
            // A missing text carries the rank of the next larger one. With groups apple (1) and
            // pear (2), fig has 2: ascending, the first group not below 2 is pear; descending,
            // pear still counts as shown before it because of >=, and the result is apple.
            return desc ? c->key >= gone : c->key < gone;
        });
        return refOf(after != ch.end() ? after->get() : ch.back().get());
    }
    return refOf(n);
}

std::vector<GroupingCore::GroupRef> GroupingCore::topGroups() const
{
    std::vector<GroupRef> out;
    // Without grouping the root itself holds the rows and there are no groups to list.
    if (m_grouping.empty())
        return out;
    out.reserve(m_root->children.size());
    for (const auto &c : m_root->children)
        out.push_back(refOf(c.get()));
    return out;
}

GroupingCore::GroupRef GroupingCore::parentOf(GroupRef group) const
{
    const Node *n = nodeOf(group);
    return n ? refOf(n->parent) : GroupRef();
}

// The root also has level -1, so this result does not tell it apart from a reference that no
// longer leads to a node.
int GroupingCore::levelOf(GroupRef group) const
{
    const Node *n = nodeOf(group);
    return n ? n->level : -1;
}

int GroupingCore::groupColumnOf(GroupRef group) const
{
    const Node *n = nodeOf(group);
    return n && n->level >= 0 ? m_grouping[size_t(n->level)] : -1;
}

const db::Value &GroupingCore::groupValue(GroupRef group) const
{
    // Returned by reference, so the null value for a missing group must outlive the call.
    static const db::Value none;
    const Node *n = nodeOf(group);
    return n ? n->value : none;
}

size_t GroupingCore::groupRowCount(GroupRef group) const
{
    const Node *n = nodeOf(group);
    return n ? n->rows : 0;
}

bool GroupingCore::isExpanded(GroupRef group) const
{
    const Node *n = nodeOf(group);
    return n && n->open;
}

long long GroupingCore::lineOfGroup(GroupRef group) const
{
    return lineOfNode(nodeOf(group));
}

long long GroupingCore::lineOfGroupFooter(GroupRef group) const
{
    const Node *n = nodeOf(group);
    const long long at = lineOfNode(n);
    if (at < 0 || !n->open)
        return at;
    return at + (long long)n->lines - 1;
}

void GroupingCore::setExpanded(GroupRef group, bool open)
{
    // a group of this core's own tree, reached through the reference
    Node *node = const_cast<Node *>(nodeOf(group));
    if (!node || node->level < 0 || node->open == open)
        return;
    const long long before = (long long)node->lines;
    node->open = open;
    node->lines = ownLines(node);
    // Opening a group of 2 rows with a footer goes from 1 line to 4, so the ancestors get 3 more.
    // The parent's offsets are reset separately, since addLines does nothing if the parent is
    // closed.
    const long long delta = (long long)node->lines - before;
    node->parent->prefixValid = false;
    addLines(node->parent, delta);
}

void GroupingCore::setAllExpanded(bool open)
{
    std::function<void(Node *)> walk = [&](Node *n) {
        if (n->level >= 0)
            n->open = open;
        for (auto &c : n->children)
            walk(c.get());
    };
    walk(m_root.get());
    recountLines(m_root.get());
}

// Closed groups are not entered, so a group left open inside a closed one is not remembered. Each
// open group adds its own full path, parents before children.
std::vector<std::vector<db::Value>> GroupingCore::openPaths() const
{
    std::vector<std::vector<db::Value>> out;
    std::vector<db::Value> path;
    std::function<void(const Node *)> walk = [&](const Node *n) {
        for (const auto &c : n->children) {
            if (!c->open)
                continue;
            path.push_back(c->value);
            out.push_back(path);
            walk(c.get());
            path.pop_back();
        }
    };
    walk(m_root.get());
    return out;
}

// Only the last group of each path is opened; its parents have entries of their own in the list. A
// path whose group no longer exists is skipped. Line counts are corrected once at the end.
void GroupingCore::reopen(const std::vector<std::vector<db::Value>> &paths)
{
    for (const auto &path : paths) {
        Node *n = m_root.get();
        for (const db::Value &v : path) {
            Node *next = nullptr;
            for (auto &c : n->children)
                if (c->value == v) {
                    next = c.get();
                    break;
                }
            n = next;
            if (!n)
                break;
        }
        if (n && n != m_root.get())
            n->open = true;
    }
    recountLines(m_root.get());
}

// ---------------------------------------------------------------- aggregates

int GroupingCore::aggSlot(int column) const
{
    auto it = std::find(m_aggColumns.begin(), m_aggColumns.end(), column);
    return it == m_aggColumns.end() ? -1 : int(it - m_aggColumns.begin());
}

double GroupingCore::numberOf(int column, db::RowId row, bool &isNull) const
{
    const db::Value &v = m_table->value(row, m_tableColumns[size_t(column)]);
    isNull = v.isNull();
    return isNull ? 0 : numberOfValue(v);
}

// A column gets a slot if at least one place wants a sum, average, minimum or maximum of it. A
// count needs none, as it comes from the node's row count.
void GroupingCore::rebuildAggColumns()
{
    const std::vector<int> before = m_aggColumns;
    m_aggColumns.clear();
    for (size_t c = 0; c < m_fields.size(); ++c) {
        bool needed = false;
        for (const auto &s : m_summaries)
            needed = needed || (s[c] != SummaryType::None && s[c] != SummaryType::Count);
        if (needed && m_tableColumns[c] >= 0)
            m_aggColumns.push_back(int(c));
    }
    // the sums kept per group change only with the columns that need them
    if (!m_dirty && (m_aggColumns != before || m_root->aggs.size() != m_aggColumns.size()))
        computeAggs(m_root.get());
}

void GroupingCore::computeAggs(Node *n)
{
    n->aggs.assign(m_aggColumns.size(), Node::Agg {});
    if (m_aggColumns.empty() || !m_table)
        return;
    // Groups are merged from their children's results, so each row's value is read from the table
    // just once, at its leaf.
    for (auto &c : n->children) {
        computeAggs(c.get());
        for (size_t s = 0; s < m_aggColumns.size(); ++s) {
            Node::Agg &a = n->aggs[s];
            const Node::Agg &b = c->aggs[s];
            a.sum += b.sum;
            a.count += b.count;
            if (b.count) {
                a.minKey = std::min(a.minKey, b.minKey);
                a.maxKey = std::max(a.maxKey, b.maxKey);
            }
        }
    }
    for (db::RowId r : n->leafRows)
        aggAdd(n, r);
}

void GroupingCore::aggAdd(Node *n, db::RowId row)
{
    for (size_t s = 0; s < m_aggColumns.size(); ++s) {
        bool isNull = false;
        const double d = numberOf(m_aggColumns[s], row, isNull);
        if (isNull)
            continue;
        Node::Agg &a = n->aggs[s];
        a.sum += d;
        ++a.count;
        const uint64_t k = orderedBits(d);
        a.minKey = std::min(a.minKey, k);
        a.maxKey = std::max(a.maxKey, k);
    }
}

// A sum can be reduced, but a minimum or maximum cannot: when the leaving value equals one of
// them, the next smallest is unknown. It is only flagged here, which spares a scan of the group
// for every removed row.
void GroupingCore::aggRemove(Node *n, db::RowId row)
{
    for (size_t s = 0; s < m_aggColumns.size(); ++s) {
        bool isNull = false;
        const double d = numberOf(m_aggColumns[s], row, isNull);
        if (isNull)
            continue;
        Node::Agg &a = n->aggs[s];
        a.sum -= d;
        --a.count;
        const uint64_t k = orderedBits(d);
        // the extreme left with the row is found again when next asked for
        if (k == a.minKey || k == a.maxKey)
            a.extremesValid = false;
        // With no values left everything returns to the starting state, which also clears rounding
        // remains from the subtractions.
        if (a.count == 0) {
            a.sum = 0;
            a.minKey = ~0ull;
            a.maxKey = 0;
            a.extremesValid = true;
        }
    }
}

// Scans all rows below the node and updates its cached aggregates, although the method is const.
// The starting values are the opposite ends of the key range, so the first value replaces both.
void GroupingCore::computeExtremes(const Node *n, size_t slot) const
{
    Node::Agg &a = n->aggs[slot];
    a.minKey = ~0ull;
    a.maxKey = 0;
    forEachRowIn(n, [&](db::RowId r) {
        bool isNull = false;
        const double d = numberOf(m_aggColumns[slot], r, isNull);
        if (isNull)
            return;
        const uint64_t k = orderedBits(d);
        a.minKey = std::min(a.minKey, k);
        a.maxKey = std::max(a.maxKey, k);
    });
    a.extremesValid = true;
}

db::Value GroupingCore::summaryValue(GroupRef group, int column, SummaryType type) const
{
    return summaryOf(nodeOf(group), column, type);
}

db::Value GroupingCore::totalValue(int column, SummaryType type) const
{
    return summaryOf(m_root.get(), column, type);
}

db::Value GroupingCore::summaryOf(const Node *node, int column, SummaryType type) const
{
    if (!node || type == SummaryType::None)
        return {};
    // Counts the rows, including those where the column is null, and works for columns without an
    // aggregate slot. The average below divides by the non-null values only.
    if (type == SummaryType::Count)
        return db::Value::fromInt(int64_t(node->rows));
    const int slot = aggSlot(column);
    if (slot < 0 || size_t(slot) >= node->aggs.size())
        return {};
    const Node::Agg &a = node->aggs[size_t(slot)];
    // No rows or only nulls give a null result rather than 0, and the average never divides by
    // zero.
    if (a.count == 0)
        return {};
    using D = db::DataType;
    const D t = m_fields[size_t(column)]->dataType();
    auto typed = [t](double d) {
        switch (t) {
        // Rounding down rather than towards zero keeps negative times on the right day: -1 ms
        // gives day -1, not day 0.
        case D::Date: return db::Value::fromDate(int32_t(std::floor(d / db::kMsPerDay)));
        case D::Time: return db::Value::fromTime(int32_t(d));
        case D::DateTime: return db::Value::fromDateTimeMs(d);
        default: return db::isIntegerType(t) ? db::Value::fromInt(std::llround(d)) : db::Value::fromDouble(d);
        }
    };
    switch (type) {
    case SummaryType::Sum: return typed(a.sum);
    case SummaryType::Average: return db::Value::fromDouble(a.sum / double(a.count));
    case SummaryType::Min:
    case SummaryType::Max:
        if (!a.extremesValid)
            computeExtremes(node, size_t(slot));
        return typed(fromOrderedBits(type == SummaryType::Min ? a.minKey : a.maxKey));
    default: return {};
    }
}

// An estimate from the capacities held. Both flag vectors store one bit per row, hence the
// division by 8; memory behind the group values is not included.
size_t GroupingCore::memoryBytes() const
{
    size_t bytes = m_member.capacity() / 8 + m_inView.capacity() / 8;
    for (const auto &k : m_keys) {
        if (!k)
            continue;
        bytes += k->rank.capacity() * sizeof(uint32_t);
        for (const auto &s : k->dict)
            bytes += sizeof(std::string) + s.capacity();
    }
    std::function<void(const Node *)> walk = [&](const Node *n) {
        bytes += sizeof(Node) + n->leafRows.capacity() * sizeof(db::RowId) + n->children.capacity() * sizeof(void *)
            + n->prefix.capacity() * sizeof(size_t) + n->aggs.capacity() * sizeof(Node::Agg);
        for (const auto &c : n->children)
            walk(c.get());
    };
    walk(m_root.get());
    return bytes;
}

} // namespace widgets
