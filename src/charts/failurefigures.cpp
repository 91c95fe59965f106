/*
 * Keeps running counts over the failures a dataset shows and turns them into Pareto bars, trend
 * series per period and reliability rows. Columns, days, quantities and aggregates are read when a
 * figure first asks for them; from then on addRow and removeRow keep them in step as the table and
 * dataset report changes. Rows not shown by the dataset are left out through m_member, and texts
 * are replaced by dense numbers so that aggregates can be indexed by them. A change in a watched
 * reference only sets a flag, and the next figure asked for rebuilds everything before it reads
 * any totals.
 */
#include "failurefigures.h"

#include <data/fields.h>
#include <platform/db/collation.h>
#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/db/value.h>

#include <algorithm>
#include <array>

using namespace data::fields;

namespace charts {

namespace {

// An entry's position must equal the value of its Dimension, because dimensionInfo and m_keys
// index by the enum value. A null key field means the column has no reference key, so keyOf goes
// straight to its text.
constexpr std::array kDimensions = {
    DimensionInfo {Dimension::Naimen, cliFaultek::Naimen.name, cliFaultek::INaimen.name, "Наименование отказа"},
    DimensionInfo {Dimension::ExectNaimen, cliFaultek::ExectNaimen.name, nullptr, "Уточненное наименование отказа"},
    DimensionInfo {Dimension::GroupNaimen, cliFaultek::GroupNaimen.name, cliFaultek::IGroupNaimen.name,
                   "Группа отказов"},
    DimensionInfo {Dimension::BriefCase, cliFaultek::BriefCase.name, nullptr, "Причина отказа"},
    DimensionInfo {Dimension::Reactor, cliFaultek::Reactor.name, cliFaultek::IReactor.name, "Расположение"},
    DimensionInfo {Dimension::System, cliFaultek::System.name, cliFaultek::ISystem.name, "Категория"},
    DimensionInfo {Dimension::Podpis, cliFaultek::Podpis.name, nullptr, "Подпись"},
    DimensionInfo {Dimension::Action, cliFaultek::Action.name, nullptr, "Мероприятия по устранению"},
};
constexpr size_t kDimensionCount = kDimensions.size();

// A real group may carry this same text; the others flag of the bar or series, not the label,
// tells the gathered remainder from it.
const QString kOthers = QStringLiteral("Прочие");

// Hash and equality are both transparent, so the maps can be searched with a string_view without
// building a std::string for each row.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
};
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

QString groupText(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Descending by value, then the texts in Russian alphabetical order.
bool before(int64_t va, const std::string &ta, int64_t vb, const std::string &tb)
{
    // The text decides ties, so groups with equal values don't fall in the arbitrary order in
    // which trend collects its ids from a hash map.
    if (va != vb)
        return va > vb;
    return db::compareText(ta, tb) < 0;
}

int32_t readDay(const db::Table &t, db::RowId row, int column)
{
    if (column < 0)
        return kNoDay;
    const auto v = t.value(row, column);
    if (v.isNull())
        return kNoDay;
    if (v.kind() != db::Value::Kind::DateTime)
        return v.dayNumber();
    // the day of a time stamp by a multiplication, put right where it rounded
    // across midnight: the same day as a division gives, at a third of its cost
    const double ms = v.rawDouble();
    // Rounding can push the product for a moment just before midnight up to the next whole day, or
    // leave exact midnight just below it. The two comparisons with the day's own bounds move the
    // result by one where that happened. The floor also puts times before day zero on the right
    // day: one millisecond before it gives -1, not 0.
    auto day = int64_t(std::floor(ms * (1.0 / db::kMsPerDay)));
    if (double(day) * db::kMsPerDay > ms)
        --day;
    else if (double(day + 1) * db::kMsPerDay <= ms)
        ++day;
    return int32_t(day);
}

int32_t readQuantity(const db::Table &t, db::RowId row, int column)
{
    if (column < 0)
        return 0;
    const auto v = t.value(row, column);
    // A missing number counts as zero, so the row still adds a failure but nothing to the
    // quantity.
    return v.isNull() ? 0 : int32_t(v.toInt());
}

} // namespace

std::span<const DimensionInfo> dimensions()
{
    return kDimensions;
}

const DimensionInfo &dimensionInfo(Dimension d)
{
    return kDimensions[size_t(d)];
}

// The distinct texts of one column, each row's number among them.
struct FailureFigures::Keys {
    // Column numbers belong to one table: attach looks them up again when the table changes. A
    // negative number makes keyOf skip that source.
    int textColumn = -1;
    int keyColumn = -1;
    db::Field *field = nullptr; // the dataset's field of the text
    // Zero is both the filler and a valid number, so an entry means something only where m_member
    // is set and the key has been computed.
    std::vector<uint32_t> id; // by row; valid for members
    // Grows until rebuild clears it; a number is not given back when its last row leaves, so
    // readers of totals skip ids whose count is zero.
    std::vector<std::string> dict; // by id
    std::unordered_map<std::string, uint32_t, TextHash, TextEqual> index; // UTF-8 text -> id
    std::unordered_map<std::string, uint32_t, TextHash, TextEqual> cp1251Index; // stored bytes -> id
    // Zero marks a key not met yet, which is why the number is stored one higher: text number 0 is
    // kept as 1.
    std::vector<uint32_t> byKey; // reference key -> id + 1, a guess checked against the text
};

// Covers rows with and without a date, unlike the two aggregates below, so a Pareto total can be
// larger than the trend total for the same column.
struct FailureFigures::GroupAgg {
    Dimension dimension;
    std::vector<Totals> totals; // by id
};

// Months are the finest period, so quarters and years are summed from these cells in trend and
// need no aggregate of their own. Rows without a date have no cell.
struct FailureFigures::PeriodAgg {
    Dimension dimension;
    std::unordered_map<uint64_t, Totals> cells; // id << 32 | month index
};

// Besides the first and last day it counts the rows lying on each, so a removal can tell whether
// that day is still held by another row. With failures on days 10, 10 and 20, taking away one 10
// leaves minCount at 1; taking away the second brings it to 0 and the first day is no longer
// known.
struct FailureFigures::PairAgg {
    int64_t count = 0;
    int64_t daySum = 0;
    int32_t minDay = 0, maxDay = 0;
    int64_t minCount = 0, maxCount = 0;
    bool stale = false; // the first or last day left with its last row: read again when asked

