// The snapshot's writer and its compressed backups: the file's bytes are the
// cumulative blocks whatever path the writer takes, every save keeps its
// snapshot compressed, and a compressed backup is checked, restored and read
// as a snapshot is.

#include "dmfixture.h"
#include "toolrun.h"

#include "data/backupfile.h"
#include "data/snapshotfile.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>

#include <zstd.h>

#include <sys/wait.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// States of the given sizes, each of its own bytes.
std::vector<std::string> statesOf(const std::vector<size_t> &sizes)
{
    std::vector<std::string> states;
    uint32_t x = 12345;
    for (size_t size : sizes) {
        std::string s(size, '\0');
        for (char &c : s) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        states.push_back(std::move(s));
    }
    return states;
}

} // namespace

class BackupTest : public DmTest {
protected:
    void addLocation(const char *name)
    {
        dialogs.answerYes();
        dm->cliReactor.insert();
        dm->cliReactor.fieldByName("Name_Reactor").setAsString(name);
        dm->cliReactor.post();
        dialogs.clear();
    }
    bool hasLocation(const char *name) { return dm->cliReactor.locate("Name_Reactor", {T(name)}); }
    // A register saved once by the program after a change.
    void savedOnce()
    {
        dm.reset();
        QDir(dataDir()).removeRecursively();
        QDir().mkpath(dataDir());
        World w = World::small();
        w.failure(1, 2, 2, 2, 2, 2);
        ASSERT_EQ(data::writeSnapshotFile(snapshotPath(), w.states()), QString());
        restart();
        addLocation("Реактор Первый");
        ASSERT_TRUE(dm->saveSnapshot());
        dm.reset();
    }
    // The start after damage, answering Yes to the one offer.
    QString startTakingTheOffer()
    {
        dm.reset();
        dialogs.clear();
        dialogs.answerYes();
        dm = std::make_unique<data::TDM>(dialogs, store, exePath());
        EXPECT_TRUE(dm->DataModuleCreate()) << dialogs.texts().join(" | ").toStdString();
        EXPECT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join(" | ").toStdString();
        const QString said = dialogs.texts().join(" | ");
        dialogs.clear();
        return said;
    }
    void damageSnapshot()
    {
        QByteArray bytes = readSnapshot();
        ASSERT_GT(bytes.size(), 100);
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
        writeFileBytes(snapshotPath(), bytes);
    }
};

// The writer puts every block out through its aligned buffers, past the page
// cache where the file system allows it and through it where not (a memory
// file system): the bytes are the blocks joined, whatever the states' sizes.
TEST_F(BackupTest, WrittenBytesAreTheBlocksJoined)
{
    const size_t chunk = size_t(8) << 20;
    const std::vector<std::vector<size_t>> cases = {
        {},
        {0},
        {0, 0, 0},
        {1},
        {4092}, // the file ends on an aligned block
        {4096},
        {100, 30},
        {chunk - 4}, // the first buffer exactly full
        {chunk, 1},
        {3 * chunk / 2, 0, 5000, chunk / 3, 7},
        {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000, 13000, 14000, 15000},
    };
    std::vector<QString> folders = {m_dir.path() + "/disk"};
    QTemporaryDir memory(QStringLiteral("/dev/shm/faultek-test-XXXXXX"));
    if (memory.isValid())
        folders.push_back(memory.path());
    for (const QString &folder : folders) {
        QDir().mkpath(folder);
        for (const std::vector<size_t> &sizes : cases) {
            SCOPED_TRACE(folder.toStdString() + ", " + std::to_string(sizes.size()) + " states, first "
                         + std::to_string(sizes.empty() ? 0 : sizes[0]));
            const std::vector<std::string> states = statesOf(sizes);
            const QString path = folder + "/faultek.bin";
            ASSERT_EQ(data::writeSnapshotFile(path, states), QString());
            const std::string joined = db::joinCumulativeBlocks(states);
            const QByteArray written = fileBytes(path);
            ASSERT_EQ(size_t(written.size()), joined.size());
            EXPECT_TRUE(written == QByteArray::fromStdString(joined));
            EXPECT_EQ(data::checkChecksum(path), data::ChecksumVerdict::Matches);
            // states made while the blocks are written give the same file
            ASSERT_TRUE(
                data::saveSnapshotFile(path, int(states.size()), [&](int k) { return states[size_t(k)]; }).saved);
            EXPECT_TRUE(fileBytes(path) == QByteArray::fromStdString(joined));
        }
        // the compressed backups restore the same bytes
        for (QDirIterator it(folder, {"faultek.bin.*-*.bak"}, QDir::Files); it.hasNext();) {
            const QString copy = it.next();
            EXPECT_TRUE(data::isCompressedCopy(copy)) << copy.toStdString();
            EXPECT_EQ(data::checkChecksum(copy), data::ChecksumVerdict::Matches) << copy.toStdString();
            EXPECT_TRUE(data::unpackCopy(copy).error.isEmpty()) << copy.toStdString();
        }
        const QStringList copies = QDir(folder).entryList({"faultek.bin.*-*.bak"}, QDir::Files, QDir::Time);
        ASSERT_FALSE(copies.isEmpty());
        EXPECT_EQ(restoredBytes(folder + "/" + copies.first()), fileBytes(folder + "/faultek.bin"));
    }
}

