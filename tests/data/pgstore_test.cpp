// The data module on a shared register in the test program's throwaway
// PostgreSQL cluster: the start reads every table, each action is one
// transaction there, a row changed by another workstation is never
// overwritten, a delete's guards act inside the delete's transaction, and
// the changes one data module makes reach another. Two data modules in this
// process stand for two workstations.

#include "dmfixture.h"
#include "pgcluster.h"

#include "data/model.h"
#include "data/newsnapshot.h"
#include "data/pgconnection.h"
#include "data/pgregister.h"
#include "data/pgstore.h"
#include "data/store.h"

#include <map>

namespace {

int allRows(db::DataSet &ds)
{
    db::DataSet all;
    all.cloneCursor(ds, true);
    return all.recordCount();
}

class PgStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cluster = PgCluster::get();
        if (!cluster)
            GTEST_SKIP() << PgCluster::whyNot().toStdString();
        database = cluster->newDatabase();
        conninfo = cluster->socketConninfo(database);
        server = std::make_unique<data::pg::Connection>(conninfo);
        data::pg::initSchema(*server);
        data::pg::pushStates(*server, World::fourFailures().states());
    }

    struct Workstation {
        ui::ScriptedDialogs dialogs;
        MemoryStore stored;
        std::unique_ptr<data::TDM> dm;
        QStringList status;
    };
    // A data module on the database; nullptr (with the message in *error) when its start fails.
    std::unique_ptr<Workstation> open(const std::string &connection, QString *error = nullptr)
    {
        auto w = std::make_unique<Workstation>();
        w->dm = std::make_unique<data::TDM>(w->dialogs, w->stored, dir.path() + QStringLiteral("/faultek.exe"));
        w->dm->setDatabase(QString::fromStdString(connection), [](const std::string &) { return std::string(); });
        w->dm->setStatusHandler([s = &w->status](const QString &text) { s->append(text); });
        w->dm->setLocalCopyFolder(dir.filePath(QStringLiteral("copies")));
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
    std::unique_ptr<Workstation> open() { return open(conninfo); }

    std::string serverText(const std::string &sql) { return server->query(sql).text(0, 0); }
    // Takes in what the server sent until the rows are as expected or nothing more comes.
    static void takeChanges(Workstation &w)
    {
        while (w.dm->pgStore()->waitForNotice(2000))
            if (w.dm->takeRemoteChanges() > 0)
                break;
        w.dm->takeRemoteChanges();
    }
    static std::string failureField(Workstation &w, int64_t id, const char *field)
    {
        if (!w.dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(id)}))
            return "(нет)";
        return w.dm->cliFaultek.fieldByName(field).asString();
    }
    static void editFailure(Workstation &w, int64_t id, const char *field, const char *value)
    {
        ASSERT_TRUE(w.dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(id)}));
        w.dm->cliFaultek.edit();
        w.dm->cliFaultek.fieldByName(field).setAsString(value);
        w.dm->cliFaultek.post();
    }

    PgCluster *cluster = nullptr;
    std::string database, conninfo;
    std::unique_ptr<data::pg::Connection> server;
    QTemporaryDir dir;
};

} // namespace

// Every table is read; an insert takes its key from the server's sequence
// and an edit counts the row's version up there; the suggestion list gets
// the new text in the same way.
TEST_F(PgStoreTest, StartReadsEveryTableAndEachPostIsOneTransaction)
{
    std::unique_ptr<Workstation> a = open();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->dm->shared());
    EXPECT_FALSE(a->dm->readOnly());
    EXPECT_EQ(allRows(a->dm->cliFaultek), 4);
    EXPECT_EQ(allRows(a->dm->cliFaultekParamValue), 5);
    EXPECT_EQ(allRows(a->dm->cliReactor), 3);
    EXPECT_EQ(failureField(*a, 1, "Reactor"), "Реактор А") << "the names are computed after the load";

    // the server gives the key, even when another workstation took the next one meanwhile
    const int64_t taken = std::stoll(serverText("select nextval('faultek_key_seq')"));
    a->dialogs.answerYes();
    a->dm->cliFaultek.insert();
    const int64_t key = a->dm->cliFaultek.fieldByName("ID_Faultek").asInteger();
    EXPECT_EQ(key, taken + 1);
    a->dm->cliFaultek.fieldByName("Action").setAsString("Новая мера");
    a->dm->cliFaultek.post();
    EXPECT_EQ(serverText("select action from faultek where id_faultek = " + std::to_string(key)), "Новая мера");
    EXPECT_EQ(serverText("select count(*) from action where action = 'Новая мера'"), "1")
        << "the suggestion list's new row is there too";

    editFailure(*a, 2, "BriefCase", "Другая причина");
    EXPECT_EQ(serverText("select briefcase || ' ' || row_version from faultek where id_faultek = 2"),
              "Другая причина 2");
    ASSERT_TRUE(a->dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(2)}));
    a->dm->cliFaultek.deleteRecord();
    EXPECT_EQ(serverText("select count(*) from faultek where id_faultek = 2"), "0");
    EXPECT_EQ(a->dialogs.failures(), QStringList());
}

