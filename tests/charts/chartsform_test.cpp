// The charts window through its command, controls and actions: what each
// chart shows, its updates on posts, its clicks, its files and its print.
#include "chartsfixture.h"

#include <charts/chartsform.h>
#include <charts/reliabilitymodel.h>

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QBarSeries>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableView>
#include <QValueAxis>

using charts::Dimension;
using charts::Measure;

namespace {

// Drives the real window: a test loads a register, opens the form through the host, changes a
// control and calls settle() before it reads the chart. What the chart holds is then compared with
// SqlReference, which works the same figure out in SQL from the rows of dm->cliFaultek. The
// helpers below find the form, unpack chart series and run outside programs on the files the form
// writes.
class ChartsFormTest : public ChartsTest {
protected:
    TChartsForm *open()
    {
        host->run(frame::cmd::OpenCharts);
        settle();
        // A window that did not open gives null here instead of a crash, so a test can stop with
        // ASSERT_TRUE on the result.
        QMdiSubWindow *w = host->find(frame::win::TChartsForm);
        return w ? qobject_cast<TChartsForm *>(w->widget()) : nullptr;
    }
    void close(TChartsForm *form)
    {
        // The form sits inside an MDI subwindow, and it is that parent which is closed, as a user
        // would close it. The form pointer is not to be used afterwards; open() gives a fresh one.
        qobject_cast<QMdiSubWindow *>(form->parentWidget())->close();
        settle();
    }
    template<class S>
    static std::vector<S *> seriesOf(QChart *chart)
    {
        // Keeps the chart's own order, which the tests rely on when they take lines[0] as the
        // running percentage and lines[1] as the 80% mark. Plain, stacked and horizontal bar
        // series are sibling classes in Qt Charts, so asking for one kind does not pick up
        // another.
        std::vector<S *> out;
        for (QAbstractSeries *s : chart->series())
            if (auto *x = qobject_cast<S *>(s))
                out.push_back(x);
        return out;
    }
    static std::vector<double> values(QBarSet *set)
    {
        std::vector<double> out;
        for (int i = 0; i < set->count(); ++i)
            out.push_back(set->at(i));
        return out;
    }
    // The failure keys the list shows now.
    std::vector<int64_t> shownIds() { return keys(dm->cliFaultek, "ID_Faultek"); }
    // The keys of the failures SQLite finds over all rows for a condition.
    std::vector<int64_t> sqlIds(const std::string &where)
    {
        // SqlReference has to take its rows while the filter is off, or the condition would be
        // tried only on rows the list already shows. Filtering is switched on again whatever it
        // was before, so call this with a record filter in force.
        dm->cliFaultek.setFiltered(false);
        SqlReference sql(dm->cliFaultek);
        dm->cliFaultek.setFiltered(true);
        std::vector<int64_t> out;
        sqlite3_stmt *st = nullptr;
        // The condition is pasted in as it stands, so its text literals must come already quoted.
        // The keys are sorted because the tests compare whole vectors, position by position.
        sqlite3_prepare_v2(sql.db(), ("SELECT id FROM f WHERE " + where + " ORDER BY id").c_str(), -1, &st, nullptr);
        // EXPECT and not ASSERT, because ASSERT can only leave a function that returns void. A
        // condition SQLite rejects leaves st null: the loop is skipped, finalizing null does
        // nothing, and an empty list comes back with the failure recorded.
        EXPECT_TRUE(st) << sqlite3_errmsg(sql.db());
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        return out;
    }
    static QString run(const QString &program, const QStringList &args, int *exitCode = nullptr)
    {
        QProcess p;
        p.start(program, args);
        // A program that is not installed fails here too, since a process that did not start
        // cannot finish. The tests therefore need python3 and pdftotext on the path.
        EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
        if (exitCode)
            *exitCode = p.exitCode();
        // Standard output comes first because callers test how the text starts. Errors follow it,
        // so a failed Python assertion shows up in the test's message.
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    }
    // A new directory for each test, removed with its contents when the fixture is destroyed.
    QTemporaryDir files;
};

// Five failures of the standard register and three more: a cause with an
// apostrophe, a second location for one name.
Register moreFailures()
{
    Register r = Register::standard();
    // The one failure here whose cause is not plain "Износ", which makes it the whole of "Прочие"
    // when causes are limited to one bar. The next two rows leave the cause at its default.
    addFailure(r, {7, D(2021, 6, 1), 2, 3, 2, "Уточнение", "Износ 'сальника'"});
    addFailure(r, {8, D(2021, 8, 1), 3, 3, 5});
    addFailure(r, {9, D(2021, 9, 1), 3, 2, 1});
    return r;
}

} // namespace

