#pragma once

#include <platform/db/table.h>

#include <QString>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace db {
class DataSet;
class DataSource;
} // namespace db

namespace charts {

// The columns failures are counted by.
enum class Dimension { Naimen, ExectNaimen, GroupNaimen, BriefCase, Reactor, System, Podpis, Action };

struct DimensionInfo {
    Dimension dimension;
    const char *field; // the failure column holding the text
    const char *keyField; // its reference key, when it has one (a quicker way to the same text)
    const char *title;
};
std::span<const DimensionInfo> dimensions();
const DimensionInfo &dimensionInfo(Dimension d);

// What a bar or a point stands for: the failures, or the sum of their "Количество".
enum class Measure { Count, Quantity };
enum class Period { Month, Quarter, Year };

inline constexpr int32_t kNoDay = INT32_MIN;

struct Totals {
    int64_t count = 0;
    int64_t quantity = 0;
    int64_t of(Measure m) const { return m == Measure::Count ? count : quantity; }
};

// One bar: a group's text, or the groups left over past the limit ("Прочие").
struct ParetoBar {
    QString label;
    std::vector<QString> members; // the group texts the bar counts
    bool others = false;
    int64_t value = 0;
    int64_t failures = 0;
    double cumulativePercent = 0;
};

struct Pareto {
    std::vector<ParetoBar> bars; // descending, "Прочие" last
    int64_t total = 0;
    int groups = 0; // before the limit
};

struct PeriodSpan {
    int32_t firstDay = 0;
    int32_t endDay = 0; // the first day of the next period
    QString label;
};

struct TrendSeries {
    QString label;
    std::vector<QString> members;
    bool others = false;
    std::vector<int64_t> values; // one per period
};

struct Trend {
    std::vector<PeriodSpan> periods; // every period from the first failure's to the last one's
    std::vector<TrendSeries> series; // by their totals, descending; "Прочие" last
};

struct ReliabilityRow {
    QString name;
    QString location;
    int64_t failures = 0;
    int32_t firstDay = 0;
    int32_t lastDay = 0;
    double mtbfDays = NAN; // mean days between consecutive failures; none below two
    double perYear = NAN; // none when the whole period is one day
    double laplace = NAN; // the trend statistic; > 0: the failures come more often
};

struct Reliability {
    int32_t startDay = kNoDay; // the period observed: the first and the last failure's day
    int32_t endDay = kNoDay;
    std::vector<ReliabilityRow> rows; // by name, then location
};

// The figures of the failures a dataset shows (its filter and range taken
// into account), kept up to date row by row: a post or a delete changes the
// totals it touches and nothing else. Figures are read on demand; the first
// request for a column reads every row once.
class FailureFigures : private db::TableObserver {
public:
    FailureFigures(db::DataSet &failures, db::DataSource &source);
    ~FailureFigures() override;
    FailureFigures(const FailureFigures &) = delete;
    FailureFigures &operator=(const FailureFigures &) = delete;

    // Told after every change of the rows counted.
    std::function<void()> changed;
    // A reference table whose names the failures show (locations, names...):
    // once a row of it is posted or deleted, the figures read the names again
    // when next asked. It must outlive the figures.
    void watchNames(db::DataSource &reference);

    // barLimit: the number of groups shown by name; the rest make "Прочие". 0: no limit.
    Pareto pareto(Dimension d, Measure m, int barLimit);
    Trend trend(Period p, Dimension series, Measure m, int seriesLimit);
    Reliability reliability(Dimension name);

    // The reference keys of the failures counted whose name is one of texts,
    // for a column computed from a reference key; empty for the others.
    std::vector<int64_t> referenceKeys(Dimension d, const std::vector<QString> &texts);

    int64_t failureCount() const { return m_memberCount; }
    int32_t firstDay();
    int32_t lastDay();
    // How often every row has been read again (a new table, a new filter).
    int rebuildCount() const { return m_rebuilds; }

private:
    struct Keys;
    struct GroupAgg;
    struct PeriodAgg;
    struct PairAgg;
    struct PairAggs;

    void rowInserted(db::RowId row) override;
    void rowAboutToChange(db::RowId row) override;
    void rowChanged(db::RowId row) override;
    void rowAboutToBeDeleted(db::RowId row) override;
    void tableReset() override;

    void attach();
    void detach();
    void rebuild();
    void resync();
    void refreshNames();
    void recheckCurrent();
    void ensureSlots();
    void addRow(db::RowId row);
    void removeRow(db::RowId row);
    void tell() const;
    Keys &keys(Dimension d); // filled for every row counted
    Keys &keySlot(Dimension d, bool &fresh); // fresh: made now, not filled
    void ensureDays();
    int32_t dayOf(db::RowId r) const { return m_wantDays ? m_day[r] : kNoDay; }
    int32_t quantityOf(db::RowId r) const { return m_wantQuantities ? m_quantity[r] : 0; }
    void ensureQuantities();
    uint32_t keyOf(Keys &k, db::RowId row);
    // keyOf while every row is read, its usual case inline
    uint32_t bulkKeyOf(Keys &k, db::RowId row);
    static uint32_t intern(Keys &k, std::string_view text);
    void fillKeys(Keys &k);
    GroupAgg &groupAgg(Dimension d);
    PeriodAgg &periodAgg(Dimension d);
    PairAggs &pairAggs(Dimension name);
    void addRange(int32_t day);
    void removeRange(int32_t day);
    void refreshRange();
    void refreshPairs(PairAggs &p);

    db::DataSet &m_ds;
    db::DataSource &m_source;
    int m_listener = 0;
    std::vector<std::pair<db::DataSource *, int>> m_referenceListeners;
    bool m_namesStale = false;
    std::shared_ptr<db::Table> m_table;
    int m_dateColumn = -1;
    int m_quantityColumn = -1;

    std::vector<uint8_t> m_member;
    std::vector<int32_t> m_day;
    std::vector<int32_t> m_quantity;
    int64_t m_memberCount = 0;
    bool m_bulk = false; // every row being read: keys trusted once seen
    bool m_wantDays = false; // read with every row once a figure needed them
    bool m_wantQuantities = false;
    int m_rebuilds = 0;

    int32_t m_minDay = kNoDay, m_maxDay = kNoDay;
    int64_t m_minCount = 0, m_maxCount = 0;
    int64_t m_datedCount = 0;
    bool m_rangeStale = false;

    std::vector<std::unique_ptr<Keys>> m_keys; // by dimension, made on first use
    std::vector<std::unique_ptr<GroupAgg>> m_groups;
    std::vector<std::unique_ptr<PeriodAgg>> m_periods;
    std::vector<std::unique_ptr<PairAggs>> m_pairs;
};

// Month index of a day (year * 12 + month - 1) and its period's index.
int periodIndex(int32_t day, Period p);
int32_t periodFirstDay(int index, Period p);
QString periodLabel(int index, Period p);
QString dayText(int32_t day); // dd.MM.yyyy
// "рост", "спад" or "нет" (no figure), from the statistic's sign.
QString trendText(double laplace);
// Whether the statistic tells a trend at the 5% level (|U| > 1.96).
bool trendSignificant(double laplace);

} // namespace charts