// Two workstations: what one posts appears in the other's tables as row
// changes (insert, change in place, removal), with the names computed,
// and a name changed in a reference table shows in the failures at once.
TEST_F(PgStoreTest, ChangesOfOneWorkstationReachTheOther)
{
    std::unique_ptr<Workstation> a = open(), b = open();
    ASSERT_TRUE(a && b);

    a->dialogs.answerYes();
    a->dm->cliFaultek.insert();
    const int64_t key = a->dm->cliFaultek.fieldByName("ID_Faultek").asInteger();
    a->dm->cliFaultek.fieldByName("IReactor").setAsInteger(3);
    a->dm->cliFaultek.post();
    takeChanges(*b);
    EXPECT_EQ(failureField(*b, key, "Reactor"), "Реактор Б");

    editFailure(*a, 1, "Podpis", "Петров");
    takeChanges(*b);
    EXPECT_EQ(failureField(*b, 1, "Podpis"), "Петров");

    ASSERT_TRUE(a->dm->cliReactor.locate("ID_Reactor", {db::Value::fromInt(2)}));
    a->dm->cliReactor.edit();
    a->dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор А-2");
    a->dm->cliReactor.post();
    takeChanges(*b);
    EXPECT_EQ(failureField(*b, 1, "Reactor"), "Реактор А-2") << "a failure's name follows its reference";

    ASSERT_TRUE(a->dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(key)}));
    a->dm->cliFaultek.deleteRecord();
    takeChanges(*b);
    EXPECT_EQ(failureField(*b, key, "Podpis"), "(нет)");
    EXPECT_EQ(allRows(b->dm->cliFaultek), 4);

    // the other's changes are not written back: the server holds each once
    EXPECT_EQ(serverText("select row_version from faultek where id_faultek = 1"), "2");
    EXPECT_EQ(b->dm->checkIntegrity(), QStringList());
    EXPECT_EQ(a->dialogs.failures() + b->dialogs.failures(), QStringList());
}