TEST_F(ChartsFormTest, OpensOnceFromItsCommandInItsStoredPlace)
{
    EXPECT_TRUE(host->enabled(frame::cmd::OpenCharts));
    TChartsForm *form = open();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Диаграммы"));
    // The command is given a second time while the window is open: it must bring back the same
    // form, not add a subwindow.
    host->run(frame::cmd::OpenCharts);
    settle();
    EXPECT_EQ(host->mdi()->subWindowList().size(), 1) << "one window at a time";
    EXPECT_EQ(open(), form);
    EXPECT_EQ(form->tabs()->count(), 3);
    EXPECT_EQ(form->tabs()->tabText(0), QStringLiteral("Парето"));
    EXPECT_EQ(form->tabs()->tabText(1), QStringLiteral("Тренд"));
    EXPECT_EQ(form->tabs()->tabText(2), QStringLiteral("Надежность"));
    auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    // The geometry is set on the subwindow and has to survive a close and a new open, so it must
    // pass through the form's storage and not merely stay in a living object.
    sub->setGeometry(30, 40, 700, 500);
    close(form);
    form = open();
    ASSERT_TRUE(form);
    EXPECT_EQ(qobject_cast<QMdiSubWindow *>(form->parentWidget())->geometry(), QRect(30, 40, 700, 500));
    EXPECT_EQ(form->storage()->section(), QStringLiteral("TChartsForm"));
    EXPECT_EQ(form->storage()->store(), settings::Store::IniFile);
}

TEST_F(ChartsFormTest, ParetoShowsItsBarsLineAndMarkAsTheFiguresSay)
{
    start(moreFailures());
    TChartsForm *form = open();
    ASSERT_TRUE(form);
    // One reference serves all three choices, because only the controls change in the loop and the
    // rows stay as they are.
    SqlReference sql(dm->cliFaultek);
    struct Choice {
        Dimension column;
        Measure measure;
        int limit;
    };
    // The three limits take different paths: 15 is more than there are names, so nothing is lumped
    // together; 1 leaves one named cause and a bar for the rest; 0 means no limit.
    for (const Choice &c :
         {Choice {Dimension::Naimen, Measure::Count, 15}, Choice {Dimension::BriefCase, Measure::Quantity, 1},
          Choice {Dimension::Reactor, Measure::Quantity, 0}}) {
        SCOPED_TRACE(charts::dimensionInfo(c.column).field);
        // The enum value is used as the list index, so the entries of these boxes must stand in
        // the order of the enums.
        form->paretoColumn()->setCurrentIndex(int(c.column));
        form->paretoMeasure()->setCurrentIndex(int(c.measure));
        form->paretoLimit()->setValue(c.limit);
        settle();
        const std::vector<SqlReference::Group> groups = sql.pareto(c.column, c.measure);
        QChart *chart = form->chart(TChartsForm::ParetoPage);
        const auto bars = seriesOf<QBarSeries>(chart);
        ASSERT_EQ(bars.size(), 1u);
        const std::vector<double> shown = values(bars[0]->barSets().front());
        // The number of bars with a name of their own. With two causes and a limit of 1 it is
        // min(2, 1) = 1, and the next check then expects 1 + 1 = 2 bars, the second being
        // "Прочие". With limit 0 it is the number of groups and no bar is added.
        const size_t named = c.limit > 0 ? std::min(groups.size(), size_t(c.limit)) : groups.size();
        ASSERT_EQ(shown.size(), named + (named < groups.size() ? 1 : 0));
        // Only named bars have an SQL group to compare with. The bar for the rest is covered by
        // its label and by the line's last point.
        for (size_t i = 0; i < named; ++i)
            EXPECT_EQ(shown[i], double(groups[i].value)) << groups[i].label;
        for (size_t i = 1; i < named; ++i)
            EXPECT_GE(shown[i - 1], shown[i]) << "descending";
        auto *axis = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Horizontal).front());
        ASSERT_TRUE(axis);
        if (named < groups.size()) {
            EXPECT_EQ(axis->categories().back(), QStringLiteral("Прочие"));
        }
        const auto lines = seriesOf<QLineSeries>(chart);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]->name(), QStringLiteral("Накопленный процент"));
        ASSERT_EQ(size_t(lines[0]->count()), shown.size());
        for (size_t i = 0; i < named; ++i)
            EXPECT_NEAR(lines[0]->at(int(i)).y(), groups[i].cumulativePercent, 1e-9);
        // Holds with and without "Прочие": the last bar, whatever it is, has to bring the sum to
        // the whole.
        EXPECT_NEAR(lines[0]->points().back().y(), 100.0, 1e-9);
        EXPECT_EQ(lines[1]->name(), QStringLiteral("80%"));
        for (const QPointF &p : lines[1]->points())
            EXPECT_EQ(p.y(), 80.0);
        EXPECT_TRUE(chart->title().startsWith(QStringLiteral("Парето: ")));
        // The title's dates are those of the first and last failure in the list. The second one,
        // 01.09.2021, is failure 9 from moreFailures().
        EXPECT_TRUE(chart->title().contains(QStringLiteral("с 09.01.2019 по 01.09.2021")))
            << chart->title().toStdString();
    }
}