    // One more failure on this day.
    void add(int32_t day)
    {
        if (count == 0) {
            minDay = maxDay = day;
            minCount = maxCount = 1;
        } else {
            if (day < minDay) {
                minDay = day;
                minCount = 1;
            } else if (day == minDay) {
                ++minCount;
            }
            if (day > maxDay) {
                maxDay = day;
                maxCount = 1;
            } else if (day == maxDay) {
                ++maxCount;
            }
        }
        ++count;
        daySum += day;
    }
};

struct FailureFigures::PairAggs {
    Dimension name;
    std::unordered_map<uint64_t, PairAgg> pairs; // name id << 32 | location id
    // How many pairs are marked stale; at zero refreshPairs returns without a pass over the rows.
    size_t stale = 0;
};

FailureFigures::FailureFigures(db::DataSet &failures, db::DataSource &source)
    : m_ds(failures)
    , m_source(source)
{
    // The slots start empty and keySlot fills one when a figure first needs that column, so unused
    // columns cost nothing.
    m_keys.resize(kDimensionCount);
    // a new filter, range or master comes as a whole-view change; the rows
    // themselves are followed through the table
    m_listener = m_source.addListener([this](db::DataEvent e, db::Field *, const db::RowChange &change) {
        // Activation changes rebuild even if the table object is the same, while a reset of the
        // view is compared row by row in resync, which is cheaper when few rows differ.
        if (e == db::DataEvent::ActiveChanged) {
            attach();
            rebuild();
            tell();
        } else if (e == db::DataEvent::DataSetChanged && change.kind == db::RowChange::Kind::Reset) {
            resync();
            recheckCurrent();
        } else if (e == db::DataEvent::RecordChanged || e == db::DataEvent::StateChanged
                   || e == db::DataEvent::Scrolled) {
            recheckCurrent();
        }
    });
    // The listener hears only of later changes, so a dataset that is already open has to be taken
    // up here.
    attach();
    rebuild();
}

FailureFigures::~FailureFigures()
{
    // The listeners capture this object, so they are removed before it goes. The failure source
    // and each reference passed to watchNames must therefore outlive it.
    m_source.removeListener(m_listener);
    for (const auto &[source, id] : m_referenceListeners)
        source->removeListener(id);
    detach();
}

void FailureFigures::watchNames(db::DataSource &reference)
{
    // rows posted or deleted there: the names they give may have changed
    const int id = reference.addListener([this](db::DataEvent e, db::Field *, const db::RowChange &change) {
        // A reset or a reordering there changes which rows are shown or their order, not the
        // names, so it doesn't cost a rebuild here.
        if (e == db::DataEvent::DataSetChanged && change.kind != db::RowChange::Kind::Reset
            && change.kind != db::RowChange::Kind::Reordered) {
            // The rebuild waits until a figure is asked for, so a run of posts in the reference
            // leads to one rebuild, not one per post.
            m_namesStale = true;
            tell();
        }
    });
    m_referenceListeners.emplace_back(&reference, id);
}

// Must run before a figure takes hold of aggregates or text numbers, since the rebuild empties the
// totals and numbers the texts anew. Emptying byKey is what makes the changed names be read again.
void FailureFigures::refreshNames()
{
    if (!m_namesStale)
        return;
    // Cleared before the rebuild, so the flag describes only changes still to be taken in.
    m_namesStale = false;
    rebuild();
}

void FailureFigures::attach()
{
    std::shared_ptr<db::Table> table = m_ds.active() ? m_ds.table() : nullptr;
    // Comes before addObserver, so repeated calls with the same table don't register this object
    // twice.
    if (table == m_table)
        return;
    detach();
    m_table = table;
    if (!m_table)
        return;
    m_table->addObserver(this);
    m_dateColumn = m_table->columnIndex(cliFaultek::NDate.name);
    m_quantityColumn = m_table->columnIndex(cliFaultek::NCount.name);
    for (size_t d = 0; d < kDimensionCount; ++d)
        if (m_keys[d]) {
            // Columns already in use are found again by field name, as another table may hold them
            // at other positions. Columns asked for later are looked up in keySlot.
            m_keys[d]->textColumn = m_table->columnIndex(kDimensions[d].field);
            m_keys[d]->keyColumn = kDimensions[d].keyField ? m_table->columnIndex(kDimensions[d].keyField) : -1;
            m_keys[d]->field = m_ds.findField(kDimensions[d].field);
        }
}

void FailureFigures::detach()
{
    if (m_table)
        m_table->removeObserver(this);
    m_table.reset();
}

void FailureFigures::tell() const
{
    if (changed)
        changed();
}

// Brings the per-row arrays up to the table's slot count before they are indexed by row. They only
// grow here; days and quantities stay empty until a figure wants them, and new slots start as
// non-members.
void FailureFigures::ensureSlots()
{
    const size_t rowSlots = m_table ? m_table->rowSlots() : 0;
    if (m_member.size() >= rowSlots)
        return;
    m_member.resize(rowSlots, 0);
    if (m_wantDays)
        m_day.resize(rowSlots, kNoDay);
    if (m_wantQuantities)
        m_quantity.resize(rowSlots, 0);
    for (auto &k : m_keys)
        if (k)
            k->id.resize(rowSlots, 0);
}

// Empties the contents but keeps the aggregates and the wanted flags, so the figures asked for
// earlier are filled again by addRow in the same pass. Text numbers from before the call are no
// longer valid after it. Without an active table everything is left empty.
void FailureFigures::rebuild()
{
    ++m_rebuilds;
    m_member.clear();
    m_day.clear();
    m_quantity.clear();
    m_memberCount = 0;
    m_minDay = m_maxDay = kNoDay;
    m_minCount = m_maxCount = m_datedCount = 0;
    m_rangeStale = false;
    for (auto &k : m_keys)
        if (k) {
            k->id.clear();
            k->dict.clear();
            k->index.clear();
            k->cp1251Index.clear();
            k->byKey.clear();
        }
    for (auto &g : m_groups)
        g->totals.clear();
    for (auto &p : m_periods)
        p->cells.clear();
    for (auto &p : m_pairs) {
        p->pairs.clear();
        p->stale = 0;
    }
    if (!m_table || !m_ds.active())
        return;
    ensureSlots();
    m_bulk = true;
    const int n = m_ds.recordCount();
    // True while no figure has been asked for: then membership is all there is to record, and no
    // cell of the table is read.
    const bool bare = !m_wantDays && !m_wantQuantities && m_groups.empty() && m_periods.empty() && m_pairs.empty()
        && std::none_of(m_keys.begin(), m_keys.end(), [](const auto &k) { return bool(k); });
    // Equal counts are taken to mean that the view hides nothing, so live rows are walked in slot
    // order, skipping the slots of deleted ones.
    if (size_t(n) == m_table->aliveCount()) {
        // the dataset shows every row: no need to ask it for each
        for (db::RowId r = 0; r < m_member.size(); ++r)
            if (m_table->rowAlive(r)) {
                if (bare) {
                    m_member[r] = 1;
                    ++m_memberCount;
                } else {
                    addRow(r);
                }
            }
    } else {
        for (int pos = 0; pos < n; ++pos)
            addRow(m_ds.rowAt(pos));
    }
    m_bulk = false;
}

// The rows shown now against the rows counted: a new filter adds and takes
// away what differs; when most rows differ every row is read again.
void FailureFigures::resync()
{
    attach();
    if (!m_table)
        return;
    ensureSlots();
    // One flag per row slot; comparing it with m_member gives both the rows that left and those
    // that came in a single pass.
    std::vector<uint8_t> now(m_member.size(), 0);
    const int n = m_ds.recordCount();
    for (int pos = 0; pos < n; ++pos)
        now[m_ds.rowAt(pos)] = 1;
    std::vector<db::RowId> gone, came;
    for (db::RowId r = 0; r < now.size(); ++r) {
        if (now[r] && !m_member[r])
            came.push_back(r);
        else if (!now[r] && m_member[r])
            gone.push_back(r);
    }
    if (gone.empty() && came.empty())
        return;
    // With 1000 rows shown, up to 564 differences are applied one by one and 565 cause a rebuild.
    // The added 64 keeps small views on the row-by-row path.
    if (gone.size() + came.size() > size_t(n) / 2 + 64) {
        rebuild();
    } else {
        for (db::RowId r : gone)
            removeRow(r);
        for (db::RowId r : came)
            addRow(r);
    }
    tell();
}

// The names of the current failure are computed again in place when a
// reference it names is posted, which no table observer hears of: the row
// is read again whenever the dataset tells of its current record.
void FailureFigures::recheckCurrent()
{
    // During an edit the record may hold half-entered values, so the check waits for an event that
    // comes after it.
    if (!m_table || m_ds.isEditing())
        return;
    const db::RowId row = m_ds.currentRow();
    // A row not counted yet is left to rowInserted, rowChanged or resync; taking it out here would
    // lower totals it never entered.
    if (row == db::kNoRow || row >= m_member.size() || !m_member[row])
        return;
    // Only the values kept for some figure are compared. A mere scroll usually ends with nothing
    // different, and then neither the totals nor the listener of changed are touched.
    bool same = (!m_wantDays || readDay(*m_table, row, m_dateColumn) == m_day[row])
        && (!m_wantQuantities || readQuantity(*m_table, row, m_quantityColumn) == m_quantity[row]);
    for (auto &k : m_keys)
        if (same && k)
            same = keyOf(*k, row) == k->id[row];
    if (same)
        return;
    // The removal has to come first: it finds the totals through the text numbers kept for the
    // row, and addRow overwrites those.
    removeRow(row);
    addRow(row);
    tell();
}

// ---------------------------------------------------------------- rows

void FailureFigures::rowInserted(db::RowId row)
{
    if (!m_table)
        return;
    ensureSlots();
    // The row counts only if the dataset shows it, and the membership test keeps it from being
    // counted twice when another event has already added it.
    if (!m_member[row] && m_ds.positionOf(row) >= 0) {
        addRow(row);
        tell();
    }
}

// Takes the row out while its old values are still the ones counted; rowChanged puts it back with
// the new ones. Nothing is told in between, because the totals then lack the row.
void FailureFigures::rowAboutToChange(db::RowId row)
{
    if (row < m_member.size() && m_member[row])
        removeRow(row);
}

void FailureFigures::rowChanged(db::RowId row)
{
    if (!m_table)
        return;
    ensureSlots();
    if (!m_member[row] && m_ds.positionOf(row) >= 0)
        addRow(row);
    // told also when the row left the view: its totals went with it
    tell();
}

void FailureFigures::rowAboutToBeDeleted(db::RowId row)
{
    if (row < m_member.size() && m_member[row]) {
        removeRow(row);
        tell();
    }
}

void FailureFigures::tableReset()
{
    rebuild();
    tell();
}

// Expects a row that is not a member and whose slots exist, so ensureSlots comes first. Calling it
// twice for one row would count it twice.
void FailureFigures::addRow(db::RowId row)
{
    m_member[row] = 1;
    ++m_memberCount;
    // the dates and the numbers are read once a figure needs them
    const int32_t day = m_wantDays ? readDay(*m_table, row, m_dateColumn) : kNoDay;
    const int32_t quantity = m_wantQuantities ? readQuantity(*m_table, row, m_quantityColumn) : 0;
    if (m_wantDays)
        m_day[row] = day;
    if (m_wantQuantities)
        m_quantity[row] = quantity;
    // Has to precede the aggregates below, which look up their totals by these numbers.
    for (auto &k : m_keys)
        if (k)
            k->id[row] = keyOf(*k, row);
    if (day != kNoDay)
        addRange(day);
    for (auto &g : m_groups) {
        const uint32_t id = m_keys[size_t(g->dimension)]->id[row];
        // A text met for the first time has a number beyond the totals kept so far.
        if (id >= g->totals.size())
            g->totals.resize(id + 1);
        ++g->totals[id].count;
        g->totals[id].quantity += quantity;
    }
    // An undated failure has been counted in the groups but has no place in a month or between a
    // first and last day; removeRow stops at the same point to stay symmetric.
    if (day == kNoDay)
        return;
    const int month = periodIndex(day, Period::Month);
    for (auto &p : m_periods) {
        Totals &t = p->cells[uint64_t(m_keys[size_t(p->dimension)]->id[row]) << 32 | uint32_t(month)];
        ++t.count;
        t.quantity += quantity;
    }
    for (auto &p : m_pairs) {
        // The name's number is widened before the shift and fills the upper half, the location's
        // the lower. Name 3 at location 5 gives 3 * 4294967296 + 5 = 12884901893, so two different
        // pairs can't share a key.
        const uint64_t key =
            uint64_t(m_keys[size_t(p->name)]->id[row]) << 32 | m_keys[size_t(Dimension::Reactor)]->id[row];
        p->pairs[key].add(day);
    }
}

// The mirror of addRow: it must find the same day, quantity and text numbers the row was added
// with, or the totals drift. The row has to be a member.
void FailureFigures::removeRow(db::RowId row)
{
    m_member[row] = 0;
    --m_memberCount;
    const int32_t day = dayOf(row);
    const int32_t quantity = quantityOf(row);
    if (day != kNoDay)
        removeRange(day);
    for (auto &g : m_groups) {
        // No size check is needed, since adding the row already made room for this number.
        Totals &t = g->totals[m_keys[size_t(g->dimension)]->id[row]];
        --t.count;
        t.quantity -= quantity;
    }
    if (day == kNoDay)
        return;
    const int month = periodIndex(day, Period::Month);
    for (auto &p : m_periods) {
        const uint64_t key = uint64_t(m_keys[size_t(p->dimension)]->id[row]) << 32 | uint32_t(month);
        auto it = p->cells.find(key);
        if (it == p->cells.end())
            continue;
        --it->second.count;
        it->second.quantity -= quantity;
        // An empty cell is dropped so that the map doesn't collect months and texts that no longer
        // occur under changing filters.
        if (it->second.count == 0)
            p->cells.erase(it);
    }
    for (auto &p : m_pairs) {
        const uint64_t key =
            uint64_t(m_keys[size_t(p->name)]->id[row]) << 32 | m_keys[size_t(Dimension::Reactor)]->id[row];
        auto it = p->pairs.find(key);
        if (it == p->pairs.end())
            continue;
        PairAgg &a = it->second;
        --a.count;
        a.daySum -= day;
        if (a.count == 0) {
            // A pair that goes away while stale must leave the stale count too, or refreshPairs
            // would scan the rows for a pair that isn't there.
            if (a.stale)
                --p->stale;
            p->pairs.erase(it);
            continue;
        }
        // A pair is counted as stale once, however many of its ends are lost and in however many
        // removals.
        const bool wasStale = a.stale;
        if (day == a.minDay && --a.minCount == 0)
            a.stale = true;
        if (day == a.maxDay && --a.maxCount == 0)
            a.stale = true;
        if (a.stale && !wasStale)
            ++p->stale;
    }
}

void FailureFigures::addRange(int32_t day)
{
    ++m_datedCount;
    // With no other dated row, the old bounds mean nothing, so the range starts afresh and a
    // pending refresh is dropped.
    if (m_datedCount == 1) {
        m_minDay = m_maxDay = day;
        m_minCount = m_maxCount = 1;
        m_rangeStale = false;
        return;
    }
    if (day < m_minDay) {
        m_minDay = day;
        m_minCount = 1;
    } else if (day == m_minDay) {
        ++m_minCount;
    }
    if (day > m_maxDay) {
        m_maxDay = day;
        m_maxCount = 1;
    } else if (day == m_maxDay) {
        ++m_maxCount;
    }
}

// A lost first or last day is only marked here. Finding the next one needs a pass over the rows,
// which refreshRange makes once when asked, however many rows were removed before.
void FailureFigures::removeRange(int32_t day)
{
    --m_datedCount;
    if (day == m_minDay && --m_minCount == 0)
        m_rangeStale = true;
    if (day == m_maxDay && --m_maxCount == 0)
        m_rangeStale = true;
}

// The first and last day when the row holding one of them went away: one
// pass over the days kept per row.
void FailureFigures::refreshRange()
{
    if (!m_rangeStale)
        return;
    m_rangeStale = false;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (db::RowId r = 0; r < m_member.size(); ++r)
        if (m_member[r] && m_day[r] != kNoDay) {
            lo = std::min(lo, m_day[r]);
            hi = std::max(hi, m_day[r]);
        }
    m_minDay = m_maxDay = kNoDay;
    m_minCount = m_maxCount = 0;
    // The starting limits stay crossed when no member has a date, and the range is then left as
    // kNoDay.
    if (lo > hi)
        return;
    m_minDay = lo;
    m_maxDay = hi;
    for (db::RowId r = 0; r < m_member.size(); ++r)
        if (m_member[r]) {
            // Counts the rows on each bound again, because later removals rely on these counts to
            // notice that a bound is gone.
            m_minCount += m_day[r] == lo;
            m_maxCount += m_day[r] == hi;
        }
}

// Reads the first and last days again for the stale pairs together in one pass. Count and day sum
// stay exact through removals and are left alone. A stale pair still has at least one row, as an
// emptied one is erased, so the limits set here are always replaced by real days.
void FailureFigures::refreshPairs(PairAggs &p)
{
    if (p.stale == 0)
        return;
    Keys &names = *m_keys[size_t(p.name)];
    Keys &places = *m_keys[size_t(Dimension::Reactor)];
    for (auto &[key, a] : p.pairs)
        if (a.stale) {
            a.minCount = a.maxCount = 0;
            a.minDay = INT32_MAX;
            a.maxDay = INT32_MIN;
        }
    for (db::RowId r = 0; r < m_member.size(); ++r) {
        if (!m_member[r] || m_day[r] == kNoDay)
            continue;
        auto it = p.pairs.find(uint64_t(names.id[r]) << 32 | places.id[r]);
        if (it == p.pairs.end() || !it->second.stale)
            continue;
        PairAgg &a = it->second;
        const int32_t day = m_day[r];
        if (day < a.minDay) {
            a.minDay = day;
            a.minCount = 1;
        } else if (day == a.minDay) {
            ++a.minCount;
        }
        if (day > a.maxDay) {
            a.maxDay = day;
            a.maxCount = 1;
        } else if (day == a.maxDay) {
            ++a.maxCount;
        }
    }
    for (auto &[key, a] : p.pairs)
        a.stale = false;
    p.stale = 0;
}

// The first call starts the keeping of days; from then on the range follows the rows and is
// scanned again only after a bound was lost.
int32_t FailureFigures::firstDay()
{
    ensureDays();
    refreshRange();
    return m_minDay;
}

int32_t FailureFigures::lastDay()
{
    ensureDays();
    refreshRange();
    return m_maxDay;
}

// ---------------------------------------------------------------- keys

uint32_t FailureFigures::keyOf(Keys &k, db::RowId row)
{
    // A name column is computed from its reference key: a key seen before
    // gives its text's number at once; a new one takes the name the dataset
    // shows for the row (the stored copy of a name follows a renamed
    // reference only when the row is next computed). The names are read
    // again when a reference changes (watchNames).
    int64_t ref = -1;
    if (k.keyColumn >= 0) {
        const auto key = m_table->value(row, k.keyColumn);
        ref = key.isNull() ? -1 : key.toInt();
        if (ref >= 0 && size_t(ref) < k.byKey.size() && k.byKey[size_t(ref)])
            return k.byKey[size_t(ref)] - 1;
        // While a record is being edited the dataset is not asked for the name, and the text
        // stored in the table serves instead.
        const int pos = m_ds.isEditing() ? -1 : m_ds.positionOf(row);
        if (k.field && pos >= 0) {
            const uint32_t id = intern(k, m_ds.valueAt(pos, *k.field).toText());
            // byKey is indexed by the key itself, so a single huge key would make it huge; keys
            // from 4194304 up are looked up by text each time.
            if (ref >= 0 && ref < (1 << 22)) {
                if (size_t(ref) >= k.byKey.size())
                    k.byKey.resize(size_t(ref) + 1, 0);
                k.byKey[size_t(ref)] = id + 1;
            }
            return id;
        }
    }
    // read in place: stored bytes are looked up as they are
    const db::InPlaceValue v = k.textColumn >= 0 ? m_table->value(row, k.textColumn) : db::InPlaceValue();
    uint32_t id;
    // This map is a shortcut in front of intern, which alone gives out numbers, so one text stored
    // in different forms ends with one number.
    if (v.isText() && v.textForm() == db::TextForm::Cp1251) {
        // the bytes as stored find their number without decoding them
        const std::string_view bytes = v.storedBytes();
        auto it = k.cp1251Index.find(bytes);
        if (it != k.cp1251Index.end()) {
            id = it->second;
        } else {
            id = intern(k, v.rawString());
            k.cp1251Index.emplace(std::string(bytes), id);
        }
    } else if (v.isText()) {
        id = intern(k, v.rawString());
    } else {
        // A null and an empty text share a number and thus form one group.
        id = intern(k, v.isNull() ? std::string() : v.toText());
    }
    if (ref >= 0 && ref < (1 << 22)) {
        if (size_t(ref) >= k.byKey.size())
            k.byKey.resize(size_t(ref) + 1, 0);
        k.byKey[size_t(ref)] = id + 1;
    }
    return id;
}

// Numbers run from 0 without gaps in the order texts are first met, which lets totals be plain
// vectors indexed by them.
uint32_t FailureFigures::intern(Keys &k, std::string_view text)
{
    auto it = k.index.find(text);
    if (it != k.index.end())
        return it->second;
    const auto id = uint32_t(k.dict.size());
    k.dict.emplace_back(text);
    k.index.emplace(k.dict.back(), id);
    return id;
}

FailureFigures::Keys &FailureFigures::keys(Dimension d)
{
    bool fresh = false;
    Keys &k = keySlot(d, fresh);
    if (fresh)
        fillKeys(k);
    return k;
}

// Gives numbers to members only; a row added later gets its number in addRow.
void FailureFigures::fillKeys(Keys &k)
{
    k.id.assign(m_member.size(), 0);
    if (!m_table)
        return;
    m_bulk = true;
    for (db::RowId r = 0; r < m_member.size(); ++r)
        if (m_member[r])
            k.id[r] = bulkKeyOf(k, r);
    m_bulk = false;
}

// Repeats the first step of keyOf to keep the passes over many rows short; anything but a known
// key goes on to keyOf.
uint32_t FailureFigures::bulkKeyOf(Keys &k, db::RowId row)
{
    if (k.keyColumn >= 0) {
        // the usual case first: a reference key seen before
        const auto key = m_table->value(row, k.keyColumn);
        const int64_t ref = key.isNull() ? -1 : key.toInt();
        if (ref >= 0 && size_t(ref) < k.byKey.size() && k.byKey[size_t(ref)])
            return k.byKey[size_t(ref)] - 1;
    }
    return keyOf(k, row);
}

// When fresh comes back true, the numbers are still zeros, and the caller must compute them for
// each member before anyone else uses the column. Callers that walk the rows anyway do it in that
// same pass.
FailureFigures::Keys &FailureFigures::keySlot(Dimension d, bool &fresh)
{
    auto &slot = m_keys[size_t(d)];
    fresh = !slot;
    if (fresh) {
        slot = std::make_unique<Keys>();
        if (m_table) {
            slot->textColumn = m_table->columnIndex(kDimensions[size_t(d)].field);
            slot->keyColumn =
                kDimensions[size_t(d)].keyField ? m_table->columnIndex(kDimensions[size_t(d)].keyField) : -1;
        }
        slot->field = m_ds.findField(kDimensions[size_t(d)].field);
        slot->id.assign(m_member.size(), 0);
    }
    return *slot;
}

// Built once by a pass over the members, then kept by addRow and removeRow. The vector holds
// pointers, so the reference returned stays good when further aggregates are added.
FailureFigures::GroupAgg &FailureFigures::groupAgg(Dimension d)
{
    for (auto &g : m_groups)
        if (g->dimension == d)
            return *g;
    bool fresh = false;
    Keys &k = keySlot(d, fresh);
    auto g = std::make_unique<GroupAgg>();
    g->dimension = d;
    g->totals.resize(k.dict.size());
    // a column asked for the first time: its keys found in the same pass
    m_bulk = true;
    for (db::RowId r = 0; r < m_member.size(); ++r)
        if (m_member[r]) {
            if (fresh)
                k.id[r] = keyOf(k, r);
            const uint32_t id = k.id[r];
            if (id >= g->totals.size())
                g->totals.resize(size_t(id) + 1);
            Totals &t = g->totals[id];
            ++t.count;
            t.quantity += quantityOf(r);
        }
    m_bulk = false;
    m_groups.push_back(std::move(g));
    return *m_groups.back();
}

void FailureFigures::ensureDays()
{
    // Without a table the flag stays off, so a later call, once there is one, still reads the
    // days.
    if (m_wantDays || !m_table)
        return;
    m_wantDays = true;
    m_day.assign(m_member.size(), kNoDay);
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    int64_t dated = 0;
    for (db::RowId r = 0; r < m_member.size(); ++r)
        if (m_member[r]) {
            const int32_t day = readDay(*m_table, r, m_dateColumn);
            m_day[r] = day;
            if (day != kNoDay) {
                lo = std::min(lo, day);
                hi = std::max(hi, day);
                ++dated;
            }
        }
    m_datedCount = dated;
    m_rangeStale = false;
    m_minDay = m_maxDay = kNoDay;
    m_minCount = m_maxCount = 0;
    if (dated == 0)
        return;
    m_minDay = lo;
    m_maxDay = hi;
    // the rows left out hold no day
    for (const int32_t day : m_day) {
        // Undated members and non-members both hold kNoDay, which equals neither bound, so
        // membership needs no test here.
        m_minCount += day == lo;
        m_maxCount += day == hi;
    }
}

// Once on, quantities are read for each added row. Aggregates built earlier counted their rows
// with a quantity of zero, so the numbers are added to them here, exactly once.
void FailureFigures::ensureQuantities()
{
    if (m_wantQuantities || !m_table)
        return;
    m_wantQuantities = true;
    m_quantity.assign(m_member.size(), 0);
    for (db::RowId r = 0; r < m_member.size(); ++r)
        if (m_member[r])
            m_quantity[r] = readQuantity(*m_table, r, m_quantityColumn);
    // the totals kept so far had no numbers: they get them now
    for (auto &g : m_groups) {
        const Keys &k = *m_keys[size_t(g->dimension)];
        for (db::RowId r = 0; r < m_member.size(); ++r)
            if (m_member[r])
                g->totals[k.id[r]].quantity += m_quantity[r];
    }
    for (auto &p : m_periods) {
        const Keys &k = *m_keys[size_t(p->dimension)];
        // The cells for these rows exist already, since their failures were counted; only the
        // quantity is missing.
        for (db::RowId r = 0; r < m_member.size(); ++r)
            if (m_member[r] && m_day[r] != kNoDay && m_quantity[r] != 0)
                p->cells[uint64_t(k.id[r]) << 32 | uint32_t(periodIndex(m_day[r], Period::Month))].quantity +=
                    m_quantity[r];
    }
}

FailureFigures::PeriodAgg &FailureFigures::periodAgg(Dimension d)
{
    for (auto &p : m_periods)
        if (p->dimension == d)
            return *p;
    ensureDays();
    // The tables below are sized from the first and last day, so both must be exact before a row's
    // day is used as an index.
    refreshRange();
    bool fresh = false;
    Keys &k = keySlot(d, fresh);
    auto p = std::make_unique<PeriodAgg>();
    p->dimension = d;
    if (m_minDay != kNoDay) {
        // every row's month from a table of the days in the period, counted
        // in a table of columns by months, then kept as cells
        const int firstMonth = periodIndex(m_minDay, Period::Month);
        // Turns a day into its month by a lookup, so dates are split once per day and not once per
        // row. From 30 January to 1 March 2023 it has 31 entries: two of 0, twenty-eight of 1 and
        // one of 2.
        std::vector<int> monthOf(size_t(m_maxDay - m_minDay) + 1);
        for (int32_t day = m_minDay; day <= m_maxDay; ++day)
            monthOf[size_t(day - m_minDay)] = periodIndex(day, Period::Month) - firstMonth;
        const size_t months = size_t(periodIndex(m_maxDay, Period::Month) - firstMonth) + 1;
        std::vector<std::vector<Totals>> dense;
        m_bulk = true;
        for (db::RowId r = 0; r < m_member.size(); ++r) {
            if (!m_member[r])
                continue;
            // Done before undated rows are skipped: the column won't be fresh again, so other
            // aggregates rely on these numbers for undated rows too.
            if (fresh)
                k.id[r] = bulkKeyOf(k, r);
            if (m_day[r] == kNoDay)
                continue;
            const uint32_t id = k.id[r];
            if (id >= dense.size())
                dense.resize(size_t(id) + 1);
            // Months are laid out only for texts that have a dated row.
            if (dense[id].empty())
                dense[id].resize(months);
            Totals &t = dense[id][size_t(monthOf[size_t(m_day[r] - m_minDay)])];
            ++t.count;
            t.quantity += quantityOf(r);
        }
        m_bulk = false;
        for (uint32_t id = 0; id < dense.size(); ++id)
            for (size_t m = 0; m < dense[id].size(); ++m)
                if (dense[id][m].count > 0)
                    p->cells[uint64_t(id) << 32 | uint32_t(firstMonth + int(m))] = dense[id][m];
    } else if (fresh) {
        // With no dates there is no pass above, yet the numbers must be filled, as the slot now
        // counts as ready.
        fillKeys(k);
    }
    m_periods.push_back(std::move(p));
    return *m_periods.back();
}

// Both columns are filled through keys, and days are read first, since only dated rows enter a
// pair. Later changes arrive through addRow and removeRow.
FailureFigures::PairAggs &FailureFigures::pairAggs(Dimension name)
{
    for (auto &p : m_pairs)
        if (p->name == name)
            return *p;
    ensureDays();
    Keys &names = keys(name);
    Keys &places = keys(Dimension::Reactor);
    auto p = std::make_unique<PairAggs>();
    p->name = name;
    for (db::RowId r = 0; r < m_member.size(); ++r) {
        if (!m_member[r] || m_day[r] == kNoDay)
            continue;
        const int32_t day = m_day[r];
        p->pairs[uint64_t(names.id[r]) << 32 | places.id[r]].add(day);
    }
    m_pairs.push_back(std::move(p));
    return *m_pairs.back();
}

// ---------------------------------------------------------------- figures

Pareto FailureFigures::pareto(Dimension d, Measure m, int barLimit)
{
    refreshNames();
    Pareto out;
    if (m == Measure::Quantity)
        ensureQuantities();
    GroupAgg &g = groupAgg(d);
    const Keys &k = *m_keys[size_t(d)];
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id < g.totals.size(); ++id)
        if (g.totals[id].count > 0)
            ids.push_back(id);
    std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
        return before(g.totals[a].of(m), k.dict[a], g.totals[b].of(m), k.dict[b]);
    });
    out.groups = int(ids.size());
    for (uint32_t id : ids)
        out.total += g.totals[id].of(m);
    // The number of bars with a group of their own; a limit of zero or less means no limit. With
    // five groups and a limit of 3 there are four bars, the last gathering ranks four and five,
    // while groups still reports 5.
    const size_t named = barLimit > 0 && ids.size() > size_t(barLimit) ? size_t(barLimit) : ids.size();
    for (size_t i = 0; i < ids.size(); ++i) {
        const uint32_t id = ids[i];
        if (i < named) {
            ParetoBar bar;
            bar.label = groupText(k.dict[id]);
            bar.members.push_back(bar.label);
            out.bars.push_back(std::move(bar));
        } else if (i == named) {
            ParetoBar bar;
            bar.label = kOthers;
            bar.others = true;
            out.bars.push_back(std::move(bar));
        }
        // From the first group past the limit on, no new bar is added, so the last bar is the one
        // that gathers the rest. Its members list the groups it stands for.
        ParetoBar &bar = out.bars.back();
        if (i >= named)
            bar.members.push_back(groupText(k.dict[id]));
        bar.value += g.totals[id].of(m);
        bar.failures += g.totals[id].count;
    }
    int64_t running = 0;
    for (ParetoBar &bar : out.bars) {
        running += bar.value;
        // Values of 50, 30 and 20 give 50, 80 and 100 percent. The total can be zero when
        // quantities are missing, and the share is then set to 0 instead of dividing.
        bar.cumulativePercent = out.total != 0 ? 100.0 * double(running) / double(out.total) : 0.0;
    }
    return out;
}