// A row changed elsewhere since it was read is not overwritten: the post
// fails with both versions in the message, the user's values stay in the
// edit, and once the edit ends the row shows the server's version; an edit
// open while the other's change arrives is not overwritten under the user.
TEST_F(PgStoreTest, RowChangedElsewhereIsNotOverwritten)
{
    std::unique_ptr<Workstation> a = open(), b = open();
    ASSERT_TRUE(a && b);

    ASSERT_TRUE(b->dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(3)}));
    b->dm->cliFaultek.edit();
    b->dm->cliFaultek.fieldByName("Podpis").setAsString("Сидоров");
    editFailure(*a, 3, "Podpis", "Петров");
    takeChanges(*b);
    EXPECT_EQ(b->dm->cliFaultek.fieldByName("Podpis").asString(), "Сидоров") << "the edit stays as typed";
    EXPECT_EQ(b->dm->pgStore()->waitingRows(), 1u);

    try {
        b->dm->cliFaultek.post();
        FAIL() << "the post went through over the other's change";
    } catch (const data::StoreConflict &e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.contains(QStringLiteral("изменена на другом рабочем месте"))) << e.what();
        EXPECT_TRUE(message.contains(QStringLiteral("Ваша версия:")) && message.contains(QStringLiteral("Сидоров")))
            << e.what();
        EXPECT_TRUE(message.contains(QStringLiteral("Версия на сервере:"))
                    && message.contains(QStringLiteral("Петров")))
            << e.what();
    }
    EXPECT_TRUE(b->dm->cliFaultek.isEditing());
    EXPECT_EQ(serverText("select podpis from faultek where id_faultek = 3"), "Петров");

    b->dm->cliFaultek.cancel();
    b->dm->takeRemoteChanges();
    EXPECT_EQ(failureField(*b, 3, "Podpis"), "Петров") << "the row was read again";
    // now read, it may be changed
    editFailure(*b, 3, "Podpis", "Сидоров");
    EXPECT_EQ(serverText("select podpis from faultek where id_faultek = 3"), "Сидоров");

    // a row deleted elsewhere
    ASSERT_TRUE(a->dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(4)}));
    b->dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(4)});
    b->dm->cliFaultek.edit();
    a->dm->cliFaultek.deleteRecord();
    b->dm->cliFaultek.fieldByName("Podpis").setAsString("Кузнецов");
    EXPECT_THROW(b->dm->cliFaultek.post(), data::StoreConflict);
    b->dm->cliFaultek.cancel();
    b->dm->takeRemoteChanges();
    EXPECT_EQ(failureField(*b, 4, "Podpis"), "(нет)");
    EXPECT_EQ(serverText("select count(*) from faultek where id_faultek = 4"), "0");
}

// A delete's guard moves the references inside the delete's transaction;
// a failure that another workstation added to the row meanwhile makes the
// whole delete fail on the server, and nothing of it stays here or there.
TEST_F(PgStoreTest, DeleteGuardActsInsideTheDeletesTransaction)
{
    std::unique_ptr<Workstation> a = open(), b = open();
    ASSERT_TRUE(a && b);

    // b adds a failure at location 3 that a has not heard of yet
    b->dialogs.answerYes();
    b->dm->cliFaultek.insert();
    const int64_t key = b->dm->cliFaultek.fieldByName("ID_Faultek").asInteger();
    b->dm->cliFaultek.fieldByName("IReactor").setAsInteger(3);
    b->dm->cliFaultek.post();

    ASSERT_TRUE(a->dm->cliReactor.locate("ID_Reactor", {db::Value::fromInt(3)}));
    a->dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::Yes});
    EXPECT_THROW(a->dm->cliReactor.deleteRecord(), data::StoreConflict);
    EXPECT_EQ(serverText("select count(*) from reactor where id_reactor = 3"), "1");
    EXPECT_EQ(serverText("select count(*) from faultek where ireactor = 3"), "2") << "no reference was moved";
    takeChanges(*a);
    EXPECT_EQ(failureField(*a, 4, "IReactor"), "3") << "the moved reference was read again";
    EXPECT_EQ(failureField(*a, key, "IReactor"), "3");

    // now that a knows of every failure there, the guard moves them all and the row goes
    ASSERT_TRUE(a->dm->cliReactor.locate("ID_Reactor", {db::Value::fromInt(3)}));
    a->dialogs.clear();
    a->dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::Yes});
    a->dm->cliReactor.deleteRecord();
    EXPECT_EQ(serverText("select count(*) from reactor where id_reactor = 3"), "0");
    EXPECT_EQ(serverText("select count(*) from faultek where ireactor = 1"), "2");
    takeChanges(*b);
    EXPECT_EQ(allRows(b->dm->cliReactor), 2);
    EXPECT_EQ(failureField(*b, key, "IReactor"), "1");
    EXPECT_EQ(b->dm->checkIntegrity(), QStringList());
}

