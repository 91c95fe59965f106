/*
 * Checks how the register's tables are packed into one snapshot file and how the data module
 * loads, saves and protects it. The first tests work on bytes alone: states are joined into
 * cumulative blocks and split again. The others put a snapshot on disk, start the module, change
 * data through its datasets, save, and compare the file or a second start with what went in. The
 * failure cases share one rule: a load or save that fails leaves the old file byte for byte as it
 * was. The stored value HDD_Save_Base carries the outcome of a save to the next start.
 */
#include "dmfixture.h"

#include "platform/db/blockfile.h"
#include "platform/db/errors.h"

#include <QBuffer>
#include <QFileInfo>

namespace {

// Reads a length as the file stores it, low byte first, whatever the order of this computer. Each
// byte goes through uint8_t so that one above 127 does not spread its sign over the higher bits.
// The four bytes from at on must exist.
int32_t le32(const QByteArray &b, qsizetype at)
{
    return int32_t(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
                   | uint32_t(uint8_t(b[at + 3])) << 24);
}

} // namespace

// A block holds all states up to its own, so the second is 100 + 30 = 130 bytes long and begins
// with a copy of the first. Its length sits at 4 + 100 = 104, the copy at 108, and the new bytes
// at 208. Splitting has to give back the two states without the repeats.
TEST(SnapshotBlocks, TwoStatesOf100And30Bytes)
{
    const std::string a(100, 'a'), b(30, 'b');
    const std::string file = db::joinCumulativeBlocks({a, b});
    const QByteArray bytes = QByteArray::fromStdString(file);
    ASSERT_EQ(bytes.size(), 4 + 100 + 4 + 130);
    EXPECT_EQ(le32(bytes, 0), 100);
    EXPECT_EQ(bytes.mid(4, 100), QByteArray::fromStdString(a));
    EXPECT_EQ(le32(bytes, 104), 130);
    EXPECT_EQ(bytes.mid(108, 100), QByteArray::fromStdString(a));
    EXPECT_EQ(bytes.mid(208, 30), QByteArray::fromStdString(b));
    EXPECT_EQ(db::splitCumulativeBlocks(file, 2), (std::vector<std::string> {a, b}));
}

// The file is 4 + 10 + 4 + 15 = 33 bytes. It is refused when one byte is missing at the end, when
// it holds 2 blocks and 3 are asked for, and when a length goes down from one block to the next.
TEST(SnapshotBlocks, ShortOrShrinkingBlocksAreRefused)
{
    const std::string file = db::joinCumulativeBlocks({std::string(10, 'x'), std::string(5, 'y')});
    EXPECT_THROW(db::splitCumulativeBlocks(file.substr(0, file.size() - 1), 2), db::PacketError);
    EXPECT_THROW(db::splitCumulativeBlocks(file, 3), db::PacketError);
    std::string shrinking = file;
    // Offset 14 is the low byte of the second length, behind 4 + 10 bytes; 15 becomes 3, less than
    // the 10 before it.
    shrinking[14] = 3; // the second length below the first
    EXPECT_THROW(db::splitCumulativeBlocks(shrinking, 2), db::PacketError);
}

// Adds nothing to the fixture; it gives the tests below a suite name of their own.
class SnapshotTest : public DmTest { };

// The demo register packs its rows as it makes them: each state is exactly
// what the packet writer makes of the same rows.
TEST(DemoRegister, StatesAreWhatTheWriterMakes)
{
    const std::vector<std::string> demo = data::demoSnapshotStates(400);
    ASSERT_EQ(demo.size(), 15u);
    // Stays 0 if the loop never gets to index 8, so the check after it would fail and not pass
    // unnoticed.
    size_t values = 0;
    for (size_t k = 0; k < demo.size(); ++k) {
        SCOPED_TRACE(data::tableNames()[k]);
        const db::Packet p = db::readPacket(demo[k]);
        EXPECT_TRUE(db::writeBinaryPacket(p) == demo[k]);
        EXPECT_EQ(db::binaryPacketRecordCount(demo[k]), p.recordCount());
        if (k == 8)
            values = p.recordCount();
    }
    // That table has more rows than there are failures, so the comparison above also covers a
    // state larger than the number asked for.
    EXPECT_GT(values, 400u);
    EXPECT_EQ(data::demoSnapshotStates(400), demo); // the same seed, the same bytes
}

