/*
 * Holds the figures of the charts engine against the same figures worked out by SQLite.
 * expectSameFigures builds one SQL reference from the failures dataset and passes it with the
 * engine to the Pareto, trend and reliability comparisons, so both sides must stand on the same
 * failures. Each comparison asserts the sizes before it goes through the items. Whole numbers must
 * match exactly; fractions go through near.
 */
#include "chartsfixture.h"

#include <charts/registration.h>

#include <cmath>

using charts::Dimension;
using charts::Measure;
using charts::Period;

namespace {

// A value SQLite does not have arrives as NaN, which equals nothing, so it is tested apart. Above
// 1 the tolerance grows with the value: 2000 allows a difference of 2e-6, while 0.5 allows 1e-9.
void near(double engine, double sql, const std::string &what)
{
    if (std::isnan(sql)) {
        EXPECT_TRUE(std::isnan(engine)) << what << ": " << engine << " where SQLite has none";
        return;
    }
    EXPECT_NEAR(engine, sql, 1e-9 * std::max(1.0, std::fabs(sql))) << what;
}

} // namespace

void ChartsTest::registerWindows()
{
    charts::registerChartWindows(*host, *dm);
}

void expectSamePareto(charts::FailureFigures &figures, SqlReference &sql, Dimension d, Measure m)
{
    SCOPED_TRACE(charts::dimensionInfo(d).field);
    const std::vector<SqlReference::Group> groups = sql.pareto(d, m);
    // A limit of 0 means no limit. The groups are then compared index by index, so their order
    // must be the same as in SQL.
    const charts::Pareto all = figures.pareto(d, m, 0);
    ASSERT_EQ(all.bars.size(), groups.size());
    EXPECT_EQ(all.groups, int(groups.size()));
    long long total = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(groups[i].label);
        EXPECT_EQ(all.bars[i].label.toStdString(), groups[i].label);
        EXPECT_EQ(all.bars[i].value, groups[i].value);
        EXPECT_EQ(all.bars[i].failures, groups[i].failures);
        near(all.bars[i].cumulativePercent, groups[i].cumulativePercent, "cumulative percent");
        EXPECT_FALSE(all.bars[i].others);
        total += groups[i].value;
    }
    EXPECT_EQ(all.total, total);
    // limited: the first groups by name, the rest summed in "Прочие"
    for (int limit : {1, 2, 3}) {
        const charts::Pareto cut = figures.pareto(d, m, limit);
        // A limit that covers all groups leaves nothing to sum. Three groups with limit 3 stay
        // three bars, while limit 2 gives two named bars and one for the remaining group.
        if (int(groups.size()) <= limit) {
            EXPECT_EQ(cut.bars.size(), groups.size());
            continue;
        }
        ASSERT_EQ(cut.bars.size(), size_t(limit) + 1);
        long long rest = 0, restFailures = 0;
        for (size_t i = size_t(limit); i < groups.size(); ++i) {
            rest += groups[i].value;
            restFailures += groups[i].failures;
        }
        const charts::ParetoBar &others = cut.bars.back();
        EXPECT_TRUE(others.others);
        EXPECT_EQ(others.label, QStringLiteral("Прочие"));
        EXPECT_EQ(others.value, rest);
        EXPECT_EQ(others.failures, restFailures);
        EXPECT_EQ(others.members.size(), groups.size() - size_t(limit));
        // The last bar completes the running share to 100 percent. When the total is zero, the
        // share has to be 0.
        EXPECT_NEAR(others.cumulativePercent, total ? 100.0 : 0.0, 1e-9);
        near(cut.bars[size_t(limit) - 1].cumulativePercent, groups[size_t(limit) - 1].cumulativePercent, "last named");
    }
}

