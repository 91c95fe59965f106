// The numbers behind every chart against SQLite over the same rows: on the
// demo register, on hand-made registers, and after each kind of change.
#include "chartsfixture.h"

#include <data/newsnapshot.h>
#include <platform/db/blockfile.h>

#include <functional>

using charts::Dimension;
using charts::FailureFigures;
using charts::Measure;
using charts::Period;

namespace {

Register handMade(const std::vector<FailureRow> &rows)
{
    Register r;
    for (const FailureRow &f : rows)
        addFailure(r, f);
    return r;
}

// One register for the parameterised test. make is a function so that the register is built when
// its test runs, not while the program's static objects are being set up.
struct Case {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char *name;
    std::function<Register()> make;
    const char *filter = nullptr; // a record filter in force on the failure list
};

const Case kCases[] = {
    {"standard", [] { return Register::standard(); }},
    {"oneFailure",
     [] {
         return handMade({{2, D(2021, 4, 5)}});
     }},
    {"twoOnTheSameDay",
     [] {
         return handMade({{2, D(2021, 4, 5), 2, 2, 3}, {3, D(2021, 4, 5), 2, 2, 4}});
     }},
    {"emptyPeriod",
     [] {
         // Nothing in February, so a monthly trend needs a zero between 1 and 2 failures.
         return handMade({{2, D(2020, 1, 15)}, {3, D(2020, 3, 2), 3, 3, 2}, {4, D(2020, 3, 30)}});
     }},
    {"noDateAndEmptyTexts",
     [] {
         // A failure without a date can count in a Pareto chart but has no place in a trend. The
         // other two have causes that differ only in the case of one letter, and dates one day
         // apart in different years.
         return handMade({{2, db::Value(), 2, 2, 1, "", ""},
                          {3, D(2019, 12, 31), 3, 4, 2, "", "Коррозия"},
                          {4, D(2020, 1, 1), 3, 4, 0, "Течь", "коррозия"}});
     }},
    {"quantitiesOutrankCounts",
     [] {
         // The ranking depends on the measure. By failures name 2 leads with 2 against 1 and 1; by
         // quantity name 3 leads with 10 against 2 and 0.
         return handMade({{2, D(2018, 1, 1), 2, 2, 1},
                          {3, D(2018, 6, 1), 2, 2, 1},
                          {4, D(2019, 2, 1), 3, 3, 10},
                          {5, D(2020, 2, 1), 3, 4, 0}});
     }},
    {"timesOfDay",
     [] {
         // Times are in milliseconds: 86399999 is the last one of 31 January and 1 is just after
         // midnight on 1 February, so the two belong to different months. The row from 1899
         // stretches a monthly trend to 1443 columns, from December 1899 to February 2020.
         return handMade({{2, db::Value::fromDateTime(db::dayNumber(2020, 1, 31), 86399999)},
                          {3, db::Value::fromDateTime(db::dayNumber(2020, 2, 1), 1)},
                          {4, db::Value::fromDateTime(db::dayNumber(2020, 2, 29), 43200000), 3},
                          {5, db::Value::fromDateTime(db::dayNumber(1899, 12, 29), 86399999), 3}});
     }},
    {"filterToOneLocation", [] { return Register::standard(); }, "Reactor = 'Блок 1'"},
    {"filterLeavesNothing", [] { return Register::standard(); }, "Reactor = 'Нет такого'"},
};

class FiguresTest : public ChartsTest, public ::testing::WithParamInterface<Case> { };

} // namespace

TEST_P(FiguresTest, EveryFigureEqualsSqlOverTheSameRows)
{
    start(GetParam().make());
    // The filter is set after start(), which loads the rows, and before the figures are made, so
    // they begin on a list that is already narrowed.
    if (GetParam().filter)
        dm->ApplyRecordFilter(QString::fromUtf8(GetParam().filter), {});
    FailureFigures figures(dm->cliFaultek, dm->srcFaultek);
    expectSameFigures(figures, dm->cliFaultek);
}