TEST_F(ChartsFormTest, TrendStacksOrDrawsEverySeriesWithEmptyPeriodsAsZero)
{
    start(moreFailures());
    TChartsForm *form = open();
    form->tabs()->setCurrentIndex(TChartsForm::TrendPage);
    // Only the period is chosen. Column, measure and style stay as the window opens, so this part
    // also depends on the defaults being location, number of failures and stacked bars.
    form->trendPeriod()->setCurrentIndex(int(charts::Period::Month));
    settle();
    SqlReference sql(dm->cliFaultek);
    const auto cells = sql.trend(Dimension::Reactor, charts::Period::Month, Measure::Count);
    // Both ends are period numbers and both are included, hence last - first + 1 columns. January
    // 2019 to September 2021 makes 12 + 12 + 9 = 33 months.
    const auto [first, last] = sql.periodRange(charts::Period::Month);
    QChart *chart = form->chart(TChartsForm::TrendPage);
    const auto stacked = seriesOf<QStackedBarSeries>(chart);
    ASSERT_EQ(stacked.size(), 1u);
    auto *axis = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Horizontal).front());
    ASSERT_EQ(axis->count(), last - first + 1);
    EXPECT_EQ(axis->categories().front(), QStringLiteral("01.2019"));
    ASSERT_EQ(stacked[0]->barSets().size(), 2);
    int zeros = 0;
    for (QBarSet *set : stacked[0]->barSets()) {
        ASSERT_EQ(set->count(), last - first + 1);
        for (int i = 0; i < set->count(); ++i) {
            // SQL returns only the months that have failures, so a pair missing from cells means
            // the chart must hold 0 there, not leave the column out.
            const auto it = cells.find({set->label().toStdString(), first + i});
            EXPECT_EQ(set->at(i), it == cells.end() ? 0.0 : double(it->second))
                << set->label().toStdString() << " " << i;
            zeros += set->at(i) == 0;
        }
    }
    // Two locations over 33 months are 66 cells and there are 8 failures, so at least 58 cells
    // must be zero. Without this check the comparison above could pass on data that has no gaps.
    EXPECT_GT(zeros, 0) << "months without failures are there, as zero";
    // lines: one per location, the same numbers
    form->trendStyle()->setCurrentIndex(1);
    settle();
    // Fetched again after the redraw instead of trusting the old pointer, as the series in it
    // belong to the earlier drawing.
    chart = form->chart(TChartsForm::TrendPage);
    const auto lines = seriesOf<QLineSeries>(chart);
    ASSERT_EQ(lines.size(), 2u);
    for (QLineSeries *line : lines)
        for (int i = 0; i < line->count(); ++i) {
            const auto it = cells.find({line->name().toStdString(), first + i});
            EXPECT_EQ(line->at(i).y(), it == cells.end() ? 0.0 : double(it->second));
        }
    // years, by name, summing "Количество"
    form->trendPeriod()->setCurrentIndex(int(charts::Period::Year));
    form->trendColumn()->setCurrentIndex(int(Dimension::Naimen));
    form->trendMeasure()->setCurrentIndex(int(Measure::Quantity));
    settle();
    // The style is still lines from the step before, so the yearly figures are read from line
    // series too.
    const auto years = sql.trend(Dimension::Naimen, charts::Period::Year, Measure::Quantity);
    chart = form->chart(TChartsForm::TrendPage);
    ASSERT_EQ(qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Horizontal).front())->categories(),
              QStringList({"2019", "2020", "2021"}));
    for (QLineSeries *line : seriesOf<QLineSeries>(chart))
        for (int i = 0; i < line->count(); ++i) {
            // For years the period number is the year itself, so point 0 is 2019 and point 2 is
            // 2021.
            const auto it = years.find({line->name().toStdString(), 2019 + i});
            EXPECT_EQ(line->at(i).y(), it == years.end() ? 0.0 : double(it->second));
        }
}

