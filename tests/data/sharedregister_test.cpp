// A shared register on a PostgreSQL server: the schema and its versions, a
// register moved in from a snapshot and back out, the check, and the
// messages for connections and databases that will not do. Each test has a
// database of its own in the test program's throwaway cluster.

#include "pgcluster.h"
#include "toolrun.h"

#include "data/model.h"
#include "data/newsnapshot.h"
#include "data/pgconnection.h"
#include "data/pgregister.h"
#include "data/snapshot.h"
#include "data/snapshotfile.h"

#include "platform/db/packet.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

ToolRun tool(const QStringList &args)
{
    return runTool(args);
}

QStringList dbCommand(const char *command, const std::string &conninfo, const QString &file = {})
{
    QStringList args {QStringLiteral("db"), QString::fromLatin1(command)};
    if (!file.isEmpty())
        args << file;
    return args << QStringLiteral("--database") << QString::fromStdString(conninfo);
}

// Each table's visible rows as text, one line a row, in key order.
std::vector<std::vector<std::string>> visibleRows(const std::vector<std::string> &states)
{
    std::vector<std::vector<std::string>> tables;
    for (const std::string &state : states) {
        const db::Packet p = db::compactPacket(db::readPacket(state));
        std::vector<std::string> rows;
        for (size_t r = 0; r < p.recordCount(); ++r) {
            std::string line;
            for (size_t k = 0; k < p.fieldCount(); ++k)
                line += (p.cell(r, k).isNull() ? std::string("NULL") : p.cell(r, k).toText()) + "|";
            rows.push_back(line);
        }
        std::sort(rows.begin(), rows.end());
        tables.push_back(std::move(rows));
    }
    return tables;
}

std::vector<std::string> readSnapshot(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return data::readCumulativeBlocks(f, int(data::tableNames().size()));
}

class SharedRegister : public ::testing::Test {
protected:
    void SetUp() override
    {
        cluster = PgCluster::get();
        if (!cluster)
            GTEST_SKIP() << PgCluster::whyNot().toStdString();
        database = cluster->newDatabase();
        conninfo = cluster->socketConninfo(database);
        ASSERT_TRUE(dir.isValid());
    }
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    PgCluster *cluster = nullptr;
    std::string database, conninfo;
    QTemporaryDir dir;
};

} // namespace

// The demo register goes in and comes back row for row; the check passes on
// the database and on the snapshot made from it; new keys go on after the
// largest ones.
TEST_F(SharedRegister, RegisterMovesInAndBackOutRowForRow)
{
    const std::vector<std::string> demo = data::demoSnapshotStates(1500);
    ASSERT_EQ(data::writeSnapshotFile(file("demo.bin"), demo), QString());

    ToolRun r = tool(dbCommand("init", conninfo));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = tool(dbCommand("push", conninfo, file("demo.bin")));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("отказов 1500"))) << r.out.toStdString();
    r = tool(dbCommand("check", conninfo));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    r = tool(dbCommand("pull", conninfo, file("back.bin")));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(visibleRows(readSnapshot(file("back.bin"))), visibleRows(demo));
    r = tool({QStringLiteral("check"), file("back.bin")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();

    data::pg::Connection c(conninfo);
    // the push's bulk load left the references and the change notices as they were
    EXPECT_EQ(c.query("select count(*) from pg_constraint where contype = 'f'").text(0, 0), "10");
    EXPECT_EQ(c.query("select count(*) from pg_trigger where tgname = 'faultek_notify' and tgenabled = 'O'").text(0, 0),
              "15");
    // a key the server gives is past every pushed one
    const data::pg::Rows before = c.query("select max(id_faultek) from faultek");
    const data::pg::Rows given = c.query("insert into faultek (ndate) values (now()) returning id_faultek");
    EXPECT_EQ(std::stoll(given.text(0, 0)), std::stoll(before.text(0, 0)) + 1);
    EXPECT_THROW(c.exec("insert into faultek (ireactor) values (999999)"), data::pg::Error) << "a reference checked";
    // and an update counts the row's version up
    c.exec("update reactor set name_reactor = 'Новый' where id_reactor = 1");
    EXPECT_EQ(c.query("select row_version from reactor where id_reactor = 1").text(0, 0), "2");
    // the history tells what workstations did; a register moved in is none of it
    EXPECT_EQ(c.query("select count(*) from faultek_history").text(0, 0), "0");
}

// A database of the schema before the history was kept on the server: the
// program refuses it with the command that brings it up, and that command
// adds the history and its rights, leaving the rows as they were.
TEST_F(SharedRegister, SchemaWithoutHistoryIsBroughtUpByInit)
{
    ASSERT_EQ(tool(dbCommand("init", conninfo)).code, 0);
    ASSERT_EQ(data::writeSnapshotFile(file("demo.bin"), data::demoSnapshotStates(30)), QString());
    ASSERT_EQ(tool(dbCommand("push", conninfo, file("demo.bin"))).code, 0);
    // what the schema was before: the same without the history
    ASSERT_TRUE(cluster->sql(database,
                             "drop table faultek_history; "
                             "drop function faultek_history_stamp(); drop function faultek_history_kept(); "
                             "update faultek_schema set version = 2"));
    ToolRun r = tool(dbCommand("check", conninfo));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("устарела"))) << r.err.toStdString();
    r = tool(dbCommand("init", conninfo));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("версия 2 -> 3"))) << r.out.toStdString();
    EXPECT_EQ(tool(dbCommand("check", conninfo)).code, 0);
    data::pg::Connection c(conninfo);
    EXPECT_EQ(c.query("select version from faultek_schema").text(0, 0), "3");
    EXPECT_EQ(c.query("select count(*) from faultek").text(0, 0), "30");
    EXPECT_EQ(c.query("select has_table_privilege('faultek_writer', 'faultek_history', 'insert')::text || "
                      "has_table_privilege('faultek_writer', 'faultek_history', 'update')::text || "
                      "has_table_privilege('faultek_writer', 'faultek_history', 'delete')::text || "
                      "has_table_privilege('faultek_reader', 'faultek_history', 'select')::text || "
                      "has_table_privilege('faultek_reader', 'faultek_history', 'insert')::text")
                  .text(0, 0),
              "truefalsefalsetruefalse");
}

