// A shared register while its server is away: changes posted then wait on
// this computer and reach the server in order once it is back, each checked
// against the row's version as a live post is; a refused one is told with
// both versions and kept aside; a program killed meanwhile sends them at its
// next start, exactly once, also when it was killed between the server's
// commit and the emptying of its file. The server is stopped at once
// (pg_ctl stop -m immediate), as a crash or a cut cable would leave it.

#include "dmfixture.h"
#include "pgcluster.h"
#include "toolrun.h"

#include "data/pgconnection.h"
#include "data/pgpending.h"
#include "data/pgregister.h"
#include "data/pgstore.h"
#include "data/store.h"

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

namespace {

int allRows(db::DataSet &ds)
{
    db::DataSet all;
    all.cloneCursor(ds, true);
    return all.recordCount();
}

struct Workstation {
    ui::ScriptedDialogs dialogs;
    MemoryStore stored;
    std::unique_ptr<data::TDM> dm;
    QStringList status;
};

// The errors the workstation was shown.
QStringList errors(const Workstation &w)
{
    QStringList out;
    for (const ui::Box &b : w.dialogs.shown())
        if (b.kind == ui::BoxKind::Error)
            out << b.text;
    return out;
}

// A data module on the database with its local files in folder; nullptr
// (with the message in *error) when its start fails.
std::unique_ptr<Workstation> openOn(const std::string &connection, const QString &folder, QString *error = nullptr,
                                    const std::vector<ui::Button> &answers = {})
{
    auto w = std::make_unique<Workstation>();
    w->dm = std::make_unique<data::TDM>(w->dialogs, w->stored, folder + QStringLiteral("/faultek.exe"));
    w->dm->setDatabase(QString::fromStdString(connection), [](const std::string &) { return std::string(); });
    w->dm->setStatusHandler([s = &w->status](const QString &text) { s->append(text); });
    w->dm->setLocalCopyFolder(folder + QStringLiteral("/copies"));
    for (const ui::Button b : answers)
        w->dialogs.enqueue(b);
    try {
        if (!w->dm->DataModuleCreate())
            return nullptr;
    } catch (const data::DataModuleError &e) {
        if (error)
            *error = e.message();
        return nullptr;
    }
    w->dm->linkParamValuesToFailures();
    return w;
}

// Gives the workstation's store the chance to reconnect and send until
// nothing of it waits (the reconnection runs on a thread of its own).
bool settle(Workstation &w)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < until) {
        w.dm->takeRemoteChanges();
        data::PgStore *s = w.dm->pgStore();
        if (!s->disconnected() && s->pendingCount() == 0 && s->waitingRows() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Takes in what the server sent until the tables are as expected (a workstation
// hears of the lost connection, reconnects and reads again what it missed).
bool until(Workstation &w, const std::function<bool()> &done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < limit) {
        w.dm->takeRemoteChanges();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string failureField(Workstation &w, int64_t id, const char *field)
{
    if (!w.dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(id)}))
        return "(нет)";
    return w.dm->cliFaultek.fieldByName(field).asString();
}

void editFailure(Workstation &w, int64_t id, const char *field, const std::string &value)
{
    ASSERT_TRUE(w.dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(id)}));
    w.dm->cliFaultek.edit();
    w.dm->cliFaultek.fieldByName(field).setAsString(value);
    w.dm->cliFaultek.post();
}

int64_t insertFailure(Workstation &w, const std::string &podpis)
{
    w.dialogs.answerYes();
    w.dm->cliFaultek.insert();
    const int64_t key = w.dm->cliFaultek.fieldByName("ID_Faultek").asInteger();
    w.dm->cliFaultek.fieldByName("Podpis").setAsString(podpis);
    w.dm->cliFaultek.post();
    return key;
}

void deleteFailure(Workstation &w, int64_t id)
{
    ASSERT_TRUE(w.dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(id)}));
    w.dm->cliFaultek.deleteRecord();
}

