// The program on a shared register: the option that names the database,
// two copies on one database from the same folder, and a reader's copy.

#include "program_fixture.h"
#include "qt_env.h"

#include "data/pgcluster.h"

#include <app/mainform.h>
#include <app/program.h>
#include <data/dm.h>
#include <data/newsnapshot.h>
#include <data/pgconnection.h>
#include <data/pgregister.h>
#include <platform/ui/dialogs.h>

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

TEST(SharedProgram, DatabaseOptionIsRead)
{
    const std::pair<QStringList, QString> cases[] = {
        {{"faultek"}, ""},
        {{"faultek", "--database", "service=register"}, "service=register"},
        {{"faultek", "--database=host=db dbname=r"}, "host=db dbname=r"},
        {{"faultek", "--database"}, ""},
    };
    for (const auto &[arguments, database] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(app::databaseOption(arguments), database);
    }
}

// Two copies started from one folder share the database: the folder is not
// taken, each caption says where the register is, and a location one adds
// reaches the other through the message loop. A reader's copy is for viewing.
TEST(SharedProgram, TwoCopiesShareOneDatabase)
{
    PgCluster *cluster = PgCluster::get();
    if (!cluster)
        GTEST_SKIP() << PgCluster::whyNot().toStdString();
    const std::string database = cluster->newDatabase();
    const std::string conninfo = cluster->socketConninfo(database);
    {
        data::pg::Connection c(conninfo);
        data::pg::initSchema(c);
        data::pg::pushStates(c, data::newSnapshotStates());
    }
    testDialogs().clear();
    TestProgram one, other;
    auto startOn = [](TestProgram &p, const std::string &connection) {
        // the program reads the option before the start
        return p.start([&](app::Program &program) { program.setDatabase(QString::fromStdString(connection)); });
    };
    ASSERT_TRUE(startOn(one, conninfo)) << testDialogs().texts().join('|').toStdString();
    ASSERT_TRUE(startOn(other, conninfo)) << testDialogs().texts().join('|').toStdString();
    EXPECT_TRUE(one.main().windowTitle().endsWith(QStringLiteral("— общий реестр")))
        << one.main().windowTitle().toStdString();

    addRow(one.dm().cliReactor, "ID_Reactor", {{"Name_Reactor", "Блок 3"}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.dm().cliReactor.recordCount() == 2; }, 10000));
    EXPECT_TRUE(other.dm().cliReactor.locate("Name_Reactor", {db::Value::fromText("Блок 3")}));
    one.stop();
    other.stop();
    EXPECT_TRUE(testDialogs().shown(ui::BoxKind::Error).isEmpty()) << testDialogs().texts().join('|').toStdString();

    const std::string reader = "reader_" + database;
    ASSERT_TRUE(cluster->sql(database, "create role " + reader + " login password 'r' in role faultek_reader"));
    TestProgram viewer;
    ASSERT_TRUE(startOn(viewer, cluster->tcpConninfo(database, reader, "r")));
    EXPECT_TRUE(viewer.main().windowTitle().contains(QStringLiteral("только просмотр")));
    try {
        addRow(viewer.dm().cliReactor, "ID_Reactor", {{"Name_Reactor", "Блок 4"}});
        ADD_FAILURE() << "a reader added a row";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("только читать"))) << e.what();
    }
    viewer.stop();
    data::pg::Connection c(conninfo);
    EXPECT_EQ(c.query("select count(*) from reactor").text(0, 0), "2");
}

// Without its server the program goes on: a row added then waits on this
// computer, the status bar counts it, and once the server is back the
// message loop alone reconnects and sends it.
TEST(SharedProgram, RowAddedWithoutTheServerGoesOnceItIsBack)
{
    PgCluster *cluster = PgCluster::get();
    if (!cluster)
        GTEST_SKIP() << PgCluster::whyNot().toStdString();
    const std::string database = cluster->newDatabase();
    const std::string conninfo = cluster->socketConninfo(database);
    {
        data::pg::Connection c(conninfo);
        data::pg::initSchema(c);
        data::pg::pushStates(c, data::newSnapshotStates());
    }
    testDialogs().clear();
    TestProgram one;
    ASSERT_TRUE(one.start([&](app::Program &program) { program.setDatabase(QString::fromStdString(conninfo)); }))
        << testDialogs().texts().join('|').toStdString();
    const auto *state = one.main().findChild<QLabel *>(QStringLiteral("ConnectionState"));
    ASSERT_TRUE(state);

    QString why;
    ASSERT_TRUE(cluster->stopAbruptly(&why)) << why.toStdString();
    addRow(one.dm().cliReactor, "ID_Reactor", {{"Name_Reactor", "Блок без связи"}});
    EXPECT_EQ(one.dm().pendingChanges(), 1u);
    EXPECT_TRUE(one.dm().cliReactor.locate("Name_Reactor", {db::Value::fromText("Блок без связи")}));
    EXPECT_TRUE(state->isVisible());
    EXPECT_TRUE(state->text().contains(QStringLiteral("ждут отправки: 1"))) << state->text().toStdString();

    const bool started = cluster->startAgain(&why);
    ASSERT_TRUE(started) << why.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return one.dm().pendingChanges() == 0; }, 90000));
    EXPECT_TRUE(state->text().contains(QStringLiteral("Отправлены изменения, ждавшие связи: 1")))
        << state->text().toStdString();
    data::pg::Connection c(conninfo);
    EXPECT_EQ(c.query("select count(*) from reactor where name_reactor = 'Блок без связи'").text(0, 0), "1");
    one.stop();
    EXPECT_TRUE(testDialogs().shown(ui::BoxKind::Error).isEmpty()) << testDialogs().texts().join('|').toStdString();
}