// Init twice changes nothing; a database of a newer program, or one holding
// another program's tables, is refused; a second push into a filled
// database is refused and leaves it as it was.
TEST_F(SharedRegister, SchemaVersionsAndDatabasesThatWillNotDo)
{
    ToolRun r = tool(dbCommand("init", conninfo));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = tool(dbCommand("init", conninfo));
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("уже в версии"))) << r.out.toStdString();

    ASSERT_EQ(data::writeSnapshotFile(file("new.bin"), data::newSnapshotStates()), QString());
    ASSERT_EQ(tool(dbCommand("push", conninfo, file("new.bin"))).code, 0);
    r = tool(dbCommand("push", conninfo, file("new.bin")));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("не пуста"))) << r.err.toStdString();
    EXPECT_EQ(data::pg::Connection(conninfo).query("select count(*) from reactor").text(0, 0), "1");

    ASSERT_TRUE(cluster->sql(database, "update faultek_schema set version = 99"));
    for (const char *command : {"init", "check"}) {
        SCOPED_TRACE(command);
        r = tool(dbCommand(command, conninfo));
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("более новой версией"))) << r.err.toStdString();
    }

    const std::string other = cluster->newDatabase();
    ASSERT_TRUE(cluster->sql(other, "create table orders (id integer)"));
    r = tool(dbCommand("init", cluster->socketConninfo(other)));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("другой программы"))) << r.err.toStdString();
    EXPECT_EQ(
        data::pg::Connection(cluster->socketConninfo(other)).query("select to_regclass('faultek_schema')").at(0, 0),
        std::nullopt)
        << "nothing was made";
    r = tool(dbCommand("check", cluster->socketConninfo(cluster->newDatabase())));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("db init"))) << r.err.toStdString();
}

// Connections that fail say why in Russian and change nothing: no server at
// the place, a wrong password, a role that may only read.
TEST_F(SharedRegister, ConnectionsThatFailSayWhy)
{
    ASSERT_EQ(tool(dbCommand("init", conninfo)).code, 0);
    ASSERT_TRUE(cluster->sql(database, "create role clerk login password 'right' in role faultek_reader"));
    ASSERT_EQ(data::writeSnapshotFile(file("new.bin"), data::newSnapshotStates()), QString());

    ToolRun r = tool(dbCommand("check", "host=" + dir.path().toStdString() + " port=1 dbname=x"));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Не удаётся подключиться к базе данных"))) << r.err.toStdString();

    r = tool(dbCommand("check", cluster->tcpConninfo(database, "clerk", "wrong")));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Не удаётся подключиться к базе данных"))) << r.err.toStdString();

    // a reader reads: the register in the database checks out
    ASSERT_EQ(tool(dbCommand("push", conninfo, file("new.bin"))).code, 0);
    r = tool(dbCommand("check", cluster->tcpConninfo(database, "clerk", "right")));
    EXPECT_EQ(r.code, 0) << "a reader may check: " << r.err.toStdString();
    // and may change nothing, neither through the tool nor by hand
    const std::string empty = cluster->newDatabase();
    ASSERT_EQ(tool(dbCommand("init", cluster->socketConninfo(empty))).code, 0);
    r = tool(dbCommand("push", cluster->tcpConninfo(empty, "clerk", "right"), file("new.bin")));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Ошибка базы данных"))) << r.err.toStdString();
    EXPECT_EQ(data::pg::Connection(cluster->socketConninfo(empty)).query("select count(*) from reactor").text(0, 0),
              "0");
    data::pg::Connection clerk(cluster->tcpConninfo(database, "clerk", "right"));
    EXPECT_THROW(clerk.exec("update reactor set name_reactor = 'x'"), data::pg::Error);
}

// A server on another computer is reached over TLS with its certificate
// checked, unless the options say otherwise; this computer and Unix sockets
// are left as they are.
TEST(SharedRegisterOptions, RemoteServersNeedVerifiedTls)
{
    const std::pair<const char *, const char *> cases[] = {
        {"host=db.plant.local dbname=register", "host=db.plant.local dbname=register sslmode='verify-full'"},
        {"host=10.1.2.3", "host=10.1.2.3 sslmode='verify-full'"},
        {"host=localhost,db2.plant dbname=r", "host=localhost,db2.plant dbname=r sslmode='verify-full'"},
        {"postgresql://db.plant/register", "postgresql://db.plant/register?sslmode=verify-full"},
        {"postgresql://db.plant/register?connect_timeout=5",
         "postgresql://db.plant/register?connect_timeout=5&sslmode=verify-full"},
        {"host=db.plant.local sslmode=disable", "host=db.plant.local sslmode=disable"},
        {"host=localhost dbname=r", "host=localhost dbname=r"},
        {"host=127.0.0.1", "host=127.0.0.1"},
        {"host=/var/run/postgresql dbname=r", "host=/var/run/postgresql dbname=r"},
        {"service=register", "service=register"},
    };
    ::unsetenv("PGHOST");
    ::unsetenv("PGSSLMODE");
    ::unsetenv("PGSERVICE");
    for (const auto &[given, safe] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(data::pg::withSafeDefaults(given), safe);
    }
    EXPECT_THROW(data::pg::withSafeDefaults("host='unclosed"), data::pg::Error);
}