// Waits for the file to appear; false when it does not, or the process that
// was to make it has ended.
bool waitForFile(const QString &path, QProcess *maker = nullptr, int seconds = 120)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!QFileInfo::exists(path)) {
        if (std::chrono::steady_clock::now() > until || (maker && maker->state() == QProcess::NotRunning))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class PgPendingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cluster = PgCluster::get();
        if (!cluster)
            GTEST_SKIP() << PgCluster::whyNot().toStdString();
        database = cluster->newDatabase();
        conninfo = cluster->socketConninfo(database);
        data::pg::Connection c(conninfo);
        data::pg::initSchema(c);
        data::pg::pushStates(c, World::fourFailures().states());
    }
    void TearDown() override
    {
        if (cluster && stopped)
            cluster->startAgain();
    }
    void stopServer()
    {
        QString why;
        ASSERT_TRUE(cluster->stopAbruptly(&why)) << why.toStdString();
        stopped = true;
    }
    void startServer()
    {
        QString why;
        ASSERT_TRUE(cluster->startAgain(&why)) << why.toStdString();
        stopped = false;
    }
    std::string serverText(const std::string &sql)
    {
        data::pg::Connection c(conninfo);
        return c.query(sql).text(0, 0);
    }
    std::unique_ptr<Workstation> open(const QString &folder, QString *error = nullptr,
                                      const std::vector<ui::Button> &answers = {})
    {
        return openOn(conninfo, folder, error, answers);
    }
    // A child process of this test program (mode: what it does), its local files in folder.
    std::unique_ptr<QProcess> child(const QString &mode, const QString &folder)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAULTEK_PENDING_CHILD"),
                   QStringList {mode, QString::fromStdString(conninfo), folder}.join(QLatin1Char('\t')));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=PgPendingChild.Run"), QStringLiteral("--gtest_brief=1")});
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    PgCluster *cluster = nullptr;
    std::string database, conninfo;
    bool stopped = false;
    QTemporaryDir dir;
};

} // namespace