TEST_F(ChartsFormTest, ReliabilityTableSortsAndTheChartFollowsItsOrder)
{
    start(moreFailures());
    TChartsForm *form = open();
    form->tabs()->setCurrentIndex(TChartsForm::ReliabilityPage);
    settle();
    SqlReference sql(dm->cliFaultek);
    const auto pairs = sql.reliability(Dimension::Naimen);
    charts::ReliabilityModel *model = form->reliabilityModel();
    // One row for each pair of name and location, which is how the reference keys its map as well.
    ASSERT_EQ(size_t(model->rowCount()), pairs.size());
    // the table shows them all, not only its model
    QTableView *table = form->reliabilityTable();
    // The header count and the row at the top edge come from the view, so they fail if the model
    // was filled without the view being told.
    EXPECT_EQ(table->verticalHeader()->count(), model->rowCount());
    EXPECT_EQ(table->rowAt(0), 0);
    EXPECT_EQ(model->headerData(charts::ReliabilityModel::Mtbf, Qt::Horizontal).toString(),
              QStringLiteral("Наработка на отказ, сут"));
    // sorted by the number of failures, most first, as it opens
    for (int r = 1; r < model->rowCount(); ++r)
        EXPECT_GE(model->row(r - 1).failures, model->row(r).failures);
    for (int r = 0; r < model->rowCount(); ++r) {
        const charts::ReliabilityRow &row = model->row(r);
        // at() throws for a pair SQL does not know, which ends the test as failed instead of
        // comparing with an empty entry.
        const SqlReference::Pair &p = pairs.at({row.name.toStdString(), row.location.toStdString()});
        EXPECT_EQ(model->index(r, charts::ReliabilityModel::First).data().toString(), charts::dayText(p.firstDay));
        EXPECT_EQ(model->index(r, charts::ReliabilityModel::Failures).data().toString(), QString::number(p.failures));
        // The last date is checked only for its form, two digits, two digits and a four-digit
        // year.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$"))
                        .match(model->index(r, charts::ReliabilityModel::Last).data().toString())
                        .hasMatch());
    }
    // the user sorts by failures per year through the header: the chart's bars are those rows, top down
    form->reliabilityTable()->sortByColumn(charts::ReliabilityModel::PerYear, Qt::DescendingOrder);
    settle();
    // A rate that is not a number would fail this comparison, so it also shows that each pair has
    // a rate in this register.
    for (int r = 1; r < model->rowCount(); ++r)
        EXPECT_GE(model->row(r - 1).perYear, model->row(r).perYear);
    QChart *chart = form->chart(TChartsForm::ReliabilityPage);
    const auto bars = seriesOf<QHorizontalBarSeries>(chart);
    ASSERT_EQ(bars.size(), 1u);
    QBarSet *set = bars[0]->barSets().front();
    ASSERT_EQ(set->count(), model->rowCount());
    // A horizontal bar chart puts its first category at the bottom, so the set is filled in
    // reverse for the table's first row to be on top. With 5 rows, row 0 is bar 4 and row 4 is bar
    // 0.
    for (int i = 0; i < set->count(); ++i)
        EXPECT_NEAR(set->at(set->count() - 1 - i), model->row(i).perYear, 1e-9) << "the first row on top";
    // the statistic of the trend test on the chart
    form->reliabilityFigure()->setCurrentIndex(2);
    settle();
    // The set is looked up again because the redraw for the other figure may have replaced it.
    set = seriesOf<QHorizontalBarSeries>(form->chart(TChartsForm::ReliabilityPage))[0]->barSets().front();
    for (int i = 0; i < set->count(); ++i)
        EXPECT_NEAR(set->at(set->count() - 1 - i), model->row(i).laplace, 1e-9);
}