Trend FailureFigures::trend(Period p, Dimension seriesDim, Measure m, int seriesLimit)
{
    refreshNames();
    Trend out;
    if (m == Measure::Quantity)
        ensureQuantities();
    PeriodAgg &agg = periodAgg(seriesDim);
    const Keys &k = *m_keys[size_t(seriesDim)];
    refreshRange();
    if (m_minDay == kNoDay)
        return out;
    const int first = periodIndex(m_minDay, p);
    const int last = periodIndex(m_maxDay, p);
    // Periods without failures are included, so a series shows them as zeros and not as a gap. The
    // second day of each is the first day of the next period, outside the period itself.
    for (int i = first; i <= last; ++i)
        out.periods.push_back({periodFirstDay(i, p), periodFirstDay(i + 1, p), periodLabel(i, p)});
    // the series by their totals
    std::unordered_map<uint32_t, int64_t> totals;
    // Kept apart from the totals because a text can have failures whose quantities sum to zero,
    // and it still gets a series.
    std::unordered_map<uint32_t, int64_t> counts;
    for (const auto &[key, t] : agg.cells) {
        totals[uint32_t(key >> 32)] += t.of(m);
        counts[uint32_t(key >> 32)] += t.count;
    }
    std::vector<uint32_t> ids;
    for (const auto &[id, c] : counts)
        if (c > 0)
            ids.push_back(id);
    std::sort(ids.begin(), ids.end(),
              [&](uint32_t a, uint32_t b) { return before(totals[a], k.dict[a], totals[b], k.dict[b]); });
    const size_t named = seriesLimit > 0 && ids.size() > size_t(seriesLimit) ? size_t(seriesLimit) : ids.size();
    std::unordered_map<uint32_t, size_t> seriesOf;
    for (size_t i = 0; i < ids.size(); ++i) {
        // Each of the first named ids opens a series, and the one at position named opens the
        // gathered one; ids after it join that last series through back(). When nothing exceeds
        // the limit, i never reaches named.
        if (i <= named) {
            TrendSeries s;
            s.others = i == named;
            s.label = s.others ? kOthers : groupText(k.dict[ids[i]]);
            s.values.assign(out.periods.size(), 0);
            out.series.push_back(std::move(s));
        }
        out.series.back().members.push_back(groupText(k.dict[ids[i]]));
        seriesOf[ids[i]] = std::min(i, named);
    }
    for (const auto &[key, t] : agg.cells) {
        if (t.count == 0)
            continue;
        // A month lies wholly inside one quarter and one year, so its first day is enough to find
        // the period. The month index is the lower half of the key.
        const int32_t monthDay = periodFirstDay(int(uint32_t(key)), Period::Month);
        const int at = periodIndex(monthDay, p) - first;
        out.series[seriesOf[uint32_t(key >> 32)]].values[size_t(at)] += t.of(m);
    }
    return out;
}