// The child workstations: each writes "ready" once it is on the register and
// waits for "away" (the server stopped); then posts an insert, two edits of
// one failure and a delete, and writes "posted". Mode "wait" then waits to
// be killed; mode "send" waits for "back" and sends, and is killed by its
// own hand right after the server committed the second waiting change.
TEST(PgPendingChild, Run)
{
    const QByteArray given = qgetenv("FAULTEK_PENDING_CHILD");
    if (given.isEmpty())
        GTEST_SKIP() << "run by the tests below in a process of its own";
    const QStringList args = QString::fromUtf8(given).split(QLatin1Char('\t'));
    const QString mode = args[0], folder = args[2];
    std::unique_ptr<Workstation> w = openOn(args[1].toStdString(), folder);
    ASSERT_TRUE(w);
    touch(folder + QStringLiteral("/ready"));
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/away")));
    const int64_t key = insertFailure(*w, "Без связи");
    editFailure(*w, 1, "Podpis", "Первая правка");
    editFailure(*w, 1, "Podpis", "Вторая правка");
    deleteFailure(*w, 4);
    ASSERT_GT(w->dm->pendingChanges(), 3u);
    ASSERT_EQ(w->dialogs.failures() + errors(*w), QStringList());
    QFile keyFile(folder + QStringLiteral("/posted"));
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(QByteArray::number(qlonglong(key)));
    keyFile.close();
    if (mode == QLatin1String("send")) {
        int sent = 0;
        w->dm->pgStore()->setSentHook([&sent](uint64_t) {
            if (++sent == 2)
                ::raise(SIGKILL);
        });
        ASSERT_TRUE(waitForFile(folder + QStringLiteral("/back")));
        settle(*w);
        FAIL() << "the hook did not end the program";
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Inserts, edits and deletes posted without the server are kept, shown at
// once, counted in the status bar, and reach the server in order once it is
// back: the second workstation sees them, and nothing is there twice.
TEST_F(PgPendingTest, ChangesMadeWithoutTheServerArriveInOrder)
{
    std::unique_ptr<Workstation> a = open(dir.filePath(QStringLiteral("a"))),
                                 b = open(dir.filePath(QStringLiteral("b")));
    ASSERT_TRUE(a && b);
    stopServer();

    const int64_t key = insertFailure(*a, "Без связи");
    editFailure(*a, 1, "Podpis", "Первая правка");
    editFailure(*a, 1, "Podpis", "Вторая правка");
    editFailure(*a, key, "BriefCase", "Причина без связи");
    deleteFailure(*a, 4);
    EXPECT_EQ(a->dialogs.failures() + errors(*a), QStringList()) << "no post was refused";
    EXPECT_GE(a->dm->pendingChanges(), 5u);
    EXPECT_EQ(failureField(*a, 1, "Podpis"), "Вторая правка") << "the tables show the change at once";
    EXPECT_EQ(failureField(*a, 4, "Podpis"), "(нет)");
    ASSERT_FALSE(a->status.isEmpty());
    EXPECT_TRUE(a->status.back().contains(QStringLiteral("ждут отправки: %1").arg(a->dm->pendingChanges())))
        << a->status.back().toStdString();
    EXPECT_TRUE(data::PendingJournal::read(a->dm->pendingPath()).changes.size() == a->dm->pendingChanges())
        << "every waiting change is in the file";

    startServer();
    ASSERT_TRUE(settle(*a));
    EXPECT_EQ(a->dm->pendingChanges(), 0u);
    EXPECT_TRUE(a->status.back().contains(QStringLiteral("восстановлена"))) << a->status.back().toStdString();
    EXPECT_EQ(serverText("select podpis || ' ' || row_version from faultek where id_faultek = 1"), "Вторая правка 3")
        << "both edits went, in order";
    EXPECT_EQ(serverText("select podpis || '/' || briefcase from faultek where id_faultek = " + std::to_string(key)),
              "Без связи/Причина без связи");
    EXPECT_EQ(serverText("select count(*) from faultek where id_faultek = 4"), "0");
    EXPECT_EQ(serverText("select count(*) from faultek where podpis = 'Без связи'"), "1");
    EXPECT_EQ(serverText("select count(*) from podpis where podpis = 'Вторая правка'"), "1")
        << "the suggestion list's row went too";
    EXPECT_TRUE(data::PendingJournal::read(a->dm->pendingPath()).changes.empty()) << "the file is empty again";

    EXPECT_TRUE(until(*b, [&] { return failureField(*b, 4, "Podpis") == "(нет)"; }));
    EXPECT_EQ(failureField(*b, 1, "Podpis"), "Вторая правка");
    EXPECT_EQ(failureField(*b, key, "BriefCase"), "Причина без связи");
    EXPECT_EQ(failureField(*b, 4, "Podpis"), "(нет)");
    EXPECT_EQ(allRows(b->dm->cliFaultek), allRows(a->dm->cliFaultek));
    EXPECT_EQ(b->dm->checkIntegrity(), QStringList());

    // once back, a post goes at once again
    editFailure(*a, 2, "Podpis", "Снова на связи");
    EXPECT_EQ(a->dm->pendingChanges(), 0u);
    EXPECT_EQ(serverText("select podpis from faultek where id_faultek = 2"), "Снова на связи");
    EXPECT_EQ(a->dialogs.failures() + b->dialogs.failures() + errors(*a) + errors(*b), QStringList());
}

// A change made without the server to a row that another workstation changed
// meanwhile is refused when it is sent: the user is told with both versions,
// the row is read again, the change that went on from it is refused with it,
// and both are kept in the aside file; the others still go.
TEST_F(PgPendingTest, ConflictWhileAwayIsToldAndKeptAside)
{
    std::unique_ptr<Workstation> a = open(dir.filePath(QStringLiteral("a"))),
                                 b = open(dir.filePath(QStringLiteral("b")));
    ASSERT_TRUE(a && b);
    stopServer();
    editFailure(*a, 2, "Podpis", "Моё");
    editFailure(*a, 2, "BriefCase", "Моя причина");
    editFailure(*a, 3, "Podpis", "Без спора");
    startServer();
    // the other workstation's change reaches the server first (it too may wait a moment)
    editFailure(*b, 2, "Podpis", "Чужое");
    ASSERT_TRUE(settle(*b));
    ASSERT_EQ(serverText("select podpis from faultek where id_faultek = 2"), "Чужое");

    ASSERT_TRUE(settle(*a));
    const QStringList told = errors(*a);
    ASSERT_EQ(told.size(), 2)
        << told.join(QStringLiteral("\n---\n")).toStdString() << "\n"
        << a->status.join(QStringLiteral("\n")).toStdString() << "\n"
        << serverText("select podpis || '/' || briefcase || row_version from faultek where id_faultek = 2");
    EXPECT_TRUE(told[0].contains(QStringLiteral("изменена на другом рабочем месте"))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("Ваша версия:")) && told[0].contains(QStringLiteral("Моё")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("Версия на сервере:")) && told[0].contains(QStringLiteral("Чужое")))
        << told[0].toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("продолжает изменение"))) << told[1].toStdString();
    for (const QString &t : told)
        EXPECT_TRUE(t.contains(a->dm->pgStore()->rejectedPath())) << t.toStdString();
    EXPECT_EQ(serverText("select podpis || '/' || briefcase from faultek where id_faultek = 2"),
              failureField(*b, 2, "Podpis") + "/" + failureField(*b, 2, "BriefCase"))
        << "the other's version stands";
    EXPECT_EQ(serverText("select podpis from faultek where id_faultek = 3"), "Без спора");
    EXPECT_EQ(failureField(*a, 2, "Podpis"), "Чужое") << "the row was read again";

    const data::PendingJournal::Read aside = data::PendingJournal::read(a->dm->pgStore()->rejectedPath());
    ASSERT_EQ(aside.changes.size(), 2u) << aside.error.toStdString();
    EXPECT_TRUE(aside.changes[0].record.changes[0].cells.find("Моё") != std::string::npos
                || aside.changes[0].record.changes[0].cells.find("\xCC\xEE\xB8") != std::string::npos)
        << "the user's version is kept";
    EXPECT_TRUE(data::PendingJournal::read(a->dm->pendingPath()).changes.empty());

    // what was kept aside can be read
    const ToolRun shown = runTool({QStringLiteral("pending"), a->dm->pgStore()->rejectedPath()});
    EXPECT_EQ(shown.code, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.contains(QStringLiteral("изменений 2"))) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains(QStringLiteral("-> Моё"))) << "both versions: " << shown.out.toStdString();
}