// Starts that cannot be: each says why in Russian, the tables stay empty,
// and the database is as it was.
TEST_F(PgStoreTest, StartsThatCannotBeSayWhy)
{
    // roles belong to the whole cluster: each test has its own
    const std::string clerk = "clerk_" + database;
    ASSERT_TRUE(cluster->sql(database, "create role " + clerk + " login password 'right' in role faultek_reader"));
    const std::string other = cluster->newDatabase();
    ASSERT_TRUE(cluster->sql(other, "create table orders (id integer)"));
    const std::string newer = cluster->newDatabase();
    {
        data::pg::Connection c(cluster->socketConninfo(newer));
        data::pg::initSchema(c);
    }
    ASSERT_TRUE(cluster->sql(newer, "update faultek_schema set version = 99"));
    // the server ends the connection while the last table is read
    const std::string cut = cluster->newDatabase();
    {
        data::pg::Connection c(cluster->socketConninfo(cut));
        data::pg::initSchema(c);
        data::pg::pushStates(c, World::fourFailures().states());
    }
    ASSERT_TRUE(cluster->sql(cut,
                             "create function cut_here() returns boolean language sql as "
                             "'select pg_terminate_backend(pg_backend_pid())';"
                             "alter table faultek enable row level security;"
                             "alter table faultek force row level security;"
                             "create policy cut on faultek using (cut_here());"
                             "create role writer_"
                                 + cut + " login password 'w' in role faultek_writer"));
    struct Case {
        const char *what;
        std::string connection;
        QString says;
    };
    const Case cases[] = {
        {"no server there", "host=" + dir.path().toStdString() + " port=1 dbname=x",
         QStringLiteral("Не удаётся подключиться к базе данных: сервер по этому адресу не найден")},
        {"wrong password", cluster->tcpConninfo(database, clerk, "wrong"),
         QStringLiteral("Не удаётся подключиться к базе данных: неверное имя пользователя или пароль")},
        {"another program's database", cluster->socketConninfo(other), QStringLiteral("нет регистра отказов")},
        {"a newer program's database", cluster->socketConninfo(newer), QStringLiteral("более новой версией")},
        {"connection closed mid-load", cluster->tcpConninfo(cut, "writer_" + cut, "w"),
         QStringLiteral("Связь с сервером базы данных прервалась, пока читались таблицы")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        std::unique_ptr<Workstation> w = open(c.connection, &error);
        EXPECT_FALSE(w);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Невозможно открыть реестр отказов в базе данных.")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
    }
    EXPECT_EQ(cluster->sql(other, "select 1 from orders"), true);
    data::pg::Connection check(cluster->socketConninfo(other));
    EXPECT_EQ(check.query("select to_regclass('faultek_schema')").at(0, 0), std::nullopt) << "nothing was made";
    EXPECT_EQ(serverText("select count(*) from faultek"), "4");
    data::pg::Connection cutCheck(cluster->socketConninfo(cut));
    EXPECT_EQ(cutCheck.query("select count(*) from faultek").text(0, 0), "4");
}

// A role that may only read opens the register for viewing: every change is
// refused with the reason, and nothing reaches the server.
TEST_F(PgStoreTest, ReaderRoleViewsOnly)
{
    // roles belong to the whole cluster: each test has its own
    const std::string clerk = "clerk_" + database;
    ASSERT_TRUE(cluster->sql(database, "create role " + clerk + " login password 'right' in role faultek_reader"));
    std::unique_ptr<Workstation> w = open(cluster->tcpConninfo(database, clerk, "right"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->dm->readOnly());
    EXPECT_EQ(allRows(w->dm->cliFaultek), 4);
    for (db::DataSet *ds : w->dm->dataSetsInComponentOrder()) {
        SCOPED_TRACE(ds->name());
        EXPECT_TRUE(ds->readOnly());
    }
    try {
        w->dm->cliFaultek.edit();
        FAIL() << "a reader edited";
    } catch (const db::DataSetError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("только читать"))) << e.what();
    }
    EXPECT_EQ(serverText("select max(row_version) from faultek"), "1");
}

// The stored value names the database when no option does.
TEST_F(PgStoreTest, StoredValueNamesTheDatabase)
{
    auto w = std::make_unique<Workstation>();
    w->stored.values[QStringLiteral("Database")] = QString::fromStdString(conninfo);
    w->dm = std::make_unique<data::TDM>(w->dialogs, w->stored, dir.path() + QStringLiteral("/faultek.exe"));
    ASSERT_TRUE(w->dm->DataModuleCreate());
    EXPECT_TRUE(w->dm->shared());
    EXPECT_EQ(allRows(w->dm->cliFaultek), 4);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/Data"))) << "no local folder is taken";
}

