// Several workstations at once on one shared register, each in a process of
// its own, making mixed inserts, edits and deletes over the same failures;
// meanwhile one is killed with SIGKILL and the server is stopped at once and
// started again. Afterwards the register passes its check, every change a
// workstation was told is done is there, nothing is there twice, and every
// refusal was told. FAULTEK_PG_LOAD_CLIENTS and FAULTEK_PG_LOAD_CHANGES
// give the full run (8 and 5000); the default is smaller.

#include "dmfixture.h"
#include "pgcluster.h"

#include "data/pgconnection.h"
#include "data/pgregister.h"
#include "data/pgstore.h"
#include "data/store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

int setting(const char *name, int fallback)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : v.toInt();
}

// One workstation: each change's outcome goes to the log as it is told, one
// line each ("I key value", "E key value", "D key" when done; "C ..." when
// refused by the server, "U ..." when the connection went and the outcome is
// not known, "P ..." when it waits on this computer for the server (its
// outcome comes later: a refusal is told as one of the dialogs' errors);
// "S text" the status; "L median p99" and "W n" (changes still waiting
// after the last, once the server had time to take them) at the end).
int runClient(const QStringList &args)
{
    const std::string conninfo = args[0].toStdString();
    const int id = args[1].toInt();
    const int changes = args[2].toInt();
    FILE *log = std::fopen(QFile::encodeName(args[3]).constData(), "a");
    if (!log)
        return 3;
    std::setvbuf(log, nullptr, _IONBF, 0);
    ui::ScriptedDialogs dialogs;
    MemoryStore stored;
    QTemporaryDir copies;
    data::TDM dm(dialogs, stored, copies.path() + QStringLiteral("/faultek.exe"));
    dm.setDatabase(QString::fromStdString(conninfo), {});
    dm.setLocalCopyFolder(copies.path());
    dm.setStatusHandler([log](const QString &text) { std::fprintf(log, "S %s\n", text.toUtf8().constData()); });
    if (!dm.DataModuleCreate())
        return 4;
    std::mt19937 rnd {uint32_t(id)};
    std::vector<double> ms;
    for (int n = 0; n < changes; ++n) {
        dm.takeRemoteChanges();
        const int what = int(rnd() % 10);
        const std::string value = "c" + std::to_string(id) + "-" + std::to_string(n);
        db::DataSet &f = dm.cliFaultek;
        std::string line;
        const auto t0 = std::chrono::steady_clock::now();
        try {
            if (what < 3 || f.recordCount() < 3) {
                dialogs.answerYes();
                f.insert();
                const int64_t key = f.fieldByName("ID_Faultek").asInteger();
                line = std::to_string(key) + " " + value;
                f.fieldByName("Podpis").setAsString(value);
                f.post();
                std::fprintf(log, dm.pendingChanges() ? "P I %s\n" : "I %s\n", line.c_str());
            } else {
                f.setRecNo(int(rnd() % uint32_t(f.recordCount())) + 1);
                const int64_t key = f.fieldByName("ID_Faultek").asInteger();
                if (what < 9) {
                    line = std::to_string(key) + " " + value;
                    f.edit();
                    f.fieldByName("Podpis").setAsString(value);
                    f.post();
                    std::fprintf(log, dm.pendingChanges() ? "P E %s\n" : "E %s\n", line.c_str());
                } else {
                    line = std::to_string(key);
                    f.deleteRecord();
                    std::fprintf(log, dm.pendingChanges() ? "P D %s\n" : "D %s\n", line.c_str());
                }
            }
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        } catch (const std::exception &e) {
            if (f.isEditing())
                f.cancel();
            const bool lost = QString::fromUtf8(e.what()).contains(QStringLiteral("связ"));
            const char kind = what < 3 ? 'I' : what < 9 ? 'E' : 'D';
            std::fprintf(log, "%c %c %s\n", lost ? 'U' : 'C', kind, line.c_str());
            if (lost)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // what waits for the server goes before the end
    for (int k = 0; k < 3000 && (dm.pendingChanges() > 0 || dm.pgStore()->disconnected()); ++k) {
        dm.takeRemoteChanges();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(log, "W %zu\n", dm.pendingChanges());
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        std::fprintf(log, "L %.3f %.3f\n", ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]);
    std::fclose(log);
    return 0;
}

QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(PgStoreLoad, WorkstationsAtOnceWithACrashAndAKill)
{
    const QByteArray client = qgetenv("FAULTEK_PG_LOAD_CLIENT");
    if (!client.isEmpty()) {
        const int code = runClient(QString::fromUtf8(client).split(QLatin1Char('\t')));
        EXPECT_EQ(code, 0);
        return;
    }
    PgCluster *cluster = PgCluster::get();
    if (!cluster)
        GTEST_SKIP() << PgCluster::whyNot().toStdString();
    const std::string database = cluster->newDatabase();
    const std::string conninfo = cluster->socketConninfo(database);
    {
        data::pg::Connection c(conninfo);
        data::pg::initSchema(c);
        data::pg::pushStates(c, World::fourFailures().states());
    }
    const int clients = setting("FAULTEK_PG_LOAD_CLIENTS", 4);
    const int changes = setting("FAULTEK_PG_LOAD_CHANGES", 400);
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int k = 0; k < clients; ++k) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAULTEK_PG_LOAD_CLIENT"),
                   QStringList {QString::fromStdString(conninfo), QString::number(k), QString::number(changes),
                                dir.filePath(QStringLiteral("client%1.log").arg(k))}
                       .join(QLatin1Char('\t')));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=PgStoreLoad.WorkstationsAtOnceWithACrashAndAKill")});
        ASSERT_TRUE(p->waitForStarted());
        processes.push_back(std::move(p));
    }
    const auto lines = [&](int k) { return logLines(dir.filePath(QStringLiteral("client%1.log").arg(k))).size(); };
    // one workstation is killed a third of the way in, the server stops at once halfway
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines(0) >= changes / 3; }, 600000));
    ::kill(pid_t(processes[0]->processId()), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines(1) >= changes / 2; }, 600000));
    QString why;
    ASSERT_TRUE(cluster->restartAbruptly(&why)) << why.toStdString();
    for (auto &p : processes) {
        if (p->state() != QProcess::NotRunning) {
            ASSERT_TRUE(p->waitForFinished(1200000));
        }
    }
    for (int k = 1; k < clients; ++k)
        EXPECT_EQ(processes[size_t(k)]->exitCode(), 0) << "client " << k;

    // what each was told
    std::set<int64_t> inserted, deleted, maybeDeleted;
    std::map<int64_t, std::set<std::string>> values; // the values told done or not known, by failure
    int refused = 0, unknown = 0, reconnected = 0, pending = 0;
    for (int k = 0; k < clients; ++k) {
        for (const QString &line : logLines(dir.filePath(QStringLiteral("client%1.log").arg(k)))) {
            const QStringList w = line.split(QLatin1Char(' '));
            if (w[0] == QLatin1String("L")) {
                std::printf("client %d: post median %s ms, p99 %s ms\n", k, qPrintable(w[1]), qPrintable(w[2]));
            } else if (w[0] == QLatin1String("S")) {
                reconnected += line.contains(QStringLiteral("восстановлена")) ? 1 : 0;
            } else if (w[0] == QLatin1String("C")) {
                ++refused;
            } else if (w[0] == QLatin1String("W")) {
                if (k > 0) {
                    EXPECT_EQ(w.value(1), QStringLiteral("0")) << "client " << k << " ended with changes waiting";
                }
            } else if (w[0] == QLatin1String("U") || w[0] == QLatin1String("P")) {
                unknown += w[0] == QLatin1String("P") ? 0 : 1;
                pending += w[0] == QLatin1String("P") ? 1 : 0;
                if (w.size() >= 4)
                    values[w[2].toLongLong()].insert(w[3].toStdString());
                if (w[1] == QLatin1String("D") && w.size() >= 3)
                    maybeDeleted.insert(w[2].toLongLong());
            } else if (w[0] == QLatin1String("I") && w.size() >= 3) {
                inserted.insert(w[1].toLongLong());
                values[w[1].toLongLong()].insert(w[2].toStdString());
            } else if (w[0] == QLatin1String("E") && w.size() >= 3) {
                values[w[1].toLongLong()].insert(w[2].toStdString());
            } else if (w[0] == QLatin1String("D") && w.size() >= 2) {
                deleted.insert(w[1].toLongLong());
            }
        }
    }
    std::printf("told done: %zu inserts, %zu deletes; refused %d; outcome unknown (connection lost) %d; waited for the "
                "server %d; reconnections told %d\n",
                inserted.size(), deleted.size(), refused, unknown, pending, reconnected);
    EXPECT_GT(reconnected, 0) << "the workstations said the connection came back";

    data::pg::Connection server(conninfo);
    const data::pg::Rows rows = server.query("select id_faultek, podpis from faultek");
    std::map<int64_t, std::string> there;
    std::map<std::string, int> copies;
    for (int r = 0; r < rows.count(); ++r) {
        there[std::stoll(rows.text(r, 0))] = rows.text(r, 1);
        ++copies[rows.text(r, 1)];
    }
    for (int64_t key : inserted) {
        if (!deleted.count(key) && !maybeDeleted.count(key)) {
            EXPECT_TRUE(there.count(key)) << "failure " << key << " was told inserted";
        }
    }
    for (int64_t key : deleted)
        EXPECT_FALSE(there.count(key)) << "failure " << key << " was told deleted";
    // the killed workstation's changes after the last it logged may be in
    // without it having been told: a kill loses the telling, not the change
    long long lastLoggedByKilled = -1;
    for (const auto &[key, told] : values)
        for (const std::string &v : told)
            if (v.rfind("c0-", 0) == 0)
                lastLoggedByKilled = std::max(lastLoggedByKilled, std::stoll(v.substr(3)));
    const auto killedsUntold = [&](const std::string &v) {
        return v.rfind("c0-", 0) == 0 && std::stoll(v.substr(3)) > lastLoggedByKilled;
    };
    for (const auto &[key, value] : there) {
        if (value.rfind("c", 0) != 0)
            continue; // as pushed
        EXPECT_TRUE(values[key].count(value) || killedsUntold(value))
            << "failure " << key << " holds " << value << ", which no workstation wrote";
        EXPECT_EQ(copies[value], 1) << value << " is there more than once";
    }

    // the register in the database passes its check
    ui::ScriptedDialogs dialogs;
    MemoryStore stored;
    data::TDM dm(dialogs, stored, dir.path() + QStringLiteral("/faultek.exe"));
    dm.setDatabase(QString::fromStdString(conninfo), {});
    dm.setLocalCopyFolder(dir.path());
    ASSERT_TRUE(dm.DataModuleCreate());
    EXPECT_EQ(dm.checkIntegrity(), QStringList());
    EXPECT_EQ(dialogs.shown().size(), 0);
}
