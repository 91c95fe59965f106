// The filter window applying a text condition and a parameter condition on
// the demo register (default 1,000,000 failures, about five parameter values
// each) until the failure list is repainted, against SQLite answering the
// same question over the same rows, in one run. Usage: bench_selection [failures]

#include "benchutil.h"
#include "guibench.h"
#include "demoregister.h"
#include "sqliteutil.h"

#include <data/dm.h>
#include <data/newsnapshot.h>
#include <data/snapshot.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <selection/filterform.h>

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using bench::Stopwatch;

namespace {

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    // the filter window's stored values go to a folder of this run
    bench::isolateGui(dir.path());
    QApplication app(argc, argv);
    const int failures = argc > 1 ? std::atoi(argv[1]) : 1000000;
    bench::DemoRegister demo(dir.path(), failures);
    data::TDM &dm = demo.load();
    ui::ScriptedDialogs &dialogs = demo.dialogs();
    std::printf("%d failures, %d parameter values\n", dm.cliFaultek.recordCount(),
                dm.cliFaultekParamValue.recordCount());

    sqlite3 *sql = nullptr;
    sqlite3_open(":memory:", &sql);
    bench::useEngineCollation(sql);
    bench::exec(sql, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
    bench::exec(sql, "BEGIN");
    bench::copyTable(sql, dm.cliNaimen, "naimen", {"ID_Naimen", "Name_Naimen"});
    bench::copyTable(sql, dm.cliParam, "param", {"ID_Param", "Name_Param"});
    bench::copyTable(sql, dm.cliFaultek, "faultek", {"ID_Faultek", "INaimen", "NDate", "NCount"});
    bench::copyTable(sql, dm.cliFaultekParamValue, "parval", {"ID_FaultekParVal", "IFaultek", "IParam", "Value"});
    bench::exec(sql, "COMMIT");
    bench::exec(sql, "CREATE UNIQUE INDEX faultek_id ON faultek(ID_Faultek)");
    bench::exec(sql, "CREATE INDEX parval_ifaultek ON parval(IFaultek)");
    bench::exec(sql, "CREATE UNIQUE INDEX naimen_id ON naimen(ID_Naimen)");
    bench::exec(sql, "CREATE UNIQUE INDEX param_id ON param(ID_Param)");
    dm.linkParamValuesToFailures();

    // the failure list: a register grid on the failures, and the filter window
    QMdiArea area;
    area.resize(1200, 800);
    area.show();
    auto *list = new widgets::DbGrid(dialogs);
    list->setDataSource(&dm.srcFaultek);
    area.addSubWindow(list)->show();
    auto *form = new TFilterForm(dm, dialogs);
    area.addSubWindow(form)->show();
    QApplication::processEvents();

    form->sbBeginPart()->click();
    form->ComboNaimen()->setEditText(QStringLiteral("Отказ"));
    form->ComboParam()->setEditText(QStringLiteral("Давление"));
    Stopwatch t1;
    form->ApplyButton()->click();
    list->viewport()->repaint();
    QApplication::processEvents();
    const double engine = t1.ms();
    const int shown = dm.cliFaultek.recordCount();
    if (!dialogs.texts().isEmpty())
        std::printf("message: %s\n", dialogs.texts().first().toUtf8().constData());

    Stopwatch t2;
    const std::vector<long long> sqliteIds =
        bench::ids(sql,
                   "SELECT f.ID_Faultek FROM faultek f JOIN naimen n ON n.ID_Naimen = f.INaimen "
                   "WHERE n.Name_Naimen GLOB 'Отказ*' AND EXISTS (SELECT 1 FROM parval v JOIN param p "
                   "ON p.ID_Param = v.IParam WHERE v.IFaultek = f.ID_Faultek AND p.Name_Param GLOB "
                   "'Давление*') ORDER BY f.ID_Faultek");
    const double reference = t2.ms();
    const long long n = (long long)sqliteIds.size();
    bench::report("filter window: name and parameter (" + std::to_string(shown) + "/" + std::to_string(n) + ")", engine,
                  reference);
    std::printf("record expression: %s\nparameter expression: %s\n", dm.cliFaultek.filterText().c_str(),
                dm.cliFaultekParamValue.filterText().c_str());
    // the failures shown, every one, against SQLite's (both in key order)
    std::vector<long long> shownIds = bench::viewIds(dm.cliFaultek, "ID_Faultek");
    std::sort(shownIds.begin(), shownIds.end());
    const bool same = bench::sameOrder("the failures shown", shownIds, sqliteIds);
    sqlite3_close(sql);
    return same ? 0 : 2;
}