// Damaged under the snapshot, the backup the last save kept of the register
// before it (compressed) is offered, restored in place, checked and loaded.
TEST_F(BackupTest, CompressedBackupRestoredFromTheOffer)
{
    savedOnce();
    restart();
    addLocation("Реактор Второй");
    ASSERT_TRUE(dm->saveSnapshot());
    dm.reset();
    const QString bak = snapshotPath() + ".bak";
    ASSERT_TRUE(data::isCompressedCopy(bak));
    const QByteArray before = restoredBytes(bak);
    damageSnapshot();
    removeCopiesOfSnapshot();
    const QString said = startTakingTheOffer();
    EXPECT_TRUE(said.contains("Открыть резервную копию \"faultek.bin.bak\"")) << said.toStdString();
    EXPECT_TRUE(hasLocation("Реактор Первый"));
    EXPECT_FALSE(hasLocation("Реактор Второй"));
    // in place: the snapshot is the backup's, with a checksum of its own
    EXPECT_EQ(readSnapshot(), before);
    EXPECT_EQ(data::checkChecksum(snapshotPath()), data::ChecksumVerdict::Matches);
    // and the next start takes it without a question
    addLocation("Реактор Третий");
    ASSERT_TRUE(dm->saveSnapshot());
    restart();
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(hasLocation("Реактор Третий"));
}

// One bit flipped in a compressed backup: caught by the checksum of its
// packed bytes before it is offered; and where that checksum was made again
// over the damage, by what it unpacks to. Each time it is named.
TEST_F(BackupTest, FlippedBitInACompressedBackupIsCaughtAndNamed)
{
    struct Case {
        const char *what;
        bool rewriteChecksum; // the checksum file made again for the damaged bytes
    };
    for (const Case &c : {Case {"packed bytes", false}, Case {"packed bytes and their checksum", true}}) {
        for (const int where : {0, 1}) { // in the packed data, in its own checksum at the end
            SCOPED_TRACE(std::string(c.what) + (where == 0 ? ", in the data" : ", in the frame's checksum"));
            savedOnce();
            const QString copy = copyOfSnapshot();
            ASSERT_TRUE(data::isCompressedCopy(copy));
            const QByteArray bytes = fileBytes(copy);
            QByteArray damaged = bytes;
            const qsizetype at = where == 0 ? bytes.size() / 2 : bytes.size() - 2;
            damaged[at] = char(damaged[at] ^ 0x04);
            writeFileBytes(copy, damaged);
            if (c.rewriteChecksum) {
                QFile sum(data::checksumPath(copy));
                ASSERT_TRUE(sum.open(QIODevice::ReadOnly));
                QByteArray text = sum.readAll();
                sum.close();
                text.replace(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                             data::fileChecksum(copy));
                writeFileBytes(data::checksumPath(copy), text);
                EXPECT_EQ(data::checkChecksum(copy), data::ChecksumVerdict::Matches);
                EXPECT_FALSE(data::unpackCopy(copy).error.isEmpty());
            } else {
                EXPECT_EQ(data::checkChecksum(copy), data::ChecksumVerdict::Differs);
            }
            damageSnapshot();
            // only this backup may be offered: the one of the register before is gone
            for (const QString &name : QDir(dataDir()).entryList({"faultek.bin.*.bak", "faultek.bin.bak"}, QDir::Files))
                if (dataDir() + name != copy)
                    QFile::remove(dataDir() + name);
            dm.reset();
            dialogs.clear();
            dialogs.answerNo(); // not the damaged snapshot as it is
            dm = std::make_unique<data::TDM>(dialogs, store, exePath());
            EXPECT_FALSE(dm->DataModuleCreate());
            const QString said = dialogs.texts().join(" | ");
            EXPECT_TRUE(said.contains("Повреждены, поэтому не предлагаются: \"" + QFileInfo(copy).fileName() + "\""))
                << said.toStdString();
            EXPECT_FALSE(said.contains("Открыть резервную копию")) << said.toStdString();
            dm.reset();
        }
    }
}