// A workstation killed with changes waiting: while the server is still away
// the next start offers the last local copy for viewing and shows the
// changes in it; once the server is back the next start sends them, once.
TEST_F(PgPendingTest, KilledWhileAwayItsChangesGoAtTheNextStartOnce)
{
    const QString folder = dir.filePath(QStringLiteral("w"));
    {
        // a close keeps the local copy a start without the server shows
        std::unique_ptr<Workstation> w = open(folder);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->dm->saveSnapshot());
    }
    std::unique_ptr<QProcess> p = child(QStringLiteral("wait"), folder);
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/ready"), p.get()));
    stopServer();
    touch(folder + QStringLiteral("/away"));
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/posted"), p.get()));
    QFile keyFile(folder + QStringLiteral("/posted"));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const int64_t key = keyFile.readAll().toLongLong();
    ::kill(pid_t(p->processId()), SIGKILL);
    p->waitForFinished();

    {
        QString error;
        std::unique_ptr<Workstation> w = open(folder, &error, {ui::Button::Yes});
        ASSERT_TRUE(w) << error.toStdString();
        ASSERT_EQ(w->dialogs.shown().size(), 1);
        EXPECT_TRUE(w->dialogs.shown()[0].text.contains(QStringLiteral("ещё не отправленных:")))
            << w->dialogs.shown()[0].text.toStdString();
        EXPECT_TRUE(w->dm->readOnly());
        EXPECT_EQ(failureField(*w, 1, "Podpis"), "Вторая правка") << "the waiting changes are shown";
        EXPECT_EQ(failureField(*w, key, "Podpis"), "Без связи");
        EXPECT_EQ(failureField(*w, 4, "Podpis"), "(нет)");
    }
    startServer();
    {
        std::unique_ptr<Workstation> w = open(folder);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->dialogs.failures() + errors(*w), QStringList());
        EXPECT_EQ(w->dm->pendingChanges(), 0u);
        EXPECT_EQ(failureField(*w, 1, "Podpis"), "Вторая правка") << "the rows were read again";
        EXPECT_EQ(failureField(*w, key, "Podpis"), "Без связи");
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(serverText("select count(*) from faultek where podpis = 'Без связи'"), "1");
        EXPECT_EQ(serverText("select podpis || ' ' || row_version from faultek where id_faultek = 1"),
                  "Вторая правка 3");
        EXPECT_EQ(serverText("select count(*) from faultek where id_faultek = 4"), "0");
        std::unique_ptr<Workstation> again = open(folder); // nothing is sent a second time
        ASSERT_TRUE(again);
    }
}