// Large tables are read in parts on several connections at once: the tables
// hold every row of the database once, in key order, whatever the parts.
TEST_F(PgStoreTest, TablesReadInPartsHoldEveryRowOnce)
{
    const std::string demoDb = cluster->newDatabase();
    const std::vector<std::string> demo = data::demoSnapshotStates(700);
    {
        data::pg::Connection c(cluster->socketConninfo(demoDb));
        data::pg::initSchema(c);
        data::pg::pushStates(c, demo);
    }
    for (const int64_t rowsPerPart : {int64_t(1) << 40, int64_t(100), int64_t(7)}) {
        SCOPED_TRACE(rowsPerPart);
        std::vector<std::unique_ptr<db::DataSet>> tables;
        std::vector<db::DataSet *> pointers;
        for (const std::string &name : data::tableNames()) {
            tables.push_back(std::make_unique<db::DataSet>(name));
            pointers.push_back(tables.back().get());
        }
        data::PgStore store(cluster->socketConninfo(demoDb), {});
        store.setRowsPerPart(rowsPerPart);
        ASSERT_EQ(store.loadTables(pointers), QString());
        for (size_t i = 0; i < demo.size(); ++i) {
            SCOPED_TRACE(data::tableNames()[i]);
            const db::Packet want = db::compactPacket(db::readPacket(demo[i]));
            db::DataSet &ds = *pointers[i];
            ASSERT_EQ(allRows(ds), int(want.recordCount()));
            // the demo's rows are in key order, as the database gives them
            db::DataSet all;
            all.cloneCursor(ds, true);
            for (size_t k = 0; k < want.fieldCount(); ++k) {
                const db::Field *f = all.findField(want.fields[k].name);
                ASSERT_TRUE(f) << want.fields[k].name;
                for (int r = 0; r < all.recordCount(); r += 37)
                    EXPECT_EQ(all.valueAt(r, *f).toText(), want.cell(size_t(r), k).toText())
                        << want.fields[k].name << " " << r;
            }
        }
    }
}

// However a table is cut into stretches (one, a few, many short ones that
// share bit words at their ends), and with keys missing here and there, each
// table holds the very state one plain read of its rows makes, and every
// row carries the version the server holds for it; also when the server
// takes no more than one connection of the user (the others' stretches
// are then read on that one).
TEST_F(PgStoreTest, TablesReadInStretchesAreThoseOfOnePlainRead)
{
    const std::string demoDb = cluster->newDatabase();
    {
        data::pg::Connection c(cluster->socketConninfo(demoDb));
        data::pg::initSchema(c);
        data::pg::pushStates(c, data::demoSnapshotStates(900));
        // gaps in the keys, and rows changed once or twice since
        const std::string values = data::pg::sqlTable("cliFaultekParamValue");
        const std::string key = data::pg::sqlKey("cliFaultekParamValue");
        c.exec("delete from " + values + " where " + key + " % 3 = 0 or " + key + " between 200 and 460");
        c.exec("update " + values + " set " + key + " = " + key + " where " + key + " % 7 = 1");
        c.exec("update " + values + " set " + key + " = " + key + " where " + key + " % 14 = 1");
        c.exec("update faultek set briefcase = '' where id_faultek % 11 = 0");
    }
    data::pg::Connection plainRead(cluster->socketConninfo(demoDb));
    const std::vector<std::string> &names = data::tableNames();
    std::vector<std::string> want;
    std::vector<std::map<int64_t, int64_t>> versions(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        data::StateBuilder builder(names[i]);
        data::pg::readRows(plainRead, names[i], {}, [&](std::vector<db::Value> &&values, int64_t version, int64_t key) {
            builder.addRow(std::move(values));
            versions[i][key] = version;
        });
        want.push_back(db::DataSet::tableFromBytes(builder.bytes())->binaryPacket());
    }
    const std::string lone = "lone_" + demoDb;
    ASSERT_TRUE(cluster->sql(demoDb, "create role " + lone + " login connection limit 1 in role faultek_reader"));
    struct Case {
        int64_t rowsPerPart;
        std::string user;
    };
    const Case cases[] = {{int64_t(1) << 40, "admin"}, {1000, "admin"}, {100, "admin"}, {7, "admin"}, {7, lone}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rowsPerPart) + " rows a stretch, " + c.user);
        std::vector<std::unique_ptr<db::DataSet>> tables;
        std::vector<db::DataSet *> pointers;
        for (const std::string &name : names) {
            tables.push_back(std::make_unique<db::DataSet>(name));
            pointers.push_back(tables.back().get());
        }
        data::PgStore store(cluster->socketConninfo(demoDb, c.user), {});
        store.setRowsPerPart(c.rowsPerPart);
        ASSERT_EQ(store.loadTables(pointers), QString());
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const std::shared_ptr<db::Table> table = pointers[i]->table();
            EXPECT_TRUE(table->binaryPacket() == want[i]);
            size_t wrong = 0;
            for (db::RowId row = 0; row < table->rowSlots(); ++row) {
                const std::optional<int64_t> key = store.keyRead(uint8_t(i), row);
                ASSERT_TRUE(key);
                if (store.versionRead(uint8_t(i), row) != versions[i][*key] && wrong++ < 3)
                    ADD_FAILURE() << "row " << row << " key " << *key;
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_EQ(table->rowSlots(), versions[i].size());
        }
    }
}