Reliability FailureFigures::reliability(Dimension nameDim)
{
    refreshNames();
    Reliability out;
    PairAggs &p = pairAggs(nameDim);
    // Pairs and range may each have lost a bound since the last call; both are put right before
    // days are subtracted.
    refreshPairs(p);
    refreshRange();
    out.startDay = m_minDay;
    out.endDay = m_maxDay;
    if (m_minDay == kNoDay)
        return out;
    const Keys &names = *m_keys[size_t(nameDim)];
    const Keys &places = *m_keys[size_t(Dimension::Reactor)];
    const double span = double(m_maxDay) - double(m_minDay);
    for (const auto &[key, a] : p.pairs) {
        ReliabilityRow row;
        row.name = groupText(names.dict[uint32_t(key >> 32)]);
        row.location = groupText(places.dict[uint32_t(key)]);
        row.failures = a.count;
        row.firstDay = a.minDay;
        row.lastDay = a.maxDay;
        // A mean time between failures needs two of them. Failures on days 50, 75 and 100 give
        // (100 - 50) / 2 = 25 days.
        if (a.count >= 2)
            row.mtbfDays = (double(a.maxDay) - double(a.minDay)) / double(a.count - 1);
        if (span > 0) {
            const double n = double(a.count);
            // Measured over the span of the whole view, not of this pair, so the rows can be
            // compared. Three failures in 100 days make about 10.96 a year. A span of zero would
            // divide by zero, hence the test above.
            row.perYear = n * 365.25 / span;
            // times from the start of the period observed, which ends with the last failure
            const double mean = double(a.daySum) / n - double(m_minDay);
            // The Laplace statistic: how far the mean failure time lies from the middle of the
            // span, in standard deviations of that mean for evenly spread failures. Times 50, 75
            // and 100 in a span of 100 have the mean 75, and (75 - 50) / (100 * sqrt(1 / 36)) =
            // 1.5. Positive means failures crowd towards the end.
            row.laplace = (mean - span / 2.0) / (span * std::sqrt(1.0 / (12.0 * n)));
        }
        out.rows.push_back(std::move(row));
    }
    // The pairs come from a hash map in no fixed order, so the rows are ordered by name and then
    // by location.
    std::sort(out.rows.begin(), out.rows.end(), [](const ReliabilityRow &a, const ReliabilityRow &b) {
        if (const int c = db::compareText(a.name.toStdString(), b.name.toStdString()))
            return c < 0;
        return db::compareText(a.location.toStdString(), b.location.toStdString()) < 0;
    });
    return out;
}