// A load followed by a save must change no row, and a second save must change no byte. The demo
// data fills the tables well beyond the single records of a new snapshot.
TEST_F(SnapshotTest, DemoRegisterLoadsWholeAndRoundTrips)
{
    const std::vector<std::string> demo = data::demoSnapshotStates(300);
    writeSnapshot(demo);
    restart();
    EXPECT_EQ(allRows(dm->cliFaultek), 300);
    EXPECT_GT(allRows(dm->cliFaultekParamValue), 1000);
    // The saved filters are the one table that may be empty; the bound of -1 lets 0 rows pass
    // there and nowhere else.
    for (db::DataSet *ds : dm->dataSetsInComponentOrder())
        EXPECT_GT(allRows(*ds), ds == &dm->cliFilters ? -1 : 0) << ds->name();
    // names are computed for every failure at start
    dm->cliFaultek.last();
    EXPECT_FALSE(text(dm->cliFaultek, "Reactor").empty());
    // A clone has a cursor of its own, so a row in the middle can be read while the module stays
    // on the last one. A name there shows that the computing is not left until a row is visited.
    db::DataSet all;
    all.cloneCursor(dm->cliFaultek, true);
    EXPECT_FALSE(all.valueAt(150, all.fieldByName("Naimen")).isNull());

    ASSERT_TRUE(dm->saveSnapshot());
    EXPECT_EQ(store.values.value("HDD_Save_Base"), "True");
    // Loading and saving adds no history: every row comes back as it was.
    // Only the two text columns longer than their stored definition are
    // written with the length in force.
    const std::vector<std::string> saved = db::splitCumulativeBlocks(readSnapshot().toStdString(), 15);
    ASSERT_EQ(saved.size(), 15u);
    for (size_t k = 0; k < 15; ++k) {
        SCOPED_TRACE(data::tableNames()[k]);
        const db::Packet a = db::readPacket(demo[k]), b = db::readPacket(saved[k]);
        // Equal status entries mean that no row was marked as changed by being loaded; equal cells
        // mean that no value was altered.
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.cells, b.cells);
        if (data::tableNames()[k] != "cliDocument" && data::tableNames()[k] != "cliFilters") {
            EXPECT_EQ(saved[k], demo[k]);
        }
    }
    EXPECT_EQ(db::readPacket(saved[7]).fields[1].size, 128);
    // a second save of the same data writes the same bytes
    const QByteArray first = readSnapshot();
    // The second save also has an earlier file to put aside, which is the .bak looked for next.
    ASSERT_TRUE(dm->saveSnapshot());
    EXPECT_EQ(readSnapshot(), first);
    EXPECT_TRUE(QFile::exists(snapshotPath() + ".bak"));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// A failure left in editing must not be lost at closing: the save posts it first, together with