// A start that brought the journal's changes back, then a close: the
// compressed backup of the snapshot it wrote holds them.
TEST_F(BackupTest, BackupOfASnapshotWithTheJournalApplied)
{
    savedOnce();
    const pid_t child = ::fork();
    if (child == 0) {
        restart();
        addLocation("Реактор Из Журнала");
        ::kill(::getpid(), SIGKILL); // no close: the change is in the journal only
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    dialogs.clear();
    restart();
    ASSERT_TRUE(hasLocation("Реактор Из Журнала"));
    ASSERT_TRUE(dm->saveSnapshot());
    dm.reset();
    const QString copy = copyOfSnapshot();
    ASSERT_TRUE(data::isCompressedCopy(copy));
    EXPECT_EQ(restoredBytes(copy), readSnapshot());
    // restored from it, the change is there
    damageSnapshot();
    const QString said = startTakingTheOffer();
    EXPECT_TRUE(said.contains("\"" + QFileInfo(copy).fileName() + "\"")) << said.toStdString();
    EXPECT_TRUE(hasLocation("Реактор Из Журнала"));
    EXPECT_TRUE(hasLocation("Реактор Первый"));
}

// Six closes, each after a change: the backups together take no more room
// than the register's content (its last block) once more. (A register of a
// few thousand failures: a tiny one packs to little less than it is.)
TEST_F(BackupTest, DataFolderAfterSixClosesWithChanges)
{
    dm.reset();
    QDir().mkpath(dataDir());
    ASSERT_EQ(data::writeSnapshotFile(snapshotPath(), data::demoSnapshotStates(3000)), QString());
    restart();
    for (int i = 0; i < 6; ++i) {
        addLocation(("Реактор " + std::to_string(i)).c_str());
        dialogs.answerYes();
        dm->cliFaultek.insert();
        dm->cliFaultek.post();
        dialogs.clear();
        ASSERT_TRUE(dm->saveSnapshot());
    }
    dm.reset();
    const QByteArray snapshot = readSnapshot();
    ASSERT_GE(snapshot.size(), 4);
    // the last block's length: the states once
    qint64 pos = 0, content = 0;
    while (pos + 4 <= snapshot.size()) {
        content = qint64(uint8_t(snapshot[pos])) | qint64(uint8_t(snapshot[pos + 1])) << 8
            | qint64(uint8_t(snapshot[pos + 2])) << 16 | qint64(uint8_t(snapshot[pos + 3])) << 24;
        pos += 4 + content;
    }
    qint64 backups = 0;
    QStringList names;
    for (const QString &name : QDir(dataDir()).entryList(QDir::Files | QDir::Hidden)) {
        names << name;
        if (name.startsWith("faultek.bin.") && (name.endsWith(".bak") || name.endsWith(".bak.sum"))
            && !(name == "faultek.bin.bak" || name == "faultek.bin.bak.sum")) // another name of a dated one
            backups += QFileInfo(dataDir() + name).size();
    }
    EXPECT_EQ(QDir(dataDir()).entryList({"faultek.bin.*-*.bak"}, QDir::Files).size(), data::kBackupGenerations);
    EXPECT_LE(backups, content) << names.join(" ").toStdString();
    std::printf("snapshot %lld bytes, its content %lld, the backups %lld\n", (long long)snapshot.size(),
                (long long)content, (long long)backups);
    // every one of them restores
    for (const QString &name : QDir(dataDir()).entryList({"faultek.bin.*-*.bak"}, QDir::Files)) {
        EXPECT_EQ(data::checkChecksum(dataDir() + name), data::ChecksumVerdict::Matches) << name.toStdString();
        EXPECT_TRUE(data::unpackCopy(dataDir() + name).error.isEmpty()) << name.toStdString();
    }
}

// A plain backup an earlier version left is still offered and loaded.
TEST_F(BackupTest, PlainBackupOfAnEarlierVersionIsOffered)
{
    savedOnce();
    const QByteArray plain = readSnapshot();
    for (const QString &name : QDir(dataDir()).entryList({"faultek.bin.*.bak*", "faultek.bin.bak*"}, QDir::Files))
        QFile::remove(dataDir() + name);
    const QString old = snapshotPath() + ".20240101-101010.bak";
    writeFileBytes(old, plain);
    ASSERT_TRUE(QFile::copy(data::checksumPath(snapshotPath()), data::checksumPath(old)));
    // the checksum names its size and digest; its date is the file's
    EXPECT_EQ(data::checkChecksum(old), data::ChecksumVerdict::Matches);
    damageSnapshot();
    const QString said = startTakingTheOffer();
    EXPECT_TRUE(said.contains("\"faultek.bin.20240101-101010.bak\"")) << said.toStdString();
    EXPECT_TRUE(hasLocation("Реактор Первый"));
}

// The data tool reads a compressed backup wherever it reads a snapshot, and
// refuses one that would unpack to more than a snapshot can hold.
TEST_F(BackupTest, DataToolReadsACompressedBackup)
{
    savedOnce();
    const QString copy = copyOfSnapshot();
    ASSERT_FALSE(copy.isEmpty());
    const ToolRun fromCopy = runTool({"check", copy});
    const ToolRun fromSnapshot = runTool({"check", snapshotPath()});
    EXPECT_EQ(fromCopy.code, 0) << fromCopy.err.toStdString();
    EXPECT_EQ(fromSnapshot.code, 0) << fromSnapshot.err.toStdString();
    const QString out = m_dir.path() + "/out";
    const ToolRun dumped = runTool({"dump", copy});
    EXPECT_EQ(dumped.code, 0) << dumped.err.toStdString();
    // the same datasets, under another file's name
    EXPECT_EQ(dumped.out.section('\n', 1), runTool({"dump", snapshotPath()}).out.section('\n', 1));

    // A header that says 3 GB of content, and one whose frame unpacks to
    // more than its header says: neither is unpacked.
    const QByteArray good = fileBytes(copy);
    struct Bomb {
        const char *what;
        std::function<QByteArray()> make;
    };
    const Bomb bombs[] = {
        {"a header of 3 GB",
         [&] {
             QByteArray b = good;
             const int count = int(uint8_t(b[8 + 26]));
             const qsizetype last = 8 + 26 + 4 + 4 * (count - 1);
             for (int i = 0; i < 4; ++i)
                 b[last + i] = char((0xB2D05E00u >> (8 * i)) & 0xFF);
             return b;
         }},
        {"a frame of 64 MB under a header of 15 bytes",
         [&] {
             QByteArray b = good.left(8 + 26 + 4);
             b[8 + 26] = 1;
             b[4] = char(26 + 4 + 4);
             b.append(QByteArray("\x0F\x00\x00\x00", 4));
             const std::string zeros(64 << 20, '\0');
             std::string packed(ZSTD_compressBound(zeros.size()), '\0');
             packed.resize(ZSTD_compress(packed.data(), packed.size(), zeros.data(), zeros.size(), 1));
             b.append(QByteArray::fromStdString(packed));
             return b;
         }},
    };
    for (const Bomb &bomb : bombs) {
        SCOPED_TRACE(bomb.what);
        const QString file = m_dir.path() + "/bomb.bak";
        writeFileBytes(file, bomb.make());
        const data::UnpackedCopy u = data::unpackCopy(file);
        EXPECT_FALSE(u.error.isEmpty());
        EXPECT_TRUE(u.unpacked.content.empty());
        const ToolRun r = runTool({"dump", file});
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.err.contains("сжатая резервная копия не читается")) << r.err.toStdString();
    }
}

// A snapshot without a compressed backup (an earlier version's): the next
// save packs it from its last block when that restores it exactly, as its
// checksum tells, and keeps it as it is (a link) when it has no checksum.
TEST_F(BackupTest, SnapshotOfAnEarlierVersionIsPackedByTheNextSave)
{
    for (const bool checksum : {true, false}) {
        SCOPED_TRACE(checksum ? "with its checksum" : "without a checksum");
        savedOnce();
        for (const QString &name : QDir(dataDir()).entryList({"faultek.bin.*.bak*", "faultek.bin.bak*"}, QDir::Files))
            QFile::remove(dataDir() + name);
        if (!checksum)
            QFile::remove(data::checksumPath(snapshotPath()));
        const QByteArray before = readSnapshot();
        restart();
        addLocation("Реактор Второй");
        ASSERT_TRUE(dm->saveSnapshot());
        const QString bak = snapshotPath() + ".bak";
        EXPECT_EQ(data::isCompressedCopy(bak), checksum);
        EXPECT_EQ(restoredBytes(bak), before);
        EXPECT_EQ(data::checkChecksum(bak), checksum ? data::ChecksumVerdict::Matches : data::ChecksumVerdict::None);
        dm.reset();
    }
}
