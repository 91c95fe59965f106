// The data module on the demo register scaled to N failures (default
// 1,000,000, about five parameter values each) against SQLite holding the same
// rows in memory, in one run. Usage: bench_data [failures]

#include "benchutil.h"
#include "demoregister.h"
#include "sqliteutil.h"

#include <data/dm.h>
#include <data/newsnapshot.h>
#include <data/snapshot.h>
#include <platform/ui/dialogs.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using bench::Stopwatch;

namespace {

// Copies a dataset's stored columns into a new SQLite table.
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int failures = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    bench::DemoRegister demo(dir.path(), failures);
    std::printf("snapshot %.1f MB\n", QFile(demo.snapshotPath()).size() / 1e6);

    const size_t before = bench::residentBytes();
    Stopwatch t1;
    data::TDM &dm = demo.load();
    dm.linkParamValuesToFailures();
    const double engineLoad = t1.ms();
    const size_t engineMemory = bench::residentBytes() - before;

    // SQLite gets the same rows: the reference tables, the failures and the values
    sqlite3 *sql = nullptr;
    sqlite3_open(":memory:", &sql);
    bench::exec(sql, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
    dm.cliFaultekParamValue.setMasterSource(nullptr);
    dm.cliFaultekParamValue.setMasterFields("");
    Stopwatch t2;
    bench::exec(sql, "BEGIN");
    bench::copyTable(sql, dm.cliReactor, "reactor", {"ID_Reactor", "Name_Reactor"});
    bench::copyTable(sql, dm.cliParam, "param", {"ID_Param", "Name_Param", "IDimention"});
    bench::copyTable(sql, dm.cliFaultek, "faultek",
              {"ID_Faultek", "NDate", "IReactor", "ISystem", "IGroupNaimen", "INaimen", "ExectNaimen", "BriefCase",
               "NCount", "Action", "IDocument", "Podpis"});
    bench::copyTable(sql, dm.cliFaultekParamValue, "parval", {"ID_FaultekParVal", "IFaultek", "IParam", "Value"});
    bench::exec(sql, "COMMIT");
    bench::exec(sql, "CREATE UNIQUE INDEX faultek_id ON faultek(ID_Faultek)");
    bench::exec(sql, "CREATE INDEX parval_ifaultek ON parval(IFaultek)");
    bench::exec(sql, "CREATE UNIQUE INDEX reactor_id ON reactor(ID_Reactor)");
    bench::exec(sql, "CREATE UNIQUE INDEX param_id ON param(ID_Param)");
    const double sqliteLoad = t2.ms();
    dm.linkParamValuesToFailures();
    bench::report("start-up load / the same rows into SQLite", engineLoad, sqliteLoad);

    Stopwatch t3;
    dm.ApplyRecordFilter("Reactor like 'Реактор ИР%' ", "");
    const int recordRows = dm.cliFaultek.recordCount();
    const double engineRecord = t3.ms();
    Stopwatch t4;
    long long n = bench::rows(sql,
                       "SELECT f.ID_Faultek FROM faultek f JOIN reactor r ON r.ID_Reactor = f.IReactor "
                       "WHERE r.Name_Reactor GLOB 'Реактор ИР*' ORDER BY f.ID_Faultek",
                       true);
    const double sqliteRecord = t4.ms();
    bench::report("ApplyRecordFilter, record condition (" + std::to_string(recordRows) + "/" + std::to_string(n) + ")",
                  engineRecord, sqliteRecord);

    dm.CancelRecordFilter(); // a parameter-only apply keeps an earlier record condition
    Stopwatch t5;
    dm.ApplyRecordFilter("", "Param like 'Давление%'  and Value like '1%' ");
    const int paramRows = dm.cliFaultek.recordCount();
    const double engineParam = t5.ms();
    Stopwatch t6;
    n = bench::rows(sql,
             "SELECT f.ID_Faultek FROM faultek f WHERE EXISTS (SELECT 1 FROM parval v JOIN param p ON p.ID_Param = "
             "v.IParam WHERE v.IFaultek = f.ID_Faultek AND p.Name_Param GLOB 'Давление*' AND v.Value GLOB '1*') "
             "ORDER BY f.ID_Faultek",
             true);
    const double sqliteParam = t6.ms();
    bench::report("ApplyRecordFilter, parameter condition (" + std::to_string(paramRows) + "/" + std::to_string(n) + ")",
                  engineParam, sqliteParam);
    dm.CancelRecordFilter();

    Stopwatch t7;
    auto distinct = dm.DistinctFieldValues(dm.cliFaultek, "ExectNaimen");
    const double engineDistinct = t7.ms();
    Stopwatch t8;
    n = bench::rows(sql, "SELECT DISTINCT ExectNaimen FROM faultek LIMIT 100");
    const double sqliteDistinct = t8.ms();
    bench::report("DistinctFieldValues (" + std::to_string(distinct ? distinct->size() : 0) + "/" + std::to_string(n) + ")",
                  engineDistinct, sqliteDistinct);

    Stopwatch t9;
    const bool saved = dm.saveSnapshot();
    const double engineSave = t9.ms();
    Stopwatch t10;
    QFile::remove(dir.filePath("copy.db"));
    bench::exec(sql, "VACUUM INTO '" + dir.filePath("copy.db").toStdString() + "'");
    const double sqliteSave = t10.ms();
    bench::report(std::string("close's save") + (saved ? "" : " (FAILED)") + " / VACUUM INTO", engineSave, sqliteSave);

    std::printf("data module memory after load: %.1f MB; peak RSS %.1f MB\n", engineMemory / 1e6,
                bench::peakResidentBytes() / 1e6);
    sqlite3_close(sql);
    return 0;
}