// all that posting brings along, such as the new entry in the list of actions.
TEST_F(SnapshotTest, SecondRunLoadsWhatTheFirstWrote)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    start(w);
    dialogs.answerYes();
    dm->cliReactor.insert();
    dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор В");
    dm->cliReactor.post();
    dm->cliFaultek.edit();
    // Key 4 is the one the reactor just inserted was given; the check after the restart finds
    // exactly one row with it.
    dm->cliFaultek.fieldByName("IReactor").setAsInteger(4);
    dm->cliFaultek.fieldByName("Action").setAsString("Новое мероприятие"); // left in editing
    ASSERT_TRUE(dm->saveSnapshot());
    const QByteArray first = readSnapshot();
    const std::vector<std::string> states = db::splitCumulativeBlocks(first.toStdString(), 15);
    ASSERT_EQ(states.size(), 15u);
    // The expected size of the cumulative file: running is the length of the current block, and
    // blocks sums those lengths. States of 100 and 30 bytes would give 100 + 130 = 230.
    qsizetype running = 0, blocks = 0;
    for (const std::string &s : states) {
        running += qsizetype(s.size());
        blocks += running;
    }
    // The 60 bytes are the 15 lengths of 4 bytes each.
    EXPECT_EQ(first.size(), blocks + 60);

    restart();
    ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 1));
    EXPECT_EQ(text(dm->cliFaultek, "Reactor"), "Реактор В");
    EXPECT_EQ(text(dm->cliFaultek, "Action"), "Новое мероприятие");
    db::DataSet stored;
    // The module's own dataset has no fields for Object and Equ; the clone reaches them through
    // the stored columns.
    stored.cloneCursor(dm->cliFaultek, true);
    EXPECT_EQ(stored.fieldByName("Object").asString(), "Объект");
    EXPECT_EQ(stored.fieldByName("Equ").asInteger(), 10);
    EXPECT_EQ(countWhere(dm->cliReactor, "ID_Reactor", 4), 1);
    // the list got the text of the posted failure
    EXPECT_TRUE(dm->cliAction.locate("Action", {T("Новое мероприятие")}));
    ASSERT_TRUE(dm->saveSnapshot());
    // Looking rows up after the restart has changed nothing, so the states are the same to the
    // byte.
    EXPECT_EQ(db::splitCumulativeBlocks(readSnapshot().toStdString(), 15), states);
}

// Columns the program does not show must still survive an edit of their row and a save. Only the
// last of the two failures is edited, so both an untouched row and a changed one are checked.
TEST_F(SnapshotTest, ObjectAndEquTravelUntouched)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    w.failure(2, 2, 2, 2, 2, 2);
    start(w);
    EXPECT_EQ(dm->cliFaultek.findField("Object"), nullptr); // no column of the program
    dm->cliFaultek.last();
    dm->cliFaultek.edit();
    dm->cliFaultek.fieldByName("NCount").setAsInteger(7);
    dm->cliFaultek.post();
    ASSERT_TRUE(dm->saveSnapshot());
    restart();
    db::Packet p = db::readPacket(db::splitCumulativeBlocks(readSnapshot().toStdString(), 15)[14]);
    // The edited row may be stored as more than one record, so the changes are folded in before
    // the rows are counted.
    p = db::compactPacket(p);
    ASSERT_EQ(p.recordCount(), 2u);
    for (size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(p.cell(r, 12).toText(), "Объект");
        // The expected values are 10 for the first row and 20 for the second, so a mix-up between
        // rows would show.
        EXPECT_EQ(p.cell(r, 13).toInt(), int64_t(r + 1) * 10);
    }
}