void expectSameTrend(charts::FailureFigures &figures, SqlReference &sql, Period p, Dimension d, Measure m)
{
    SCOPED_TRACE(std::string(charts::dimensionInfo(d).field) + " period " + std::to_string(int(p)));
    const auto cells = sql.trend(d, p, m);
    const charts::Trend trend = figures.trend(p, d, m, 0);
    if (cells.empty()) {
        EXPECT_TRUE(trend.periods.empty());
        EXPECT_TRUE(trend.series.empty());
        return;
    }
    const auto [first, last] = sql.periodRange(p);
    // Periods without failures are listed too, so the count follows from the range: indexes 5 to 8
    // make four periods.
    ASSERT_EQ(trend.periods.size(), size_t(last - first + 1));
    for (size_t i = 0; i < trend.periods.size(); ++i) {
        EXPECT_EQ(charts::periodIndex(trend.periods[i].firstDay, p), first + int(i));
        // endDay is the first day after the period, so the day before it is still inside and
        // endDay itself is not.
        EXPECT_EQ(charts::periodIndex(trend.periods[i].endDay - 1, p), first + int(i))
            << "the period ends where it should";
        EXPECT_NE(charts::periodIndex(trend.periods[i].endDay, p), first + int(i));
    }
    // SQL gives one value for each label and period. Their sums by label serve to check the number
    // of series and their order.
    std::map<std::string, long long> totals;
    for (const auto &[key, v] : cells)
        totals[key.first] += v;
    ASSERT_EQ(trend.series.size(), totals.size());
    for (const charts::TrendSeries &s : trend.series) {
        SCOPED_TRACE(s.label.toStdString());
        ASSERT_TRUE(totals.count(s.label.toStdString()));
        ASSERT_EQ(s.values.size(), trend.periods.size());
        for (size_t i = 0; i < s.values.size(); ++i) {
            const auto it = cells.find({s.label.toStdString(), first + int(i)});
            // a period without failures shows as zero
            EXPECT_EQ(s.values[i], it == cells.end() ? 0 : it->second) << "period " << i;
        }
    }
    // the largest series first
    for (size_t i = 1; i < trend.series.size(); ++i)
        EXPECT_GE(totals[trend.series[i - 1].label.toStdString()], totals[trend.series[i].label.toStdString()]);
    // limited to two series: the rest in "Прочие", each period the sum of theirs
    const charts::Trend cut = figures.trend(p, d, m, 2);
    // The summed series appears only from the third series on. With five series, those at 2, 3 and
    // 4 are added up period by period.
    if (trend.series.size() > 2) {
        ASSERT_EQ(cut.series.size(), 3u);
        EXPECT_TRUE(cut.series.back().others);
        for (size_t i = 0; i < trend.periods.size(); ++i) {
            long long rest = 0;
            for (size_t s = 2; s < trend.series.size(); ++s)
                rest += trend.series[s].values[i];
            EXPECT_EQ(cut.series.back().values[i], rest);
        }
    }
}

void expectSameReliability(charts::FailureFigures &figures, SqlReference &sql, Dimension name)
{
    SCOPED_TRACE(charts::dimensionInfo(name).field);
    const auto pairs = sql.reliability(name);
    const charts::Reliability rel = figures.reliability(name);
    ASSERT_EQ(rel.rows.size(), pairs.size());
    for (const charts::ReliabilityRow &r : rel.rows) {
        SCOPED_TRACE(r.name.toStdString() + " / " + r.location.toStdString());
        // Rows are matched by name and location, not by position, so the order of the engine's
        // rows is not checked.
        const auto it = pairs.find({r.name.toStdString(), r.location.toStdString()});
        ASSERT_NE(it, pairs.end());
        const SqlReference::Pair &p = it->second;
        EXPECT_EQ(r.failures, p.failures);
        EXPECT_EQ(r.firstDay, p.firstDay);
        EXPECT_EQ(r.lastDay, p.lastDay);
        near(r.mtbfDays, p.mtbf, "MTBF");
        near(r.perYear, p.perYear, "failures per year");
        near(r.laplace, p.laplace, "Laplace statistic");
    }
}

void expectSameFigures(charts::FailureFigures &figures, db::DataSet &failures)
{
    SqlReference sql(failures);
    EXPECT_EQ(figures.failureCount(), sql.count());
    // Pareto figures are compared for all dimensions, by number of failures and by quantity.
    for (const charts::DimensionInfo &info : charts::dimensions())
        for (Measure m : {Measure::Count, Measure::Quantity})
            expectSamePareto(figures, sql, info.dimension, m);
    // Trends take three dimensions only, which with three periods and two measures makes 18
    // comparisons.
    for (Period p : {Period::Month, Period::Quarter, Period::Year})
        for (Dimension d : {Dimension::Reactor, Dimension::Naimen, Dimension::BriefCase})
            for (Measure m : {Measure::Count, Measure::Quantity})
                expectSameTrend(figures, sql, p, d, m);
    for (Dimension d : {Dimension::Naimen, Dimension::ExectNaimen})
        expectSameReliability(figures, sql, d);
}
