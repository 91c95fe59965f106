// The failure list window on the demo register scaled to N failures (default
// 1,000,000, about five parameter values each), offscreen: each step through
// the real window, then the bare engine doing the same work, then SQLite
// answering the same question over the same rows in memory with suitable
// indexes. Usage: register_bench [failures]

#include "benchutil.h"
#include "demoregister.h"
#include "sqliteutil.h"

#include <common/testframe.h>

#include <data/dm.h>
#include <data/newsnapshot.h>
#include <data/snapshot.h>
#include <platform/db/dataset.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/dbgrid.h>
#include <platform/widgets/dbnavigator.h>
#include <register/faultekviewform.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using bench::Stopwatch;

namespace {

// The frame: an MDI area and the one window class measured.
class Frame : public TestFrame {
public:
    Frame(data::TDM &dm, ui::Dialogs &dialogs)
        : TestFrame(dialogs)
    {
        resize(1280, 1000);
        setChildSize(QSize(1200, 900));
        registerWindow(frame::win::TFaultekViewForm,
                       [this, &dm, &dialogs] { return new TFaultekViewForm(dm, dialogs, *this); });
    }
    TFaultekViewForm *form() const { return qobject_cast<TFaultekViewForm *>(activeChild()); }
};

void paint(TFaultekViewForm *form)
{
    form->DBGridEh2()->viewport()->repaint();
    form->DBGridEh1()->viewport()->repaint();
}

// What the grids read for a screen: the visible rows of both datasets.
const char *const kListFields[] = {"ID_Faultek", "RecN",   "NDate",  "Reactor",  "System",   "GroupNaimen", "Naimen",
                                   "ExectNaimen", "BriefCase", "NCount", "Action", "Document", "DocRegN", "Podpis"};
constexpr int kScreenRows = 30;

size_t readScreen(db::DataSet &faultek, db::DataSet &params, int firstPos)
{
    size_t bytes = 0;
    for (const char *name : kListFields) {
        const db::Field &f = faultek.fieldByName(name);
        for (int pos = firstPos; pos < std::min(firstPos + kScreenRows, faultek.recordCount()); ++pos)
            bytes += faultek.valueAt(pos, f).toText().size();
    }
    for (const char *name : {"RecN", "Param", "Value", "Dimention"}) {
        const db::Field &f = params.fieldByName(name);
        for (int pos = 0; pos < params.recordCount(); ++pos)
            bytes += params.valueAt(pos, f).toText().size();
    }
    return bytes;
}

void line(const std::string &what, double windowMs, double engineMs, double sqliteMs)
{
    std::printf("%-44s window %9.1f ms  engine %9.1f ms  overhead %+6.1f%%  sqlite %9.1f ms  window/sqlite %6.2f\n",
                what.c_str(), windowMs, engineMs, engineMs > 0 ? (windowMs / engineMs - 1) * 100 : 0.0, sqliteMs,
                sqliteMs > 0 ? windowMs / sqliteMs : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    ui::Application app(argc, argv);
    const int failures = argc > 1 ? std::atoi(argv[1]) : 1000000;
    bench::DemoRegister demo(dir.path(), failures);
    data::TDM &dm = demo.load();
    db::DataSet &faultek = dm.cliFaultek;
    db::DataSet &params = dm.cliFaultekParamValue;
    std::printf("%d failures, %d parameter values\n", faultek.recordCount(), params.recordCount());

    sqlite3 *sql = nullptr;
    sqlite3_open(":memory:", &sql);
    bench::exec(sql, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
    bench::copyTable(sql, faultek, "faultek",
              {"ID_Faultek", "RecN", "NDate", "Reactor", "System", "GroupNaimen", "Naimen", "ExectNaimen", "BriefCase",
               "NCount", "Action", "Document", "DocRegN", "Podpis"});
    bench::copyTable(sql, params, "parval", {"ID_FaultekParVal", "IFaultek", "IParam", "Value", "RecN", "Param", "Dimention"});
    bench::exec(sql, "COMMIT");
    bench::exec(sql, "CREATE UNIQUE INDEX faultek_id ON faultek(ID_Faultek)");
    bench::exec(sql, "CREATE INDEX faultek_date_reactor ON faultek(NDate DESC, Reactor)");
    bench::exec(sql, "CREATE INDEX parval_ifaultek ON parval(IFaultek, Param)");
    dm.linkParamValuesToFailures();
    const std::string cols = "ID_Faultek, RecN, NDate, Reactor, System, GroupNaimen, Naimen, ExectNaimen, BriefCase, "
                             "NCount, Action, Document, DocRegN, Podpis";

    Frame frame(dm, demo.dialogs());
    frame.show();
    app.processEvents();

    // 1. opening the window until its first rows are painted
    Stopwatch w1;
    frame.OpenChildWindow(frame::win::TFaultekViewForm);
    TFaultekViewForm *form = frame.form();
    paint(form);
    const double window1 = w1.ms();
    Stopwatch e1;
    faultek.addIndexDef({.name = "Bench", .fields = "", .descFields = ""});
    faultek.setIndexName("Bench");
    faultek.first();
    size_t sink = readScreen(faultek, params, 0);
    const double engine1 = e1.ms();
    Stopwatch s1;
    sink += size_t(bench::rows(sql, "SELECT " + cols + " FROM faultek ORDER BY ID_Faultek LIMIT 30"));
    sink += size_t(bench::rows(sql, "SELECT * FROM parval WHERE IFaultek = 1 ORDER BY Param"));
    const double sqlite1 = s1.ms();
    line("open the list until painted", window1, engine1, sqlite1);

    // 2. sorting on two columns from the sort menu until repainted
    widgets::DbGrid *grid = form->DBGridEh2();
    Stopwatch w2;
    grid->clickTitle(grid->columnIndex(QStringLiteral("NDate")));
    form->SortDesc()->trigger();
    grid->clickTitle(grid->columnIndex(QStringLiteral("Reactor")));
    form->SortAsc()->trigger();
    form->PopupMenu1()->hide();
    paint(form);
    const double window2 = w2.ms();
    Stopwatch e2;
    faultek.addIndexDef({.name = "Bench", .fields = "NDate", .descFields = "NDate"});
    faultek.setIndexName("Bench");
    faultek.addIndexDef({.name = "Bench", .fields = "NDate;Reactor", .descFields = "NDate"});
    faultek.setIndexName("Bench");
    sink += readScreen(faultek, params, 0);
    const double engine2 = e2.ms();
    Stopwatch s2;
    sink += size_t(bench::rows(sql, "SELECT ID_Faultek FROM faultek ORDER BY NDate DESC"));
    sink += size_t(bench::rows(sql, "SELECT ID_Faultek FROM faultek ORDER BY NDate DESC, Reactor"));
    const double sqlite2 = s2.ms();
    line("sort by NDate desc, Reactor asc (whole order)", window2, engine2, sqlite2);
    // the window's sort index back in place for the moves below
    grid->notifySortMarkersChanged();
    faultek.first();

    // 3. moving to the last row
    Stopwatch w3;
    form->wwDBNavigator1()->click(widgets::DbNavigator::Button::Last);
    paint(form);
    const double window3 = w3.ms();
    faultek.first();
    Stopwatch e3;
    faultek.last();
    sink += readScreen(faultek, params, std::max(0, faultek.recordCount() - kScreenRows));
    const double engine3 = e3.ms();
    Stopwatch s3;
    sink += size_t(bench::rows(sql, "SELECT " + cols + " FROM faultek ORDER BY NDate ASC, Reactor DESC LIMIT 30"));
    const double sqlite3t = s3.ms();
    line("move to the last row", window3, engine3, sqlite3t);

    // 4. moving the current failure, the parameter grid following
    constexpr int kMoves = 200;
    faultek.first();
    paint(form);
    Stopwatch w4;
    for (int i = 0; i < kMoves; ++i) {
        form->wwDBNavigator1()->click(widgets::DbNavigator::Button::Next);
        paint(form);
    }
    const double window4 = w4.ms();
    faultek.first();
    Stopwatch e4;
    for (int i = 0; i < kMoves; ++i) {
        faultek.next();
        sink += readScreen(faultek, params, std::max(0, faultek.recNo() - kScreenRows));
    }
    const double engine4 = e4.ms();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(sql, "SELECT * FROM parval WHERE IFaultek = ? ORDER BY Param", -1, &st, nullptr);
    Stopwatch s4;
    for (int i = 0; i < kMoves; ++i) {
        sqlite3_bind_int64(st, 1, i + 2);
        while (sqlite3_step(st) == SQLITE_ROW)
            ++sink;
        sqlite3_reset(st);
    }
    const double sqlite4 = s4.ms();
    sqlite3_finalize(st);
    line("move the current failure " + std::to_string(kMoves) + " times", window4, engine4, sqlite4);

    std::printf("(checksum %zu) peak RSS %.1f MB\n", sink, bench::peakResidentBytes() / 1e6);
    sqlite3_close(sql);
    return 0;
}