// Finds the reference keys behind the given texts among those remembered since the last rebuild.
// Several keys may share one name, and each of them is returned, in ascending order. The result is
// empty if the column has no reference key or no figure has used it yet.
std::vector<int64_t> FailureFigures::referenceKeys(Dimension d, const std::vector<QString> &texts)
{
    std::vector<int64_t> out;
    refreshNames();
    const Keys *k = m_keys[size_t(d)].get();
    if (!k || k->keyColumn < 0)
        return out;
    std::unordered_map<std::string, bool, TextHash, TextEqual> wanted;
    for (const QString &t : texts)
        wanted.emplace(t.toStdString(), true);
    for (size_t ref = 0; ref < k->byKey.size(); ++ref)
        if (k->byKey[ref] && wanted.count(k->dict[k->byKey[ref] - 1]))
            out.push_back(int64_t(ref));
    return out;
}

// ---------------------------------------------------------------- periods and texts

int periodIndex(int32_t day, Period p)
{
    // Numbers periods without gaps across years, so neighbours differ by 1. March 2024 is month
    // 2024 * 12 + 2 = 24290, and May 2024 is quarter 2024 * 4 + 1 = 8097.
    const db::DateParts d = db::dateFromDayNumber(day);
    switch (p) {
    case Period::Month: return d.year * 12 + d.month - 1;
    case Period::Quarter: return d.year * 4 + (d.month - 1) / 3;
    case Period::Year: return d.year;
    }
    return 0;
}