// A snapshot as the replaced program writes it: every table with its stored
// definition, rows made by a provider (status 0), failure rows carrying
// Object and Equ.
TEST_F(SnapshotTest, SnapshotOfTheReplacedProgramLoads)
{
    std::vector<std::string> states;
    for (const std::string &name : data::tableNames()) {
        db::Packet p;
        p.fields = data::storedDefinition(name);
        // Pads a short row with nulls to the width of the table and adds its status. The cells lie
        // in one flat list, so a row of the wrong width would shift all values behind it.
        auto row = [&p](std::vector<db::Value> v) {
            v.resize(p.fields.size());
            p.status.push_back(0);
            for (db::Value &x : v)
                p.cells.push_back(std::move(x));
        };
        // Tables without a branch here stay empty but still get a state: the file needs one for
        // each name, in the order of the names.
        if (name == "cliReactor")
            row({I(1), T("<нет>")}), row({I(2), T("Реактор А")});
        else if (name == "cliGroupNaimen")
            row({I(1), T("<нет>")});
        else if (name == "cliSystem" || name == "cliDimention")
            row({T("<нет>"), I(1)});
        else if (name == "cliNaimen" || name == "cliParam")
            row({T("<нет>"), I(1), I(1)});
        else if (name == "cliDocument")
            row({I(1), T("<нет>"), db::Value()});
        else if (name == "cliFaultek")
            row({I(5), db::Value::fromDateTime(db::dayNumber(2003, 4, 1), 0), I(1), I(1), T("x"), T("y"), I(1), I(2),
                 T("z"), I(1), I(2), T("П"), T("Щит 3"), I(42)});
        else if (name == "cliFaultekParamValue")
            row({I(2), I(5), I(1), T("1,5"), I(1), T("<нет>"), T("<нет>")});
        states.push_back(db::writeBinaryPacket(p));
    }
    writeSnapshot(states);
    restart();
    ASSERT_EQ(dm->cliFaultek.recordCount(), 1);
    EXPECT_EQ(text(dm->cliFaultek, "Reactor"), "Реактор А");
    EXPECT_EQ(text(dm->cliFaultek, "Document"), "<нет>");
    EXPECT_EQ(number(dm->cliFaultek, "NCount"), 2);
    db::DataSet stored;
    stored.cloneCursor(dm->cliFaultek, true);
    EXPECT_EQ(stored.fieldByName("Object").asString(), "Щит 3");
    EXPECT_EQ(column(dm->cliFaultekParamValue, "Value"), (std::vector<std::string> {"1,5"}));
    ASSERT_TRUE(dm->saveSnapshot());
    const std::vector<std::string> saved = db::splitCumulativeBlocks(readSnapshot().toStdString(), 15);
    // Only the cells are compared, because the column definitions may be written with other
    // lengths than they were read with.
    for (size_t k = 0; k < 15; ++k)
        EXPECT_EQ(db::readPacket(saved[k]).cells, db::readPacket(states[k]).cells) << data::tableNames()[k];
}

TEST_F(SnapshotTest, NewSnapshotHoldsTheNullRecords)
{
    writeSnapshot(data::newSnapshotStates());
    restart();
    for (db::DataSet *ds : {&dm->cliReactor, &dm->cliSystem, &dm->cliGroupNaimen, &dm->cliNaimen, &dm->cliDocument,
                            &dm->cliParam, &dm->cliDimention}) {
        ASSERT_EQ(ds->recordCount(), 1) << ds->name();
        // Takes the first column that is not the key: field 1 if field 0 begins with "ID_",
        // otherwise field 0. For the documents this is a column without text, so their name is
        // checked separately below.
        EXPECT_EQ(ds->field(0).fieldName().rfind("ID_", 0) == 0 ? ds->field(1).asString() : ds->field(0).asString(),
                  ds == &dm->cliDocument ? "" : "<нет>")
            << ds->name();
    }
    EXPECT_EQ(text(dm->cliDocument, "Name_Document"), "<нет>");
    EXPECT_TRUE(dm->cliFaultek.isEmpty());
    dialogs.answerYes();
    dm->cliFaultek.insert();
    dm->cliFaultek.post();
    // The first failure in an empty table gets key 2, not 1.
    EXPECT_EQ(number(dm->cliFaultek, "ID_Faultek"), 2);
    EXPECT_EQ(text(dm->cliFaultek, "Reactor"), "<нет>");
}