// Killed right after the server committed a waiting change, before its file
// heard of it: the next start skips what the server has and sends the rest,
// so nothing is applied twice.
TEST_F(PgPendingTest, KilledBetweenTheServersCommitAndTheFileAppliesNothingTwice)
{
    const QString folder = dir.filePath(QStringLiteral("w"));
    QDir().mkpath(folder);
    std::unique_ptr<QProcess> p = child(QStringLiteral("send"), folder);
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/ready"), p.get()));
    stopServer();
    touch(folder + QStringLiteral("/away"));
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/posted"), p.get()));
    startServer();
    touch(folder + QStringLiteral("/back"));
    ASSERT_TRUE(p->waitForFinished(180000));
    EXPECT_EQ(p->exitStatus(), QProcess::CrashExit) << "killed by its own hook";
    EXPECT_EQ(serverText("select count(*) from faultek where podpis = 'Без связи'"), "1") << "the first one went";
    {
        // the file still holds what the server committed and what it has not got yet
        Workstation w;
        w.dm = std::make_unique<data::TDM>(w.dialogs, w.stored, folder + QStringLiteral("/faultek.exe"));
        w.dm->setDatabase(QString::fromStdString(conninfo), {});
        w.dm->setLocalCopyFolder(folder + QStringLiteral("/copies"));
        EXPECT_GT(data::PendingJournal::read(w.dm->pendingPath()).changes.size(), 2u);
    }
    std::unique_ptr<Workstation> w = open(folder);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->dialogs.failures() + errors(*w), QStringList());
    EXPECT_EQ(w->dm->pendingChanges(), 0u);
    EXPECT_EQ(serverText("select count(*) from faultek where podpis = 'Без связи'"), "1") << "not twice";
    EXPECT_EQ(serverText("select podpis || ' ' || row_version from faultek where id_faultek = 1"), "Вторая правка 3")
        << "each edit once, in order";
    EXPECT_EQ(serverText("select count(*) from faultek where id_faultek = 4"), "0");
    EXPECT_EQ(serverText("select count(*) from podpis where podpis = 'Без связи'"), "1");
}

// The close while changes wait: the user is told how many and where they
// are kept; the next start with the server back sends them.
TEST_F(PgPendingTest, CloseWhileChangesWaitTellsAndKeepsThem)
{
    const QString folder = dir.filePath(QStringLiteral("w"));
    {
        std::unique_ptr<Workstation> w = open(folder);
        ASSERT_TRUE(w);
        stopServer();
        editFailure(*w, 3, "Podpis", "Перед закрытием");
        const size_t waiting = w->dm->pendingChanges();
        ASSERT_GT(waiting, 0u);
        ASSERT_TRUE(w->dm->saveSnapshot());
        QStringList notices;
        for (const ui::Box &b : w->dialogs.shown())
            if (b.kind == ui::BoxKind::Notice)
                notices << b.text;
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(QStringLiteral("ещё не отправленных на сервер базы данных")))
            << notices[0].toStdString();
        EXPECT_TRUE(notices[0].contains(QStringLiteral(": %1.").arg(waiting))) << notices[0].toStdString();
        EXPECT_TRUE(notices[0].contains(QDir::toNativeSeparators(w->dm->pendingPath()))) << notices[0].toStdString();
        EXPECT_TRUE(notices[0].contains(QStringLiteral("при следующем запуске"))) << notices[0].toStdString();
        EXPECT_EQ(data::PendingJournal::read(w->dm->pendingPath()).changes.size(), waiting);
    }
    startServer();
    std::unique_ptr<Workstation> w = open(folder);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->dm->pendingChanges(), 0u);
    EXPECT_EQ(serverText("select podpis from faultek where id_faultek = 3"), "Перед закрытием");
    EXPECT_EQ(failureField(*w, 3, "Podpis"), "Перед закрытием");
}

