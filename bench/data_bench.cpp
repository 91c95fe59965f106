// The data module on the demo register scaled to N failures (default
// 1,000,000, about five parameter values each) against SQLite holding the same
// rows in memory, in one run (the close: bench_close). Usage: bench_data [failures]

#include "benchutil.h"
#include "demoregister.h"
#include "sqliteregister.h"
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

using bench::Stopwatch;

namespace {

// The failures of the current view as a sorted list of ids, to compare with SQLite's.
std::vector<long long> sortedIds(db::DataSet &ds)
{
    std::vector<long long> ids = bench::viewIds(ds, "ID_Faultek");
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int failures = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    bench::DemoRegister demo(dir.path(), failures);
    const size_t snapshotBytes = size_t(QFile(demo.snapshotPath()).size());
    const size_t packets = bench::packetBytes(demo.snapshotPath().toStdString());
    std::printf("snapshot %.1f MB, its packets %.1f MB\n", snapshotBytes / 1e6, packets / 1e6);

    // Writing the demo register freed its heap without giving it back: the
    // load would reuse those pages unseen, so both readings come after the
    // allocator has returned what is free.
    const size_t before = bench::heldResidentBytes();
    const size_t allocatedBefore = bench::allocatedBytes();
    Stopwatch t1;
    data::TDM &dm = demo.load();
    dm.linkParamValuesToFailures();
    const double engineLoad = t1.ms();
    const size_t engineMemory = bench::heldResidentBytes() - before;
    const size_t engineAllocated = bench::allocatedBytes() - allocatedBefore;

    // SQLite gets the same rows: the reference tables, the failures and the values
    sqlite3 *sql = nullptr;
    sqlite3_open(":memory:", &sql);
    bench::useEngineCollation(sql);
    bench::exec(sql, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
    dm.cliFaultekParamValue.setMasterSource(nullptr);
    dm.cliFaultekParamValue.setMasterFields("");
    Stopwatch t2;
    bench::copyRegister(sql, dm);
    const double sqliteLoad = t2.ms();
    dm.linkParamValuesToFailures();
    bench::report("start-up load / the same rows into SQLite", engineLoad, sqliteLoad);

    Stopwatch t3;
    dm.ApplyRecordFilter("Reactor like 'Реактор ИР%' ", "");
    const int recordRows = dm.cliFaultek.recordCount();
    const double engineRecord = t3.ms();
    const std::string recordSql = "SELECT f.ID_Faultek FROM faultek f JOIN reactor r ON r.ID_Reactor = f.IReactor "
                                  "WHERE r.Name_Reactor GLOB 'Реактор ИР*' ORDER BY f.ID_Faultek";
    bench::rows(sql, recordSql, true);
    Stopwatch t4;
    std::vector<long long> sqliteIds = bench::ids(sql, recordSql);
    long long n = (long long)sqliteIds.size();
    const double sqliteRecord = t4.ms();
    bench::report("ApplyRecordFilter, record condition (" + std::to_string(recordRows) + "/" + std::to_string(n) + ")",
                  engineRecord, sqliteRecord);
    bool same = bench::sameOrder("record condition", sortedIds(dm.cliFaultek), sqliteIds);

    dm.CancelRecordFilter(); // a parameter-only apply keeps an earlier record condition
    Stopwatch t5;
    dm.ApplyRecordFilter("", "Param like 'Давление%'  and Value like '1%' ");
    const int paramRows = dm.cliFaultek.recordCount();
    const double engineParam = t5.ms();
    const std::string paramSql =
        "SELECT f.ID_Faultek FROM faultek f WHERE EXISTS (SELECT 1 FROM parval v JOIN param p ON p.ID_Param = "
        "v.IParam WHERE v.IFaultek = f.ID_Faultek AND p.Name_Param GLOB 'Давление*' AND v.Value GLOB '1*') "
        "ORDER BY f.ID_Faultek";
    bench::rows(sql, paramSql, true);
    Stopwatch t6;
    sqliteIds = bench::ids(sql, paramSql);
    n = (long long)sqliteIds.size();
    const double sqliteParam = t6.ms();
    bench::report("ApplyRecordFilter, parameter condition (" + std::to_string(paramRows) + "/" + std::to_string(n)
                      + ")",
                  engineParam, sqliteParam);
    same = bench::sameOrder("parameter condition", sortedIds(dm.cliFaultek), sqliteIds) && same;
    dm.CancelRecordFilter();

    Stopwatch t7;
    auto distinct = dm.DistinctFieldValues(dm.cliFaultek, "ExectNaimen");
    const double engineDistinct = t7.ms();
    // the first 100 texts in the rows' order, an empty one for none, on both sides
    Stopwatch t8;
    std::vector<std::string> sqliteValues;
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(sql, "SELECT DISTINCT coalesce(ExectNaimen, '') FROM faultek ORDER BY rowid LIMIT 100", -1,
                           &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            sqliteValues.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                                      std::size_t(sqlite3_column_bytes(st, 0)));
        sqlite3_finalize(st);
    }
    n = (long long)sqliteValues.size();
    const double sqliteDistinct = t8.ms();
    bench::report("DistinctFieldValues (" + std::to_string(distinct ? distinct->size() : 0) + "/" + std::to_string(n)
                      + ")",
                  engineDistinct, sqliteDistinct);
    {
        std::vector<std::string> engineValues;
        if (distinct)
            for (const QString &v : *distinct)
                engineValues.push_back(v.toStdString());
        const bool equal = engineValues == sqliteValues;
        std::printf("    distinct values: %s\n",
                    equal ? ("the same " + std::to_string(n) + " texts in the same order").c_str()
                          : "THE TEXTS DIFFER");
        same = equal && same;
    }

    std::printf("data module memory after load: %.1f MB resident (%.2f x the packets' %.1f MB), %.1f MB allocated; "
                "peak RSS %.1f MB\n",
                engineMemory / 1e6, double(engineMemory) / double(std::max<size_t>(1, packets)), packets / 1e6,
                engineAllocated / 1e6, bench::peakResidentBytes() / 1e6);
    sqlite3_close(sql);
    return same ? 0 : 2;
}