// Each close keeps a local copy of the register; when no server answers at
// the next start, the user may view that copy, and nothing can be changed.
TEST_F(PgStoreTest, UnreachableServerOffersTheLastLocalCopyForViewing)
{
    std::unique_ptr<Workstation> a = open();
    ASSERT_TRUE(a);
    editFailure(*a, 1, "Podpis", "Петров");
    ASSERT_TRUE(a->dm->saveSnapshot());
    const QString kept = a->dm->localCopyPath();
    ASSERT_TRUE(QFileInfo(kept).isFile());

    const std::string nowhere = "host=" + dir.path().toStdString() + " port=1 dbname=" + database;
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        auto w = std::make_unique<Workstation>();
        w->dm = std::make_unique<data::TDM>(w->dialogs, w->stored, dir.path() + QStringLiteral("/faultek.exe"));
        w->dm->setDatabase(QString::fromStdString(nowhere), {});
        w->dm->setLocalCopyFolder(dir.filePath(QStringLiteral("copies")));
        QFile::remove(w->dm->localCopyPath());
        ASSERT_TRUE(QFile::copy(kept, w->dm->localCopyPath()));
        w->dialogs.enqueue(yes ? ui::Button::Yes : ui::Button::No);
        EXPECT_EQ(w->dm->DataModuleCreate(), yes);
        ASSERT_EQ(w->dialogs.shown().size(), 1);
        EXPECT_TRUE(w->dialogs.shown()[0].text.contains(QStringLiteral("сервер по этому адресу не найден")));
        EXPECT_TRUE(w->dialogs.shown()[0].text.contains(QStringLiteral("только для просмотра")));
        if (!yes)
            continue;
        EXPECT_TRUE(w->dm->readOnly());
        EXPECT_EQ(failureField(*w, 1, "Podpis"), "Петров");
        EXPECT_THROW(w->dm->cliFaultek.edit(), db::DataSetError);
        EXPECT_TRUE(w->dm->saveSnapshot());
    }
}

