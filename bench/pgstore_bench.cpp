// A shared register against the local files at one size: the start from
// PostgreSQL against the start from the snapshot, a post's latency against
// the journal's, and db push. Needs a connection to an empty database that
// it may fill (its owner may create roles): bench_pgstore N "CONNECTION".
// The starts take turns, FAULTEK_BENCH_ROUNDS times each (default 5) after
// one to warm up, and their medians are compared.

#include "benchutil.h"
#include "demoregister.h"

#include <data/dm.h>
#include <data/model.h>
#include <data/pgconnection.h>
#include <data/pgregister.h>
#include <data/pgstore.h>
#include <data/snapshot.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Latency {
    double median, p99;
};

// Single-row edits of failures, one post each.
Latency editLatency(data::TDM &dm, int posts)
{
    std::vector<double> ms;
    const int rows = dm.cliFaultek.recordCount();
    for (int k = 0; k < posts; ++k) {
        dm.cliFaultek.setRecNo(int((int64_t(k) * 7919) % rows) + 1);
        dm.cliFaultek.edit();
        dm.cliFaultek.fieldByName("NCount").setAsInteger(k % 9 + 1);
        bench::Stopwatch t;
        dm.cliFaultek.post();
        ms.push_back(t.ms());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

void printPhases(const data::TDM &dm)
{
    for (const auto &p : dm.startPhases())
        if (p.ms >= 0.5)
            std::printf("  %-40s %8.1f ms\n", p.name.c_str(), p.ms);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "bench_pgstore FAILURES \"CONNECTION TO AN EMPTY DATABASE\"\n");
        return 2;
    }
    const int failures = std::atoi(argv[1]);
    const std::string conninfo = argv[2];
    QTemporaryDir dir;
    bench::DemoRegister demo(dir.path(), failures);

    std::vector<std::string> states;
    {
        QFile f(demo.snapshotPath());
        f.open(QIODevice::ReadOnly);
        states = data::readCumulativeBlocks(f, int(data::tableNames().size()));
    }
    data::pg::Connection db(conninfo);
    data::pg::initSchema(db);
    bench::Stopwatch t2;
    data::pg::pushStates(db, states);
    std::printf("db push: %.0f ms\n", t2.ms());
    db.exec("vacuum analyze");
    db.exec("checkpoint"); // the push's writes are out before either start is timed
    std::printf("database vacuumed, analysed and checkpointed\n");
    std::fflush(stdout);

    // The two starts take turns, each from memory (the page cache, the
    // server's buffers) after the first of its kind: a shared, loaded machine
    // slows a single start now and then, so each kind's median is compared.
    const int rounds = std::max(1,
                                qEnvironmentVariableIntValue("FAULTEK_BENCH_ROUNDS") > 0
                                    ? qEnvironmentVariableIntValue("FAULTEK_BENCH_ROUNDS")
                                    : 5);
    ui::ScriptedDialogs dialogs;
    bench::MemoryValues values;
    std::unique_ptr<data::TDM> shared;
    data::TDM *files = nullptr;
    std::vector<double> fileStarts, sharedStarts;
    for (int round = 0; round <= rounds; ++round) {
        bench::Stopwatch t1;
        files = &demo.load();
        fileStarts.push_back(t1.ms());
        shared.reset();
        shared = std::make_unique<data::TDM>(dialogs, values, dir.path() + QStringLiteral("/other/faultek.exe"));
        shared->setDatabase(QString::fromStdString(conninfo), {});
        shared->setLocalCopyFolder(dir.path() + QStringLiteral("/copies"));
        bench::Stopwatch t3;
        if (!shared->DataModuleCreate())
            return 1;
        sharedStarts.push_back(t3.ms());
        std::printf("round %d: start from the snapshot %.0f ms, from PostgreSQL %.0f ms (%.2f)%s\n", round,
                    fileStarts.back(), sharedStarts.back(), sharedStarts.back() / fileStarts.back(),
                    round == 0 ? " (warming up, not counted)" : "");
        std::fflush(stdout);
    }
    std::printf("phases of the last start from the snapshot:\n");
    printPhases(*files);
    std::printf("phases of the last start from PostgreSQL:\n");
    printPhases(*shared);
    const auto median = [](std::vector<double> v) {
        v.erase(v.begin()); // the warming round
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double fileStart = median(fileStarts), sharedStart = median(sharedStarts);
    std::printf("start from the snapshot: median %.0f ms of %d\n", fileStart, rounds);
    std::printf("start from PostgreSQL: median %.0f ms of %d (%.2f of the snapshot's)\n", sharedStart, rounds,
                sharedStart / fileStart);

    const int posts = 500;
    const Latency journal = editLatency(*files, posts);
    const Latency server = editLatency(*shared, posts);
    std::printf("post of one edit, journal:    median %.3f ms, p99 %.3f ms\n", journal.median, journal.p99);
    std::printf("post of one edit, PostgreSQL: median %.3f ms, p99 %.3f ms (median %.2f of the journal's)\n",
                server.median, server.p99, server.median / journal.median);

    // The server away (the database takes no connections, ours is ended): each
    // post waits on this computer, synced; once it is back they all go.
    const std::string database = db.query("select current_database()").text(0, 0);
    data::pg::Connection admin(conninfo + " dbname=postgres");
    const std::string name = data::pg::quoted(database);
    admin.exec("alter database " + name + " allow_connections false");
    admin.query("select pg_terminate_backend(pid) from pg_stat_activity where datname = $1", {database});
    const Latency away = editLatency(*shared, posts);
    const size_t waiting = shared->pendingChanges();
    std::printf("post of one edit, server away: median %.3f ms, p99 %.3f ms (median %.2f of the journal's); %zu "
                "changes waiting\n",
                away.median, away.p99, away.median / journal.median, waiting);
    admin.exec("alter database " + name + " allow_connections true");
    bench::Stopwatch back;
    while (shared->pgStore()->disconnected() && back.ms() < 120000) {
        shared->takeRemoteChanges();
        QThread::msleep(1);
    }
    bench::Stopwatch sent;
    while (shared->pendingChanges() > 0 && sent.ms() < 600000)
        shared->takeRemoteChanges();
    const double sending = sent.ms();
    std::printf("the %zu waiting changes sent once the server was back: %.0f ms (%.3f ms each); %zu left\n", waiting,
                sending, sending / double(std::max<size_t>(waiting, 1)), shared->pendingChanges());
    return 0;
}