// The inverse of periodIndex, giving the period's first day. Month 24290 gives year 2024 with
// remainder 2, so 1 March; quarter 8097 gives remainder 1 and month 1 * 3 + 1 = 4, so 1 April.
int32_t periodFirstDay(int index, Period p)
{
    switch (p) {
    case Period::Month: return db::dayNumber(index / 12, index % 12 + 1, 1);
    case Period::Quarter: return db::dayNumber(index / 4, index % 4 * 3 + 1, 1);
    case Period::Year: return db::dayNumber(index, 1, 1);
    }
    return 0;
}

QString periodLabel(int index, Period p)
{
    static const char *const quarters[] = {"I", "II", "III", "IV"};
    switch (p) {
    // The month is padded to two digits: index 24290 reads 03.2024.
    case Period::Month: return QStringLiteral("%1.%2").arg(index % 12 + 1, 2, 10, QLatin1Char('0')).arg(index / 12);
    case Period::Quarter: return QStringLiteral("%1 кв. %2").arg(QLatin1String(quarters[index % 4])).arg(index / 4);
    case Period::Year: return QString::number(index);
    }
    return {};
}

QString dayText(int32_t day)
{
    if (day == kNoDay)
        return {};
    return QString::fromStdString(db::formatDate(day, "dd.MM.yyyy"));
}

QString trendText(double laplace)
{
    // An undefined statistic and an exact zero both read as no trend.
    if (std::isnan(laplace) || laplace == 0.0)
        return QStringLiteral("нет");
    return laplace > 0 ? QStringLiteral("рост") : QStringLiteral("спад");
}

bool trendSignificant(double laplace)
{
    // 1.96 is the two-sided 5 percent bound of the standard normal distribution, which the
    // statistic roughly follows when there is no trend. The 1.5 of the example in reliability
    // stays below it, so that rise doesn't count as significant.
    return !std::isnan(laplace) && std::fabs(laplace) > 1.96;
}

} // namespace charts