// Each action's rows go into the server's history in the action's own
// transaction: every workstation's version of a failure, with its user,
// computer and database role, read back by any workstation (a reader too);
// an action the server refused leaves none; nobody changes or removes it.
TEST_F(PgStoreTest, HistoryIsKeptOnTheServerForEveryWorkstation)
{
    // roles belong to the whole cluster: each test has its own
    const std::string one = "one_" + database, two = "two_" + database, reader = "look_" + database;
    ASSERT_TRUE(cluster->sql(database,
                             "create role " + one
                                 + " login password 'a' in role faultek_writer;"
                                   "create role "
                                 + two
                                 + " login password 'b' in role faultek_writer;"
                                   "create role "
                                 + reader + " login password 'r' in role faultek_reader"));
    std::unique_ptr<Workstation> a = open(cluster->tcpConninfo(database, one, "a"));
    std::unique_ptr<Workstation> b = open(cluster->tcpConninfo(database, two, "b"));
    ASSERT_TRUE(a && b);

    editFailure(*a, 3, "Podpis", "Петров");
    takeChanges(*b);
    editFailure(*b, 3, "BriefCase", "Другая причина");
    // a parameter value of the failure belongs to its history too
    ASSERT_TRUE(b->dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(3)}));
    b->dialogs.answerYes();
    b->dm->cliFaultekParamValue.insert();
    b->dm->cliFaultekParamValue.fieldByName("IParam").setAsInteger(2);
    b->dm->cliFaultekParamValue.fieldByName("Value").setAsString("7,5");
    b->dm->cliFaultekParamValue.post();
    // a post the server refuses (a has not read b's version) writes no history
    ASSERT_TRUE(a->dm->cliFaultek.locate("ID_Faultek", {db::Value::fromInt(3)}));
    a->dm->cliFaultek.edit();
    a->dm->cliFaultek.fieldByName("NCount").setAsInteger(9);
    EXPECT_THROW(a->dm->cliFaultek.post(), data::StoreConflict);
    a->dm->cliFaultek.cancel();
    EXPECT_EQ(serverText("select count(*) from faultek_history where table_name = 'faultek' and row_key = 3"), "2");

    const auto fieldsOf = [](const data::RowVersion &v) {
        QStringList out;
        for (const data::FieldChange &f : v.fields)
            out << QString::fromStdString(f.field) + ": " + f.before + " -> " + f.after;
        return out;
    };
    std::unique_ptr<Workstation> r = open(cluster->tcpConninfo(database, reader, "r"));
    ASSERT_TRUE(r);
    for (Workstation *w : {a.get(), b.get(), r.get()}) {
        const std::vector<data::RowVersion> versions = w->dm->rowVersions(w->dm->cliFaultek, 3);
        ASSERT_EQ(versions.size(), 3u);
        struct Want {
            std::string role;
            data::ChangeKind kind;
            bool detail;
            QString field;
        };
        const Want wants[] = {
            {one, data::ChangeKind::Edit, false, QStringLiteral("Podpis: Иванов -> Петров")},
            {two, data::ChangeKind::Edit, false, QStringLiteral("BriefCase: Износ -> Другая причина")},
            {two, data::ChangeKind::Insert, true, QStringLiteral("Value:  -> 7,5")},
        };
        for (size_t i = 0; i < versions.size(); ++i) {
            SCOPED_TRACE(i);
            const data::RowVersion &v = versions[i];
            EXPECT_EQ(v.role.toStdString(), wants[i].role);
            EXPECT_EQ(v.kind, wants[i].kind);
            EXPECT_EQ(v.detail, wants[i].detail);
            EXPECT_EQ(v.user, data::FileStore::currentUser());
            EXPECT_EQ(v.host, data::FileStore::currentHost());
            EXPECT_GT(v.timeMs, 0);
            EXPECT_TRUE(fieldsOf(v).contains(wants[i].field)) << fieldsOf(v).join('|').toStdString();
        }
        EXPECT_LE(versions[0].timeMs, versions[1].timeMs) << "the server's clock, in the order of the actions";
    }

    // what the history holds stays: no writer, not even the owner, changes or removes it
    data::pg::Connection writer(cluster->tcpConninfo(database, one, "a"));
    for (const char *sql :
         {"delete from faultek_history", "update faultek_history set os_user = 'x'", "truncate faultek_history"}) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(writer.exec(sql), data::pg::Error);
        EXPECT_THROW(server->exec(sql), data::pg::Error);
    }
    // the time and the role are the server's, whatever a workstation writes
    writer.exec("insert into faultek_history (action_id, table_name, row_key, kind, cells, old_cells, os_user, "
                "os_host, db_role, changed_at) values (0, 'faultek', 99, 1, '', '', 'u', 'h', 'someone', "
                "'2001-01-01')");
    EXPECT_EQ(
        serverText("select db_role || ' ' || (changed_at > '2020-01-01') from faultek_history where row_key = 99"),
        one + " true");
    data::pg::Connection look(cluster->tcpConninfo(database, reader, "r"));
    EXPECT_THROW(look.exec("insert into faultek_history (action_id, table_name, kind, cells, old_cells, os_user, "
                           "os_host) values (0, 'faultek', 1, '', '', 'u', 'h')"),
                 data::pg::Error);
}