TEST_F(ChartsFormTest, APostUpdatesTheOpenChartWithoutReadingAllRows)
{
    TChartsForm *form = open();
    // Both counters are read after the window has opened, so the reading and drawing done for
    // opening do not count against the post.
    const int rebuilds = form->figures().rebuildCount();
    const int draws = form->drawCount(TChartsForm::ParetoPage);
    db::DataSet &f = dm->cliFaultek;
    // Failure 4 is the one in the standard register with another name. Giving it name 2 merges the
    // two groups, so the number of bars changes and not only their height.
    ASSERT_TRUE(f.locate("ID_Faultek", {I(4)}));
    f.edit();
    f.fieldByName("INaimen").setAsInteger(2);
    f.post();
    settle();
    // Setting the field and posting must end in a single drawing, not one for each notice from the
    // data set.
    EXPECT_EQ(form->drawCount(TChartsForm::ParetoPage), draws + 1) << "drawn again once";
    EXPECT_EQ(form->figures().rebuildCount(), rebuilds);
    // Built after the post, since the reference has to hold the changed rows.
    SqlReference sql(f);
    const auto groups = sql.pareto(Dimension::Naimen, Measure::Count);
    const std::vector<double> shown =
        values(seriesOf<QBarSeries>(form->chart(TChartsForm::ParetoPage))[0]->barSets().front());
    ASSERT_EQ(shown.size(), groups.size());
    for (size_t i = 0; i < groups.size(); ++i)
        EXPECT_EQ(shown[i], double(groups[i].value));
    EXPECT_EQ(groups.size(), 1u) << "every failure has the one name now";
    // a delete, likewise
    f.first();
    f.deleteRecord();
    settle();
    // Five failures of one name less the deleted one leave a bar of 4. The unchanged rebuild count
    // below shows the delete was subtracted, not counted anew.
    EXPECT_EQ(seriesOf<QBarSeries>(form->chart(TChartsForm::ParetoPage))[0]->barSets().front()->at(0), 4.0);
    EXPECT_EQ(form->figures().rebuildCount(), rebuilds);
}