namespace {

data::PendingChange someChange(uint64_t seq, const std::string &cells)
{
    data::PendingChange c;
    c.record.seq = seq;
    c.record.timeMs = 1700000000000 + int64_t(seq);
    c.record.user = QStringLiteral("оператор");
    data::ChangeEntry e;
    e.table = 14;
    e.kind = data::ChangeKind::Edit;
    e.row = 3;
    e.key = int64_t(seq) * 10;
    e.cells = cells;
    c.record.changes.push_back(e);
    c.versions.push_back(int64_t(seq) + 1);
    c.keys.push_back(int64_t(seq) * 10);
    return c;
}

} // namespace

// The file itself: what is appended reads back whole; a record cut at the
// end (a kill while it was written) is dropped; a damaged one is never read
// as good: the file is kept aside under another name and a new one begins;
// a second copy of the program holding the file makes the next one take
// another name.
TEST(PendingJournalFile, WrittenReadCutDamagedAndHeld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("register-x.pending"));
    {
        data::PendingJournal j;
        ASSERT_EQ(j.open(path), QString());
        for (int k = 0; k < 3; ++k) {
            data::PendingChange c = someChange(j.takeSeq(), std::string(size_t(20 + k), char('a' + k)));
            ASSERT_EQ(j.append(std::move(c)), QString());
        }
        data::PendingJournal other;
        ASSERT_EQ(other.open(path), QString());
        EXPECT_EQ(other.path(), dir.filePath(QStringLiteral("register-x-2.pending"))) << "held by the first";
        EXPECT_NE(other.origin(), j.origin());
    }
    {
        // what a copy left under the second name goes first once no copy holds it
        const QString other = dir.filePath(QStringLiteral("other.pending"));
        {
            data::PendingJournal first, second;
            ASSERT_EQ(first.open(other), QString());
            ASSERT_EQ(second.open(other), QString());
            ASSERT_EQ(second.append(someChange(second.takeSeq(), "x")), QString());
        }
        data::PendingJournal next;
        ASSERT_EQ(next.open(other), QString());
        EXPECT_EQ(next.path(), dir.filePath(QStringLiteral("other-2.pending")));
        EXPECT_EQ(next.changes().size(), 1u);
        data::PendingJournal none;
        EXPECT_EQ(none.open(other, nullptr, data::PendingJournal::Take::OnlyWithChanges), QString());
        EXPECT_FALSE(none.isOpen()) << "the one with changes is held, the other has none";
    }
    data::PendingJournal::Read r = data::PendingJournal::read(path);
    ASSERT_EQ(r.error, QString());
    ASSERT_EQ(r.changes.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.changes[k].record.seq, k + 1);
        EXPECT_EQ(r.changes[k].versions, std::vector<int64_t> {int64_t(k) + 2});
        EXPECT_EQ(r.changes[k].keys[0], int64_t(k + 1) * 10);
        EXPECT_EQ(r.changes[k].record.changes[0].cells, std::string(20 + k, char('a' + k)));
        EXPECT_EQ(r.changes[k].record.user, QStringLiteral("оператор"));
        EXPECT_TRUE(r.changes[k].earlierRun);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray whole = f.readAll();
    f.close();

    struct Case {
        const char *what;
        std::function<QByteArray(QByteArray)> spoil;
        size_t changes;
        bool torn, damaged;
    };
    const Case cases[] = {
        {"last record cut", [](QByteArray b) { return b.left(b.size() - 5); }, 2, true, false},
        {"only a length left", [](QByteArray b) { return b + QByteArray("\x10\0\0", 3); }, 3, true, false},
        {"first record's byte flipped",
         [](QByteArray b) {
             b[110] = char(b[110] ^ 0x40);
             return b;
         },
         0, false, true},
        {"first record's length made huge",
         [](QByteArray b) {
             b[99] = char(0x7f);
             return b;
         },
         0, false, true},
        {"header damaged",
         [](QByteArray b) {
             b[20] = char(b[20] ^ 1);
             return b;
         },
         0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile w(path);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(c.spoil(whole));
        w.close();
        r = data::PendingJournal::read(path);
        EXPECT_EQ(r.changes.size(), c.changes);
        EXPECT_EQ(r.tornTail, c.torn);
        EXPECT_EQ(!r.error.isEmpty(), c.damaged) << r.error.toStdString();
        data::PendingJournal j;
        const QString opened = j.open(path);
        EXPECT_EQ(j.changes().size(), c.changes);
        if (c.damaged) {
            EXPECT_TRUE(opened.contains(QStringLiteral("повреждён"))) << opened.toStdString();
            const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("register-x.pending.*.damaged")});
            ASSERT_FALSE(kept.isEmpty()) << "kept aside, never dropped";
            QFile aside(dir.filePath(kept.last()));
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_EQ(aside.readAll(), c.spoil(whole));
            aside.close();
            QFile::remove(dir.filePath(kept.last()));
        } else {
            EXPECT_EQ(opened, QString());
            // appends go after the last whole record
            ASSERT_EQ(j.append(someChange(j.takeSeq(), "z")), QString());
            EXPECT_EQ(data::PendingJournal::read(path).changes.size(), c.changes + 1);
        }
    }
}