// A file that is not there ends the start with an exception, unlike a damaged one, which shows a
// box and makes DataModuleCreate return false.
TEST_F(SnapshotTest, MissingSnapshotEndsTheStartAfterTheFolderIsMade)
{
    dm = std::make_unique<data::TDM>(dialogs, store, exePath());
    try {
        dm->DataModuleCreate();
        FAIL() << "started without a snapshot";
    } catch (const data::DataModuleError &e) {
        // The message has to name the file, so that the user knows what to put into the folder.
        EXPECT_TRUE(e.message().contains("faultek.bin")) << e.message().toStdString();
    }
    EXPECT_TRUE(QFileInfo(dataDir()).isDir());
    EXPECT_EQ(dm->dataDir(), dataDir());
    EXPECT_TRUE(dialogs.shown().isEmpty()); // no stored value: no warning
}

TEST_F(SnapshotTest, DataFolderThatCannotBeCreated)
{
    // A plain file takes the name the program's folder would have, so making Data inside it must
    // fail on any system.
    QFile blocker(m_dir.path() + "/bin");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // the executable's folder is a file: nothing can be made inside it
    dm = std::make_unique<data::TDM>(dialogs, store, m_dir.path() + "/bin/faultek.exe");
    try {
        dm->DataModuleCreate();
        FAIL();
    } catch (const data::DataModuleError &e) {
        EXPECT_EQ(e.message(),
                  "Невозможно создать директорию /Data " + QDir::toNativeSeparators(m_dir.path() + "/bin/Data/"));
    }
}

TEST_F(SnapshotTest, UnreadableSnapshotIsLeftAsItWas)
{
    const std::string good = db::joinCumulativeBlocks(data::newSnapshotStates());
    struct Case {
        const char *what;
        std::string bytes;
    };
    // The damage starts at byte 8, behind the first block's length and the packet's first four
    // bytes. The block still has its right length, and the fault is met only when the packet
    // itself is read, from its version on.
    std::string corrupted = good;
    for (size_t i = 8; i < 40; ++i)
        corrupted[i] = char(0xA5);
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 7)},
        {"corrupted", corrupted},
        {"empty", std::string()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(c.bytes);
        dialogs.clear();
        dm = std::make_unique<data::TDM>(dialogs, store, exePath());
        EXPECT_FALSE(dm->DataModuleCreate());
        // Comparing the whole list also shows that one box appears and no second one follows it.
        ASSERT_EQ(dialogs.texts(), QStringList {"Невозможно считать локальную копию данных!"});
        // The file must not be replaced or emptied by the failed start, since it may be the only
        // copy of the data.
        EXPECT_EQ(readSnapshot().toStdString(), c.bytes);
    }
}