TEST_F(ChartsFormTest, ClicksNarrowTheFailureListUntilTheFilterIsCancelled)
{
    start(moreFailures());
    TChartsForm *form = open();
    form->paretoColumn()->setCurrentIndex(int(Dimension::BriefCase));
    form->paretoLimit()->setValue(1);
    settle();
    const charts::Pareto pareto = form->shownPareto();
    // With a limit of 1 there is "Износ", with 7 of the 8 failures, and "Прочие" with the
    // remaining one.
    ASSERT_EQ(pareto.bars.size(), 2u);
    ASSERT_EQ(pareto.bars[0].label, QStringLiteral("Износ"));
    // the first bar clicked with the mouse, half way up
    {
        QChartView *view = form->chartView(TChartsForm::ParetoPage);
        QChart *chart = view->chart();
        QBarSeries *bars = seriesOf<QBarSeries>(chart)[0];
        // The point is given in chart values: category 0 and half the bar's height, 3.5 for a bar
        // of 7. It is mapped to the chart, then to the scene, then to the view, so it hits the bar
        // at whatever size the window has.
        const QPointF inScene =
            chart->mapToScene(chart->mapToPosition(QPointF(0, bars->barSets().front()->at(0) / 2), bars));
        const QPoint at = view->mapFromScene(inScene);
        // The event goes to the viewport, which is the widget that receives the mouse in a
        // graphics view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }
    EXPECT_TRUE(dm->cliFaultek.filtered());
    // sqlIds() lifts the filter and puts it back before it returns, so the result does not depend
    // on which of the two arguments is evaluated first.
    EXPECT_EQ(shownIds(), sqlIds("BriefCase = 'Износ'"));
    // Without this the chart would still be built from the narrowed list and have no "Прочие" to
    // click.
    dm->CancelRecordFilter();
    settle();
    // "Прочие": a text with an apostrophe among them, quoted as the filter wants it
    seriesOf<QBarSeries>(form->chart(TChartsForm::ParetoPage))[0]->barSets().front()->clicked(1);
    settle();
    EXPECT_EQ(shownIds(), sqlIds("BriefCase <> 'Износ'"));
    // Names the expected key outright, so two lists that are equal only because both are empty
    // cannot pass.
    EXPECT_EQ(shownIds(), (std::vector<int64_t> {7}));
    dm->CancelRecordFilter();
    settle();

    // a trend bar: its location in its period; then a second click narrows further
    form->tabs()->setCurrentIndex(TChartsForm::TrendPage);
    form->trendPeriod()->setCurrentIndex(int(charts::Period::Year));
    settle();
    const charts::Trend trend = form->shownTrend();
    // The series is found by its label, so the test does not depend on the order of locations. Its
    // index is then used for the bar sets, which must be in the same order as the series of
    // shownTrend().
    int series = -1;
    for (size_t s = 0; s < trend.series.size(); ++s)
        if (trend.series[s].label == QStringLiteral("Блок 2"))
            series = int(s);
    ASSERT_GE(series, 0);
    // Column 2 is the third year, 2021, as the periods run from 2019.
    seriesOf<QStackedBarSeries>(form->chart(TChartsForm::TrendPage))[0]->barSets()[series]->clicked(2);
    settle();
    // The year is a half-open range, from its first day up to but not including the first day of
    // the next, so a time of day on 31 December still belongs to it.
    EXPECT_EQ(shownIds(), sqlIds("Reactor = 'Блок 2' AND d >= '2021-01-01' AND d < '2022-01-01'"));
    // Failure 7 is from 2021 as well but at the other location, so it must not be here.
    EXPECT_EQ(shownIds(), (std::vector<int64_t> {5, 8, 9}));
    form->tabs()->setCurrentIndex(TChartsForm::ReliabilityPage);
    settle();
    charts::ReliabilityModel *model = form->reliabilityModel();
    ASSERT_GT(model->rowCount(), 0);
    // A copy, because the click narrows the list and the model's rows change with it, while the
    // names are still needed for the expected condition.
    const charts::ReliabilityRow row = model->row(0);
    form->clickReliability(0);
    settle();
    // The filter from the trend bar was not cancelled, so the new condition is added to it. The
    // location appears twice for that reason, which does no harm.
    EXPECT_EQ(shownIds(),
              sqlIds("Reactor = 'Блок 2' AND d >= '2021-01-01' AND d < '2022-01-01' AND Naimen = '"
                     + row.name.toStdString() + "' AND Reactor = '" + row.location.toStdString() + "'"));
    EXPECT_FALSE(shownIds().empty());
    // the chart follows what the list shows
    EXPECT_EQ(form->figures().failureCount(), int64_t(shownIds().size()));
    dm->CancelRecordFilter();
    // The list itself is whole again before settle(); the figures are read after it.
    EXPECT_EQ(dm->cliFaultek.recordCount(), 8);
    settle();
    EXPECT_EQ(form->figures().failureCount(), 8);
}

TEST_F(ChartsFormTest, SavedFilesAreReadByIndependentReaders)
{
    TChartsForm *form = open();
    // A fixed window size, so that the picture is large enough for its labels and its width can be
    // checked against the view.
    form->resize(900, 600);
    settle();
    const QString base = files.filePath(QStringLiteral("pareto"));
    struct Entry {
        int index;
        const char *suffix;
    };
    // The index is the file type picked in the dialog, in the order of the filters checked below.
    // The name is given without an extension, so the form has to derive it from that choice.
    for (const Entry &e : {Entry {0, ".png"}, Entry {1, ".svg"}, Entry {2, ".pdf"}}) {
        SCOPED_TRACE(e.suffix);
        dialogs.enqueueSaveFile(base, e.index);
        form->saveAction()->trigger();
        const QString path = base + QLatin1String(e.suffix);
        ASSERT_TRUE(QFileInfo::exists(path)) << "the extension is added";
        EXPECT_TRUE(dialogs.shown(ui::BoxKind::Error).isEmpty());
    }
    EXPECT_EQ(dialogs.saveQuestions().back().filters,
              QStringList({"Рисунок PNG (*.png)", "Рисунок SVG (*.svg)", "Документ PDF (*.pdf)"}));
    int code = -1;
    // PNG: its header and its whole compressed picture, read by Python's zlib
    QString out = run(QStringLiteral("python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys,struct,zlib\n"
                                      "d=open(sys.argv[1],'rb').read()\n"
                                      "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
                                      "w,h=struct.unpack('>II',d[16:24])\n"
                                      "i=8;idat=b''\n"
                                      "while i<len(d):\n"
                                      " n=struct.unpack('>I',d[i:i+4])[0];t=d[i+4:i+8]\n"
                                      " if t==b'IDAT': idat+=d[i+8:i+8+n]\n"
                                      " i+=12+n\n"
                                      "raw=zlib.decompress(idat)\n"
                                      "assert len(raw)==h*(1+4*w), (len(raw),w,h)\n"
                                      "print(w,h)\n"),
                       base + QStringLiteral(".png")},
                      &code);
    // The script steps from chunk to chunk by 12 + n bytes: length, type and checksum take 4 each
    // and the data n. The unpacked size must be h * (1 + 4 * w), one filter byte for each line and
    // four bytes for each pixel; 10 by 2 pixels would give 2 * 41 = 82. A failed assertion ends
    // Python with a nonzero code.
    EXPECT_EQ(code, 0) << out.toStdString();
    // The script prints the width first. It must be twice the viewport's, so the picture is saved
    // at double the screen's resolution.
    EXPECT_TRUE(out.startsWith(QString::number(form->chartView(TChartsForm::ParetoPage)->viewport()->width() * 2)))
        << out.toStdString();
    // SVG: parsed by Python's XML reader, its texts the chart's Russian labels
    out = run(QStringLiteral("python3"),
              {QStringLiteral("-c"),
               QStringLiteral("import sys,xml.etree.ElementTree as E\n"
                              "r=E.parse(sys.argv[1]).getroot()\n"
                              "t=' '.join(''.join(e.itertext()) for e in r.iter() if e.tag.endswith('text'))\n"
                              "print(r.tag.endswith('svg'), t)\n"),
               base + QStringLiteral(".svg")},
              &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    // The parser puts the namespace in front of the tag, so the script tests only how the root's
    // name ends.
    EXPECT_TRUE(out.startsWith(QStringLiteral("True"))) << out.toStdString();
    // The labels can be found only if the file keeps them as text elements; letters drawn as
    // outlines would fail here.
    for (const char *label : {"Течь по сальнику", "Накопленный процент", "80%", "Число отказов"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(label))) << label << " in " << out.toStdString();
    // PDF: its text read by pdftotext
    out = run(QStringLiteral("pdftotext"), {base + QStringLiteral(".pdf"), QStringLiteral("-")}, &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    for (const char *label : {"Парето", "Течь по сальнику", "Накопленный процент", "09.01.2019"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(label))) << label << " in " << out.toStdString();

    // a file that cannot be written: a clear message, nothing left behind
    dialogs.enqueueSaveFile(files.filePath(QStringLiteral("no/such/folder/x")), 0);
    form->saveAction()->trigger();
    // Exactly one, because the loop above has already shown that the three good saves raised no
    // error.
    ASSERT_EQ(dialogs.shown(ui::BoxKind::Error).size(), 1);
    EXPECT_TRUE(dialogs.shown(ui::BoxKind::Error).front().text.startsWith(QStringLiteral("Не удалось")));
    // cancelled: nothing written
    dialogs.enqueueSaveCancel();
    form->saveAction()->trigger();
}

TEST_F(ChartsFormTest, PrintGoesThroughTheDialogInGreyAndCopyPutsPictureAndSvg)
{
    TChartsForm *form = open();
    form->tabs()->setCurrentIndex(TChartsForm::TrendPage);
    settle();
    const QString pdf = files.filePath(QStringLiteral("print.pdf"));
    // Starts as colour so that grey afterwards proves two things: the dialog function was called,
    // and the printer had been set to grey before it.
    QPrinter::ColorMode mode = QPrinter::Color;
    // Stands in for the print dialog. It sends the output to a PDF file, and returning true means
    // the user accepted. It refers to local variables, so it must not be called after this test
    // ends.
    form->printDialog = [&](QPrinter &printer) {
        mode = printer.colorMode();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    form->printAction()->trigger();
    EXPECT_EQ(mode, QPrinter::GrayScale);
    int code = -1;
    const QString out = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(out.contains(QStringLiteral("Тренд"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Блок 1"))) << out.toStdString();
    // cancelled in the dialog: nothing printed
    QFile::remove(pdf);
    // The earlier file is removed first; otherwise it would be taken for output of this second,
    // refused print.
    form->printDialog = [](QPrinter &) { return false; };
    form->printAction()->trigger();
    EXPECT_FALSE(QFileInfo::exists(pdf));

    // the grey look: no colour left, and the two series told apart by their fill
    const QSize size = form->chartView(TChartsForm::TrendPage)->viewport()->size();
    QImage grey(size, QImage::Format_RGB32);
    // A new QImage has undefined contents, and places the chart does not paint must not count as
    // colour.
    grey.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&grey);
        form->renderChart(p, QRectF(QPointF(0, 0), QSizeF(size)), TChartsForm::Look::Grey);
    }
    int coloured = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const QColor c = grey.pixelColor(x, y);
            // A pixel is coloured when its channels differ by more than 24. (200, 200, 200)
            // differs by 0 and passes as grey; (200, 190, 170) differs by 30 and is counted.
            coloured +=
                std::max({std::abs(c.red() - c.green()), std::abs(c.green() - c.blue()), std::abs(c.red() - c.blue())})
                > 24;
        }
    // Fewer than one pixel in a thousand: for 900 by 500 pixels the bound is 450.
    EXPECT_LT(coloured, grey.width() * grey.height() / 1000) << "grey throughout";
    QChart *chart = form->chart(TChartsForm::TrendPage);
    const auto sets = seriesOf<QStackedBarSeries>(chart)[0]->barSets();
    ASSERT_EQ(sets.size(), 2);
    // Drawing in grey works on the same chart the screen shows, so renderChart() has to put the
    // colours back when it is done.
    EXPECT_NE(sets[0]->brush().color(), QColor(Qt::gray)) << "back in colour on the screen";

    form->copyAction()->trigger();
    // One copy offers three forms at once, a picture, SVG and plain text, and the program that
    // pastes chooses among them.
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_FALSE(qvariant_cast<QImage>(mime->imageData()).isNull());
    EXPECT_TRUE(mime->data(QStringLiteral("image/svg+xml")).contains("<svg"));
    EXPECT_TRUE(mime->text().startsWith(QStringLiteral("Тренд")));
}

TEST_F(ChartsFormTest, AFilterThatLeavesNothingShowsEmptyCharts)
{
    TChartsForm *form = open();
    // No failure has so large a count, so the list is empty while the register is not.
    dm->ApplyRecordFilter(QStringLiteral("NCount > 1000"), {});
    settle();
    for (TChartsForm::Page page : {TChartsForm::ParetoPage, TChartsForm::TrendPage, TChartsForm::ReliabilityPage}) {
        // The page values double as tab indexes. Each page is brought to the front before its
        // chart is read.
        form->tabs()->setCurrentIndex(page);
        settle();
        QChart *chart = form->chart(page);
        EXPECT_TRUE(chart->series().isEmpty()) << page;
        EXPECT_TRUE(chart->title().contains(QStringLiteral("Нет"))) << chart->title().toStdString();
    }
    EXPECT_EQ(form->reliabilityModel()->rowCount(), 0);
    // and saved all the same
    dialogs.enqueueSaveFile(files.filePath(QStringLiteral("empty")), 2);
    // Type 2 is PDF. The tab is still the last one of the loop, so this saves the empty
    // reliability chart.
    form->saveAction()->trigger();
    EXPECT_TRUE(QFileInfo::exists(files.filePath(QStringLiteral("empty.pdf"))));
}

// A renamed failure name: the chart shows it on every failure, and a click
// finds every one of them, also those whose stored copy of the name is old.
TEST_F(ChartsFormTest, AClickOnARenamedNameFindsAllItsFailures)
{
    TChartsForm *form = open();
    db::DataSet &names = dm->cliNaimen;
    // Cut loose from its master, the list of names is no longer limited to the current group, and
    // locate() can reach name 2 from anywhere.
    names.setMasterSource(nullptr);
    ASSERT_TRUE(names.locate("ID_Naimen", {I(2)}));
    names.edit();
    names.fieldByName("Name_Naimen").setAsString("Течь");
    names.post();
    settle();
    const charts::Pareto &pareto = form->shownPareto();
    ASSERT_FALSE(pareto.bars.empty());
    EXPECT_EQ(pareto.bars[0].label, QStringLiteral("Течь"));
    EXPECT_EQ(pareto.bars[0].failures, 4);
    // The condition goes by the key, not by the label: "Naimen = 'Течь'" would miss failures that
    // still store the old text. Causes have no such key and are filtered by their text.
    EXPECT_EQ(form->paretoCondition(0), QStringLiteral("INaimen = 2"));
    form->clickPareto(0);
    settle();
    EXPECT_EQ(shownIds(), (std::vector<int64_t> {2, 3, 5, 6}));
    // the location and the name of a reliability row, likewise by their keys
    dm->CancelRecordFilter();
    form->tabs()->setCurrentIndex(TChartsForm::ReliabilityPage);
    settle();
    charts::ReliabilityModel *model = form->reliabilityModel();
    // The row is searched for because its place depends on the table's sorting.
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->row(r).name == QStringLiteral("Течь") && model->row(r).location == QStringLiteral("Блок 2"))
            row = r;
    ASSERT_GE(row, 0);
    // The key of "Блок 2" is 3; the digit in the label is part of the name and has nothing to do
    // with the key.
    EXPECT_EQ(form->reliabilityCondition(row), QStringLiteral("INaimen = 2 and IReactor = 3"));
    form->clickReliability(row);
    settle();
    EXPECT_EQ(shownIds(), (std::vector<int64_t> {2, 5}));
}
