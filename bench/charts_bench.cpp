// The charts window on the demo register scaled to N failures (default
// 1,000,000), offscreen: the first Pareto and the first trend, their figures
// alone and through the window until painted, against SQLite's GROUP BY for
// the same figures over a fair schema (integer keys, the period as an
// integer column, a covering index per query, built before the clock starts;
// also with SQLite finding each month from the date, as the figures do);
// then one failure posted while the chart is open, until the chart shows it.
// Each side runs three times in turns; the quickest run counts.
// Usage: charts_bench [failures]

#include "benchutil.h"
#include "demoregister.h"
#include "guibench.h"
#include "sqliteutil.h"

#include <common/testframe.h>

#include <charts/chartsform.h>
#include <charts/failurefigures.h>
#include <charts/registration.h>
#include <data/dm.h>
#include <platform/db/dataset.h>
#include <platform/ui/application.h>

#include <QChartView>
#include <QComboBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

using bench::Stopwatch;

namespace {

class Frame : public TestFrame {
public:
    Frame(data::TDM &dm, ui::Dialogs &dialogs)
        : TestFrame(dialogs)
    {
        resize(1280, 1000);
        setChildSize(QSize(1200, 900));
        charts::registerChartWindows(*this, dm);
    }
    TChartsForm *form() const { return qobject_cast<TChartsForm *>(activeChild()); }
};

void line(const std::string &what, double oursMs, double sqliteMs)
{
    std::printf("%-58s ours %9.2f ms  sqlite %9.2f ms  ours/sqlite %6.3f\n", what.c_str(), oursMs, sqliteMs,
                sqliteMs > 0 ? oursMs / sqliteMs : 0.0);
    std::fflush(stdout);
}

std::map<long long, long long> groupBy(sqlite3 *db, const std::string &sql, long long &sink)
{
    std::map<long long, long long> out;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        out[sqlite3_column_int64(st, 0)] += sqlite3_column_int64(st, 1);
        sink += sqlite3_column_int64(st, 1);
    }
    sqlite3_finalize(st);
    return out;
}

// Whether two lists of figures are the same, said in one line.
bool sameFigures(const char *what, std::vector<long long> ours, std::vector<long long> theirs)
{
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const bool same = ours == theirs;
    std::printf("    %s: %s\n", what,
                same ? ("the same " + std::to_string(ours.size()) + " figures").c_str() : "THE FIGURES DIFFER");
    return same;
}