// The warning depends on the stored value alone; the snapshot itself is good and loads both times.
TEST_F(SnapshotTest, StaleDataWarningAfterAFailedSave)
{
    writeSnapshot(data::newSnapshotStates());
    store.values["HDD_Save_Base"] = "False";
    restart();
    EXPECT_EQ(dialogs.texts(),
              QStringList {"Данные, сохраненные локально в прошлый раз могут быть устаревшими или испорченными!"});
    dialogs.clear();
    store.values["HDD_Save_Base"] = "false"; // exact letters only
    restart();
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// The base name is the text before the first dot, so "fault.ek.exe" gives "fault". A name without
// a dot gives an empty one.
TEST_F(SnapshotTest, ExecutableBaseName)
{
    writeSnapshot(data::newSnapshotStates());
    const std::pair<const char *, const char *> cases[] = {
        {"faultek.exe", "faultek"}, {"faultek", ""}, {"fault.ek.exe", "fault"}};
    for (const auto &[file, base] : cases) {
        dm = std::make_unique<data::TDM>(dialogs, store, m_dir.path() + "/" + file);
        ASSERT_TRUE(dm->DataModuleCreate());
        EXPECT_EQ(dm->exeBaseName(), base) << file;
    }
}

// The pending post comes before anything is written. When it is refused there is no backup and no
// stored value, and the row stays in insertion so that the user can complete it.
TEST_F(SnapshotTest, FailingPendingPostRefusesTheCloseAndWritesNothing)
{
    writeSnapshot(data::newSnapshotStates());
    restart();
    const QByteArray before = readSnapshot();
    dialogs.answerYes();
    dm->cliFilters.insert();
    dm->cliFilters.fieldByName("ColumnName").setAsString("Дата");
    dm->cliFilters.fieldByName("Criteria").setAsString("=");
    EXPECT_FALSE(dm->saveSnapshot());
    EXPECT_EQ(dialogs.texts().last(), "Поле не может быть пустым");
    EXPECT_EQ(readSnapshot(), before);
    EXPECT_FALSE(QFile::exists(snapshotPath() + ".bak"));
    EXPECT_FALSE(store.values.contains("HDD_Save_Base"));
    EXPECT_EQ(dm->cliFilters.state(), db::DataSetState::Insert);
}

// The new contents go to a file beside the old one first, so a failure there cannot harm the
// snapshot. The user is then asked whether to close all the same.
TEST_F(SnapshotTest, SaveThatCannotWriteKeepsTheOldSnapshot)
{
    writeSnapshot(data::newSnapshotStates());
    restart();
    const QByteArray before = readSnapshot();
    dialogs.answerYes();
    dm->cliReactor.insert();
    dm->cliReactor.fieldByName("Name_Reactor").setAsString("Новый");
    // Something in the way under the temporary name makes the write fail; a folder cannot be
    // opened as a file.
    dm->cliReactor.post();
    // the new file cannot be made beside the old one
    ASSERT_TRUE(QDir().mkdir(snapshotPath() + ".new"));
    for (ui::Button answer : {ui::Button::No, ui::Button::Yes}) {
        dialogs.clear();
        dialogs.enqueue(answer);
        // The result says whether the program may close, not whether the data was saved: Yes to
        // losing the changes gives true, with the stored value still "False".
        EXPECT_EQ(dm->saveSnapshot(), answer == ui::Button::Yes);
        ASSERT_EQ(dialogs.shown().size(), 2);
        EXPECT_EQ(dialogs.shown()[0].kind, ui::BoxKind::Error);
        EXPECT_TRUE(dialogs.shown()[0].text.contains("faultek.bin.new"));
        EXPECT_EQ(dialogs.shown()[1].text, "Закрыть программу без сохранения изменений?");
        // No is the default, so a careless Enter does not throw the changes away.
        EXPECT_EQ(dialogs.shown()[1].defaultButton, ui::Button::No);
        EXPECT_EQ(store.values.value("HDD_Save_Base"), "False");
        EXPECT_EQ(readSnapshot(), before);
    }
    // the changes are still in memory: a later try saves them
    QDir().rmdir(snapshotPath() + ".new");
    dialogs.clear();
    ASSERT_TRUE(dm->saveSnapshot());
    EXPECT_EQ(store.values.value("HDD_Save_Base"), "True");
    // The backup is the snapshot as it was before this save, not one of the failed tries.
    EXPECT_EQ(restoredBytes(snapshotPath() + ".bak"), before);
    restart();
    // A new snapshot has one reactor with key 1, so the inserted one has key 2.
    EXPECT_EQ(countWhere(dm->cliReactor, "ID_Reactor", 2), 1);
}

TEST_F(SnapshotTest, TableThatCannotBeSavedNamesItself)
{
    writeSnapshot(data::newSnapshotStates());
    restart();
    const QByteArray before = readSnapshot();
    // A closed dataset has nothing to give to the snapshot, which makes exactly this table fail.
    dm->cliPodpis.close();
    dialogs.answerNo();
    EXPECT_FALSE(dm->saveSnapshot());
    ASSERT_EQ(dialogs.shown().size(), 2);
    // The table's name in the message tells which of the 15 stopped the save.
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith("Ошибка при сохранении данных на диск. cliPodpis  "))
        << dialogs.shown()[0].text.toStdString();
    EXPECT_EQ(store.values.value("HDD_Save_Base"), "False");
    EXPECT_EQ(readSnapshot(), before);
}