// The connection cut in the middle of an action's transaction (here the
// server ends it while the row is written, once): the change is kept, goes
// once the connection is back, and is there once.
TEST_F(PgPendingTest, ConnectionCutMidTransactionWaitsAndGoesOnce)
{
    ASSERT_TRUE(cluster->sql(database,
                             "create sequence cut_once;"
                             "create function cut_here() returns trigger language plpgsql as $f$ begin "
                             "if new.podpis = 'Обрыв' and nextval('cut_once') = 1 then "
                             "perform pg_terminate_backend(pg_backend_pid()); end if; return new; end $f$;"
                             "create trigger cut_here before update on faultek for each row execute function "
                             "cut_here();"));
    std::unique_ptr<Workstation> a = open(dir.filePath(QStringLiteral("a")));
    ASSERT_TRUE(a);
    editFailure(*a, 1, "Podpis", "Обрыв");
    EXPECT_EQ(a->dm->pendingChanges(), 2u) << "the edit and its suggestion text wait";
    EXPECT_EQ(failureField(*a, 1, "Podpis"), "Обрыв");
    EXPECT_EQ(serverText("select podpis from faultek where id_faultek = 1"), "Иванов") << "nothing went in";
    ASSERT_TRUE(settle(*a));
    EXPECT_EQ(serverText("select podpis || ' ' || row_version from faultek where id_faultek = 1"), "Обрыв 2");
    EXPECT_EQ(serverText("select count(*) from podpis where podpis = 'Обрыв'"), "1");
    EXPECT_EQ(a->dialogs.failures() + errors(*a), QStringList());
}

// A server that stops answering without closing the connection is noticed
// within a minute: the limits are added unless the options or a service
// file set them, in the form the options are written in.
TEST(PendingConnectionOptions, ASilentServerIsNoticedWithinAMinute)
{
    const std::string limits =
        " connect_timeout=10 tcp_user_timeout=20000 keepalives_idle=30 keepalives_interval=10 keepalives_count=3";
    const std::pair<std::string, std::string> cases[] = {
        {"host=db.plant dbname=r", "host=db.plant dbname=r" + limits},
        {"host=db.plant connect_timeout=3 keepalives_idle=5",
         "host=db.plant connect_timeout=3 keepalives_idle=5 tcp_user_timeout=20000 keepalives_interval=10 "
         "keepalives_count=3"},
        {"postgresql://db.plant/r",
         "postgresql://db.plant/r?connect_timeout=10&tcp_user_timeout=20000&keepalives_idle=30&keepalives_interval=10&"
         "keepalives_count=3"},
        {"postgresql://db.plant/r?sslmode=require",
         "postgresql://db.plant/r?sslmode=require&connect_timeout=10&tcp_user_timeout=20000&keepalives_idle=30&"
         "keepalives_interval=10&keepalives_count=3"},
        {"service=register", "service=register"},
        {"host='unclosed", "host='unclosed"},
    };
    ::unsetenv("PGSERVICE");
    ::unsetenv("PGCONNECT_TIMEOUT");
    for (const auto &[given, withLimits] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(data::pg::withTimeouts(given), withLimits);
    }
}