template<class F>
double quickest(F f, int runs = 3)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        Stopwatch w;
        f();
        best = std::min(best, w.ms());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    bench::isolateGui(dir.path());
    ui::Application app(argc, argv);
    const int failures = argc > 1 ? std::atoi(argv[1]) : 1000000;
    bench::DemoRegister demo(dir.path(), failures);
    data::TDM &dm = demo.load();
    db::DataSet &faultek = dm.cliFaultek;
    std::printf("%d failures\n", faultek.recordCount());

    // SQLite: integer keys, the month as an integer, a covering index per figure
    sqlite3 *sql = nullptr;
    sqlite3_open(":memory:", &sql);
    bench::exec(sql, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
    bench::exec(sql,
                "CREATE TABLE f (id INTEGER PRIMARY KEY, INaimen INTEGER, IReactor INTEGER, month INTEGER, "
                "NCount INTEGER, unixday INTEGER)");
    {
        bench::exec(sql, "BEGIN");
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO f VALUES (?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
        const int32_t epoch = db::dayNumber(1970, 1, 1);
        const db::Field &id = faultek.fieldByName("ID_Faultek"), &naimen = faultek.fieldByName("INaimen"),
                        &reactor = faultek.fieldByName("IReactor"), &date = faultek.fieldByName("NDate"),
                        &count = faultek.fieldByName("NCount");
        for (int pos = 0; pos < faultek.recordCount(); ++pos) {
            sqlite3_reset(st);
            sqlite3_bind_int64(st, 1, faultek.valueAt(pos, id).toInt());
            sqlite3_bind_int64(st, 2, faultek.valueAt(pos, naimen).toInt());
            sqlite3_bind_int64(st, 3, faultek.valueAt(pos, reactor).toInt());
            const db::Value d = faultek.valueAt(pos, date);
            if (d.isNull()) {
                sqlite3_bind_null(st, 4);
                sqlite3_bind_null(st, 6);
            } else {
                sqlite3_bind_int64(st, 4, charts::periodIndex(d.dayNumber(), charts::Period::Month));
                sqlite3_bind_int64(st, 6, int64_t(d.dayNumber() - epoch) * 86400);
            }
            sqlite3_bind_int64(st, 5, faultek.valueAt(pos, count).toInt());
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
        bench::exec(sql, "COMMIT");
    }
    bench::exec(sql, "CREATE INDEX f_naimen ON f(INaimen, NCount)");
    bench::exec(sql, "CREATE INDEX f_trend ON f(IReactor, month, NCount)");
    bench::exec(sql, "CREATE INDEX f_dates ON f(IReactor, unixday)");
    bench::exec(sql, "ANALYZE");
    long long sink = 0;

    // 1. the first Pareto (failures by name), its figures alone
    std::map<long long, long long> sqlPareto;
    const double sqlite1 = quickest(
        [&] { sqlPareto = groupBy(sql, "SELECT INaimen, COUNT(*) FROM f GROUP BY INaimen ORDER BY 2 DESC", sink); });
    charts::Pareto pareto;
    const double ours1 = quickest([&] {
        charts::FailureFigures figures(faultek, dm.srcFaultek);
        pareto = figures.pareto(charts::Dimension::Naimen, charts::Measure::Count, 0);
    });
    line("first Pareto by name, its figures", ours1, sqlite1);
    {
        const double build = quickest([&] { charts::FailureFigures figures(faultek, dm.srcFaultek); });
        std::printf("    of which reading the rows shown: %.2f ms\n", build);
    }
    bool same = true;
    {
        long long total = 0;
        for (const auto &[k, v] : sqlPareto)
            total += v;
        std::printf("    %zu bars, %lld failures, SQLite %zu groups, %lld failures\n", pareto.bars.size(),
                    (long long)pareto.total, sqlPareto.size(), total);
        // every bar's count against every group's (the bars are named, SQLite's
        // groups numbered: compared as the sorted counts, the totals apart)
        std::vector<long long> ours, theirs;
        for (const charts::ParetoBar &bar : pareto.bars)
            ours.push_back(bar.value);
        for (const auto &[k, v] : sqlPareto)
            theirs.push_back(v);
        ours.push_back(pareto.total);
        theirs.push_back(total);
        same = sameFigures("Pareto, every group's count and the total", ours, theirs) && same;
    }

    // 2. the first trend (failures per month and location), its figures alone
    std::map<long long, long long> sqlTrend;
    const double sqlite2 = quickest([&] {
        sqlTrend = groupBy(sql,
                           "SELECT IReactor * 100000 + month, COUNT(*) FROM f WHERE month IS NOT NULL "
                           "GROUP BY IReactor, month",
                           sink);
    });
    charts::Trend trend;
    const double ours2 = quickest([&] {
        charts::FailureFigures figures(faultek, dm.srcFaultek);
        trend = figures.trend(charts::Period::Month, charts::Dimension::Reactor, charts::Measure::Count, 10);
    });
    line("first trend per month and location, its figures", ours2, sqlite2);
    {
        // SQLite finding the month from the date as the figures do, not given it
        const double fromDates = quickest([&] {
            groupBy(sql,
                    "SELECT IReactor * 100000 + CAST(strftime('%Y', unixday, 'unixepoch') AS INTEGER) * 12 + "
                    "CAST(strftime('%m', unixday, 'unixepoch') AS INTEGER) - 1, COUNT(*) FROM f "
                    "WHERE unixday IS NOT NULL GROUP BY 1",
                    sink);
        });
        line("    the same, SQLite taking the month from the date", ours2, fromDates);
    }
    {
        double days = 1e300, rest = 1e300;
        for (int i = 0; i < 3; ++i) {
            charts::FailureFigures figures(faultek, dm.srcFaultek);
            Stopwatch a;
            figures.firstDay();
            days = std::min(days, a.ms());
            Stopwatch b;
            figures.trend(charts::Period::Month, charts::Dimension::Reactor, charts::Measure::Count, 10);
            rest = std::min(rest, b.ms());
        }
        std::printf("    of which the dates %.2f ms, the rest %.2f ms\n", days, rest);
        const auto table = faultek.table();
        const int col = table->columnIndex("NDate");
        double sumd = 0;
        const double bare = quickest([&] {
            for (db::RowId r = 0; r < table->rowSlots(); ++r)
                if (table->rowAlive(r))
                    sumd += table->value(r, col).rawDouble();
        });
        std::printf("    the engine reading the dates and nothing else: %.2f ms (%g)\n", bare, sumd > 0 ? 1.0 : 0.0);
    }
    {
        size_t cells = 0;
        for (const auto &s : trend.series)
            cells += size_t(std::count_if(s.values.begin(), s.values.end(), [](int64_t v) { return v > 0; }));
        std::printf("    %zu series x %zu months, %zu cells with failures; SQLite %zu cells\n", trend.series.size(),
                    trend.periods.size(), cells, sqlTrend.size());
        // every cell with failures: its month and its count, against SQLite's
        // (location, month) groups, compared as sorted (month, count) pairs
        std::vector<long long> ours, theirs;
        for (const auto &series : trend.series)
            for (std::size_t m = 0; m < series.values.size(); ++m)
                if (series.values[m] > 0)
                    ours.push_back(charts::periodIndex(trend.periods[m].firstDay, charts::Period::Month) * 10000000LL
                                   + series.values[m]);
        for (const auto &[key, v] : sqlTrend)
            theirs.push_back((key % 100000) * 10000000LL + v);
        same = sameFigures("trend, every month and location's count", ours, theirs) && same;
    }

    // 3. the same through the window: opening it until the Pareto is painted,
    // then the trend page until painted
    Frame frame(dm, demo.dialogs());
    frame.show();
    app.processEvents();
    Stopwatch w3;
    frame.OpenChildWindow(frame::win::TChartsForm);
    TChartsForm *form = frame.form();
    form->chartView(TChartsForm::ParetoPage)->viewport()->repaint();
    const double window3 = w3.ms();
    line("open the window until the Pareto is painted", window3, sqlite1);
    form->trendPeriod()->setCurrentIndex(0);
    app.processEvents();
    Stopwatch w4;
    form->tabs()->setCurrentIndex(TChartsForm::TrendPage);
    form->refreshNow();
    form->chartView(TChartsForm::TrendPage)->viewport()->repaint();
    const double window4 = w4.ms();
    line("show the trend page (months) until painted", window4, sqlite2);

    // 4. one failure posted while the trend chart is open, until painted again
    form->tabs()->setCurrentIndex(TChartsForm::ParetoPage);
    app.processEvents();
    const int rebuilds = form->figures().rebuildCount();
    auto editOne = [&](int pos) {
        faultek.setRecNo(pos);
        faultek.edit();
        faultek.fieldByName("NCount").setAsInteger(faultek.fieldByName("NCount").asInteger() + 1);
        faultek.post();
    };
    editOne(faultek.recordCount() / 2); // the first post of a run pays for more than its row
    app.processEvents();
    double post = 1e300, figuresOnly = 1e300, engineOnly = 1e300;
    for (int i = 0; i < 3; ++i) {
        Stopwatch w;
        editOne(faultek.recordCount() / 3 + i);
        app.processEvents(); // the chart is drawn again when the loop comes to it
        form->chartView(TChartsForm::ParetoPage)->viewport()->repaint();
        post = std::min(post, w.ms());
    }
    {
        // the data module's post alone, with no window over it
        frame.mdi()->closeAllSubWindows();
        app.processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int i = 0; i < 3; ++i) {
            Stopwatch w;
            editOne(faultek.recordCount() / 4 + i);
            engineOnly = std::min(engineOnly, w.ms());
        }
        charts::FailureFigures figures(faultek, dm.srcFaultek);
        figures.pareto(charts::Dimension::Naimen, charts::Measure::Count, 15);
        for (int i = 0; i < 3; ++i) {
            Stopwatch w;
            editOne(faultek.recordCount() / 5 + i);
            figures.pareto(charts::Dimension::Naimen, charts::Measure::Count, 15);
            figuresOnly = std::min(figuresOnly, w.ms());
        }
    }
    const double sqlitePost = quickest([&] {
        bench::exec(sql, "UPDATE f SET NCount = NCount + 1 WHERE id = 500000");
        groupBy(sql, "SELECT INaimen, COUNT(*) FROM f GROUP BY INaimen ORDER BY 2 DESC", sink);
    });
    line("one failure posted until the open chart is painted", post, sqlitePost);
    std::printf("    the post alone %.2f ms; post and the figures brought up to date %.2f ms; every row read "
                "again: %s\n",
                engineOnly, figuresOnly, rebuilds == 1 ? "no" : "YES");
    std::printf("(%lld)\n", sink % 2);
    sqlite3_close(sql);
    std::printf(same ? "all figures equal\n" : "FIGURES DIFFER\n");
    return same ? 0 : 2;
}