INSTANTIATE_TEST_SUITE_P(Registers, FiguresTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

// Separate from FiguresTest, because TEST_F cannot be used with a fixture that takes parameters.
class FiguresByHandTest : public ChartsTest { };

TEST_F(FiguresByHandTest, DemoRegisterEqualsSql)
{
    const std::string bytes = db::joinCumulativeBlocks(data::demoSnapshotStates(3000));
    QFile f(QFileInfo(exePath()).absolutePath() + QStringLiteral("/Data/faultek.bin"));
    // Replaces the program's data file as a whole, so nothing of the register from the set-up
    // remains behind the new bytes.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), qint64(bytes.size()));
    // The file must be closed before restart(), or the program could read it while part of it is
    // still in the buffer.
    f.close();
    restart();
    ASSERT_EQ(dm->cliFaultek.recordCount(), 3000);
    FailureFigures figures(dm->cliFaultek, dm->srcFaultek);
    expectSameFigures(figures, dm->cliFaultek);
    // and narrowed by a filter on a date, as the filter window writes it
    dm->ApplyRecordFilter(QStringLiteral("NDate >= '01.01.2015'"), {});
    // Both bounds matter: a filter that kept all rows or none would make the comparison below say
    // little.
    ASSERT_GT(dm->cliFaultek.recordCount(), 0);
    ASSERT_LT(dm->cliFaultek.recordCount(), 3000);
    expectSameFigures(figures, dm->cliFaultek);
}

TEST_F(FiguresByHandTest, SmallCasesGiveTheFiguresTheirDefinitionsGive)
{
    // one failure: no time between failures, no period to count a rate over
    start(handMade({{2, D(2021, 4, 5)}}));
    {
        // The figures hold on to the list of the running register, so each block ends their life
        // before start() brings in the next one.
        FailureFigures figures(dm->cliFaultek, dm->srcFaultek);
        const charts::Reliability rel = figures.reliability(Dimension::Naimen);
        ASSERT_EQ(rel.rows.size(), 1u);
        EXPECT_EQ(rel.rows[0].failures, 1);
        // Not a number rather than 0, since 0 is a real result: it is what two failures on one day
        // give below.
        EXPECT_TRUE(std::isnan(rel.rows[0].mtbfDays));
        EXPECT_TRUE(std::isnan(rel.rows[0].perYear));
        EXPECT_TRUE(std::isnan(rel.rows[0].laplace));
        const charts::Pareto p = figures.pareto(Dimension::Naimen, Measure::Count, 5);
        ASSERT_EQ(p.bars.size(), 1u);
        EXPECT_DOUBLE_EQ(p.bars[0].cumulativePercent, 100.0);
    }
    // two on the same day: zero days between them
    start(handMade({{2, D(2021, 4, 5)}, {3, D(2021, 4, 5)}}));
    {
        FailureFigures figures(dm->cliFaultek, dm->srcFaultek);
        const charts::Reliability rel = figures.reliability(Dimension::Naimen);
        ASSERT_EQ(rel.rows.size(), 1u);
        EXPECT_EQ(rel.rows[0].mtbfDays, 0.0);
        EXPECT_TRUE(std::isnan(rel.rows[0].laplace));
    }
    // January and March: February shows as zero
    start(handMade({{2, D(2020, 1, 15)}, {3, D(2020, 3, 2)}, {4, D(2020, 3, 30)}}));
    {
        FailureFigures figures(dm->cliFaultek, dm->srcFaultek);
        const charts::Trend t = figures.trend(Period::Month, Dimension::Reactor, Measure::Count, 0);
        ASSERT_EQ(t.periods.size(), 3u);
        EXPECT_EQ(t.periods[1].label, QStringLiteral("02.2020"));
        EXPECT_EQ(charts::dayText(t.periods[1].firstDay), QStringLiteral("01.02.2020"));
        // The end day is the first day after the period, so neighbouring periods meet without a
        // gap or an overlap.
        EXPECT_EQ(charts::dayText(t.periods[1].endDay), QStringLiteral("01.03.2020"));
        ASSERT_EQ(t.series.size(), 1u);
        EXPECT_EQ(t.series[0].values, (std::vector<int64_t> {1, 0, 2}));
        const charts::Trend q = figures.trend(Period::Quarter, Dimension::Reactor, Measure::Count, 0);
        ASSERT_EQ(q.periods.size(), 1u);
        EXPECT_EQ(q.periods[0].label, QStringLiteral("I кв. 2020"));
        // failures late in the period: the rate rises
        const charts::Reliability rel = figures.reliability(Dimension::Naimen);
        ASSERT_EQ(rel.rows.size(), 1u);
        // The span from 15 January to 30 March 2020 is 75 days, and 2 March is day 47, past the
        // middle at 37.5. Failures gathered late give a positive statistic.
        EXPECT_GT(rel.rows[0].laplace, 0);
        EXPECT_EQ(charts::trendText(rel.rows[0].laplace), QStringLiteral("рост"));
        // Three failures have two gaps between them: 75 / 2 = 37.5 days.
        EXPECT_DOUBLE_EQ(rel.rows[0].mtbfDays, (D(2020, 3, 30).dayNumber() - D(2020, 1, 15).dayNumber()) / 2.0);
    }
}

// Posts, deletes and filters change the totals they touch: the figures stay
// equal to SQLite over the rows shown, and no change reads every row again.
TEST_F(FiguresByHandTest, RowChangesKeepEveryFigureWithoutReadingAllRowsAgain)
{
    FailureFigures figures(dm->cliFaultek, dm->srcFaultek);
    // every kind of figure asked once, so each is kept from now on
    expectSameFigures(figures, dm->cliFaultek);
    // Read after the first comparison, so the reading needed to build the figures is not held
    // against the steps.
    const int rebuilds = figures.rebuildCount();
    int told = 0;
    figures.changed = [&] { ++told; };
    db::DataSet &f = dm->cliFaultek;

    struct Step {
        const char *what;
        std::function<void()> run;
    };
    // The steps build on one another: each starts from the rows and the filter the previous one
    // left, so their order is part of the test.
    const Step steps[] = {
        {"a new count",
         [&] {
             f.first();
             f.edit();
             f.fieldByName("NCount").setAsInteger(7);
             f.post();
         }},
        {"another name",
         [&] {
             f.setRecNo(2);
             f.edit();
             f.fieldByName("INaimen").setAsInteger(4);
             f.post();
         }},
        {"another cause text",
         [&] {
             f.setRecNo(3);
             f.edit();
             f.fieldByName("BriefCase").setAsString("Коррозия");
             f.post();
         }},
        {"a later date",
         [&] {
             // Later than the other dates, so the whole period grows and with it the trend's
             // columns and the rates per year.
             f.setRecNo(4);
             f.edit();
             f.fieldByName("NDate").setValue(D(2023, 7, 1));
             f.post();
         }},
        {"a new failure",
         [&] {
             // Posting a new failure asks for confirmation. The answer is queued first, and the
             // last check of the test makes sure it was used up.
             dialogs.answerYes();
             f.insert();
             f.fieldByName("NDate").setValue(D(2022, 2, 2));
             f.fieldByName("IReactor").setAsInteger(3);
             f.fieldByName("INaimen").setAsInteger(3);
             f.fieldByName("NCount").setAsInteger(4);
             f.post();
         }},
        {"the earliest failure deleted",
         [&] {
             // Removing the earliest date moves the start of the period, which cannot be found by
             // subtracting from a total. A failed ASSERT leaves only this lambda; the loop goes
             // on.
             ASSERT_TRUE(f.locate("ID_Faultek", {I(6)}));
             f.deleteRecord();
         }},
        {"a filter", [&] { dm->ApplyRecordFilter(QStringLiteral("Reactor = 'Блок 2'"), {}); }},
        {"a post under the filter moving the row out of it",
         [&] {
             // Location 2 is not "Блок 2", whose key is 3, so the row leaves the filtered list at
             // the moment it is posted.
             f.first();
             f.edit();
             f.fieldByName("IReactor").setAsInteger(2);
             f.post();
         }},
        {"a filter that leaves nothing", [&] { dm->ApplyRecordFilter(QStringLiteral("NCount > 1000"), {}); }},
        {"the filter cancelled", [&] { dm->CancelRecordFilter(); }},
        {"the last failure deleted",
         [&] {
             f.last();
             f.deleteRecord();
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const int before = told;
        step.run();
        // More than before, not exactly one more, as a single step may raise several notices.
        EXPECT_GT(told, before) << "the change is told";
        expectSameFigures(figures, f);
        EXPECT_EQ(figures.rebuildCount(), rebuilds) << "no change reads every row again";
    }
    EXPECT_EQ(dialogs.pendingAnswers(), 0);
}

// A reference renamed: every failure naming it shows the new name, and so do the figures.
TEST_F(FiguresByHandTest, ARenamedReferenceRenamesItsGroups)
{
    FailureFigures figures(dm->cliFaultek, dm->srcFaultek);
    // Names live in data sets of their own, so the figures must be told to watch them; changes in
    // the failure list alone would not reveal a rename.
    for (db::DataSource *names : {&dm->srcReactor, &dm->srcSystem, &dm->srcGroupNaimen, &dm->srcNaimen})
        figures.watchNames(*names);
    expectSameFigures(figures, dm->cliFaultek);
    const int rebuilds = figures.rebuildCount();
    db::DataSet &names = dm->cliNaimen;
    names.setMasterSource(nullptr);
    ASSERT_TRUE(names.locate("ID_Naimen", {I(2)}));
    names.edit();
    names.fieldByName("Name_Naimen").setAsString("Течь");
    names.post();
    // A second rename in another list before any figure is asked for, so that two changes are
    // waiting at once.
    ASSERT_TRUE(dm->cliReactor.locate("ID_Reactor", {I(3)}));
    dm->cliReactor.edit();
    dm->cliReactor.fieldByName("Name_Reactor").setAsString("Блок 2А");
    dm->cliReactor.post();
    for (const std::string &name : column(dm->cliFaultek, "Naimen"))
        EXPECT_NE(name, "Течь по сальнику") << "the list shows the new name";
    expectSameFigures(figures, dm->cliFaultek);
    // Two renames cost one reading, because it is put off until a figure is wanted. The check must
    // therefore stand after the comparison that asks for the figures.
    EXPECT_EQ(figures.rebuildCount(), rebuilds + 1) << "the names read again once, when asked";
    const charts::Pareto p = figures.pareto(Dimension::Naimen, Measure::Count, 0);
    ASSERT_FALSE(p.bars.empty());
    EXPECT_EQ(p.bars[0].label, QStringLiteral("Течь"));
}
