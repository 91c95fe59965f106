// The journal's and the history's file layout read back, and what a reader
// must refuse or report: cut and damaged records, lengths that would make it
// allocate without end, files that are not files; and what the start does
// with a journal that does not fit its snapshot.

#include "dmfixture.h"
#include "toolrun.h"

#include <common/isolation.h>

#include "data/journal.h"
#include "data/store.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

data::ChangeRecord record(uint64_t seq, int changes)
{
    data::ChangeRecord r;
    r.seq = seq;
    r.timeMs = 1700000000000 + int64_t(seq);
    r.user = QStringLiteral("оператор");
    r.host = QStringLiteral("пульт-1");
    for (int k = 0; k < changes; ++k) {
        data::ChangeEntry e;
        e.table = uint8_t(k % 15);
        e.kind = data::ChangeKind(1 + k % 3);
        e.row = uint32_t(k * 7);
        if (k % 2 == 0)
            e.key = int64_t(k) * 1000 - 5;
        e.cells = std::string(size_t(k + 3), char('a' + k));
        r.changes.push_back(e);
    }
    return r;
}

// A journal of n records; the offsets of each record's frame.
std::string journal(int n, std::vector<size_t> *offsets = nullptr)
{
    data::LogHeader h;
    h.snapshotSha = QByteArray(64, 'c');
    h.firstSeq = 10;
    std::string out = data::encodeHeader(h);
    for (int k = 0; k < n; ++k) {
        if (offsets)
            offsets->push_back(out.size());
        out += data::encodeRecord(record(10 + uint64_t(k), 1 + k % 4), false);
    }
    return out;
}

void putU32(std::string &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

// The sums are CRC-32C (Castagnoli) exactly, however the processor computes
// them: files written on one machine are read on another.
TEST(JournalFile, ChecksumIsCrc32c)
{
    EXPECT_EQ(data::crc32c("123456789", 9), 0xE3069283u);
    EXPECT_EQ(data::crc32c("", 0), 0u);
    const std::string zeros(32, '\0');
    EXPECT_EQ(data::crc32c(zeros.data(), zeros.size()), 0x8A9136AAu);
    // in pieces as in one go, at every split
    const std::string text = "Течь по фланцевому соединению задвижки, 17 bytes+";
    const uint32_t whole = data::crc32c(text.data(), text.size());
    for (size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(data::crc32c(text.data() + cut, text.size() - cut, data::crc32c(text.data(), cut)), whole) << cut;
}

TEST(JournalFile, RecordsReadBackAsWritten)
{
    const data::LogRead r = data::readLogBytes(journal(5), data::LogKind::Journal);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.header.snapshotSha, QByteArray(64, 'c'));
    ASSERT_EQ(r.records.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        const data::ChangeRecord want = record(10 + k, 1 + int(k) % 4);
        const data::ChangeRecord &got = r.records[k].record;
        EXPECT_EQ(got.seq, want.seq);
        EXPECT_EQ(got.timeMs, want.timeMs);
        EXPECT_EQ(got.user, want.user);
        EXPECT_EQ(got.host, want.host);
        ASSERT_EQ(got.changes.size(), want.changes.size());
        for (size_t c = 0; c < got.changes.size(); ++c) {
            EXPECT_EQ(got.changes[c].table, want.changes[c].table);
            EXPECT_EQ(got.changes[c].kind, want.changes[c].kind);
            EXPECT_EQ(got.changes[c].row, want.changes[c].row);
            EXPECT_EQ(got.changes[c].key, want.changes[c].key);
            EXPECT_EQ(got.changes[c].cells, want.changes[c].cells);
        }
    }
    EXPECT_FALSE(r.tornTail);
    EXPECT_FALSE(r.damagedAt);
}

// A crash cuts the last record anywhere: it is dropped, the others stay.
TEST(JournalFile, LastRecordCutAnywhereIsDropped)
{
    std::vector<size_t> offsets;
    const std::string whole = journal(4, &offsets);
    for (size_t cut = offsets.back() + 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const data::LogRead r = data::readLogBytes(std::string_view(whole).substr(0, cut), data::LogKind::Journal);
        EXPECT_TRUE(r.error.isEmpty());
        EXPECT_EQ(r.records.size(), 3u);
        EXPECT_TRUE(r.tornTail);
        EXPECT_FALSE(r.damagedAt);
        EXPECT_EQ(r.goodSize, offsets.back());
    }
    // zeros after the last record are the room made for the next ones: no record, none cut
    const data::LogRead zeros = data::readLogBytes(whole + std::string(100, '\0'), data::LogKind::Journal);
    EXPECT_EQ(zeros.records.size(), 4u);
    EXPECT_FALSE(zeros.tornTail);
    EXPECT_FALSE(zeros.damagedAt);
    // a record cut with zeros after it (the room was there before the write) is cut
    const data::LogRead cutInRoom =
        data::readLogBytes(whole.substr(0, whole.size() - 5) + std::string(100, '\0'), data::LogKind::Journal);
    EXPECT_EQ(cutInRoom.records.size(), 3u);
    EXPECT_TRUE(cutInRoom.tornTail);
}

// A damaged record with good ones after it is damage, named by its place;
// a length past every limit is refused before anything is allocated.
TEST(JournalFile, DamagedRecordIsReportedByPosition)
{
    std::vector<size_t> offsets;
    const std::string whole = journal(5, &offsets);
    struct Case {
        const char *name;
        std::function<void(std::string &)> spoil;
        const char *says;
    };
    const Case cases[] = {
        {"a flipped bit in its cells", [&](std::string &s) { s[offsets[2] + 30] ^= 0x10; }, "контрольная сумма"},
        {"its length past the file's end", [&](std::string &s) { putU32(s, offsets[2], 0xFFFFFFF0u); },
         "недопустимая длина"},
        {"its length shortened", [&](std::string &s) { putU32(s, offsets[2], 5); }, "контрольная сумма"},
        {"a zero length", [&](std::string &s) { putU32(s, offsets[2], 0); }, "недопустимая длина"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = whole;
        c.spoil(bytes);
        const data::LogRead r = data::readLogBytes(bytes, data::LogKind::Journal);
        EXPECT_TRUE(r.error.isEmpty());
        EXPECT_EQ(r.records.size(), 2u);
        ASSERT_TRUE(r.damagedAt);
        EXPECT_EQ(*r.damagedAt, offsets[2]);
        EXPECT_TRUE(r.damage.contains(QString::fromUtf8(c.says))) << r.damage.toStdString();
    }
}

// Room made ahead of the records is zeros: a record cut inside it (however
// the disk left its sectors) is the end, never damage; a bad record with good
// ones after it is still damage, named by its place.
TEST(JournalFile, RoomAfterTheRecordsIsTheEnd)
{
    std::vector<size_t> offsets;
    const std::string whole = journal(4, &offsets);
    const size_t last = offsets.back();
    const std::string room(8192, '\0');
    auto zeroed = [](std::string s, size_t from, size_t to) {
        for (size_t i = from; i < to && i < s.size(); ++i)
            s[i] = '\0';
        return s;
    };
    struct Case {
        const char *name;
        std::string bytes;
        size_t records;
        bool torn;
        std::optional<size_t> damagedAt;
    };
    const Case cases[] = {
        {"room only", whole + room, 4, false, {}},
        {"the last record's end not yet written", zeroed(whole, last + 20, whole.size()) + room, 3, true, {}},
        {"the last record's frame not written, its payload written", zeroed(whole, last, last + 8) + room, 3, true, {}},
        {"a hole in the last record", zeroed(whole, last + 12, last + 20) + room, 3, true, {}},
        {"the last record whole, then garbage in the room", whole + "\x05\x07" + room, 4, true, {}},
        {"a bad record before good ones, room after",
         [&] {
             std::string b = whole + room;
             b[offsets[1] + 20] ^= 0x01;
             return b;
         }(),
         1, false, offsets[1]},
        {"a record zeroed before good ones, room after", zeroed(whole, offsets[1], offsets[2]) + room, 1, false,
         offsets[1]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const data::LogRead r = data::readLogBytes(c.bytes, data::LogKind::Journal);
        EXPECT_TRUE(r.error.isEmpty());
        EXPECT_EQ(r.records.size(), c.records);
        EXPECT_EQ(r.tornTail, c.torn);
        EXPECT_EQ(r.damagedAt.has_value(), c.damagedAt.has_value());
        if (r.damagedAt && c.damagedAt) {
            EXPECT_EQ(*r.damagedAt, *c.damagedAt);
        }
        // only a clean end keeps its room
        EXPECT_EQ(r.roomAfter, !c.torn && !c.damagedAt);
        if (!c.damagedAt) {
            EXPECT_EQ(r.goodSize, c.records == 4 ? whole.size() : last);
        }
    }
}

// A payload whose checksum matches but whose counts lie: refused by what is left.
TEST(JournalFile, CountsInsideARecordAreCheckedBeforeAllocating)
{
    std::string payload(8 + 8 + 1 + 2 + 2 + 4, '\0');
    putU32(payload, payload.size() - 4, 0x7FFFFFFFu); // two billion changes in 25 bytes
    EXPECT_THROW(data::decodePayload(payload), std::runtime_error);
    std::string text(8 + 8 + 1 + 2, '\0');
    text[17] = char(0xFF); // a user name of 65535 bytes in none
    text[18] = char(0xFF);
    EXPECT_THROW(data::decodePayload(text), std::runtime_error);
}

TEST(JournalFile, WhatIsNotAJournalIsRefused)
{
    QTemporaryDir dir;
    auto write = [&](const QString &name, const std::string &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return dir.filePath(name);
    };
    std::string badHeader = journal(1);
    badHeader[20] ^= 1;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(dir.path()).mkdir("folder");
    struct Case {
        const char *name;
        QString path;
        const char *says;
        uint64_t limit = uint64_t(8) << 30;
    };
    const Case cases[] = {
        {"a folder", dir.filePath("folder"), "не обычный файл"},
        {"a named pipe", fifo, "не обычный файл"},
        {"a history in its place",
         write("h",
               [] {
                   data::LogHeader h;
                   h.kind = data::LogKind::History;
                   return data::encodeHeader(h);
               }()),
         "не журнал"},
        {"a damaged header", write("bad", badHeader), "заголовок"},
        {"a short file", write("short", "FTKJRNL1"), "короче заголовка"},
        {"larger than allowed", write("large", journal(50)), "слишком велик", 1000},
        {"missing", dir.filePath("none"), "не найден"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const data::LogRead r = data::readLogFile(c.path, data::LogKind::Journal, c.limit);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.says))) << r.error.toStdString();
        EXPECT_TRUE(r.records.empty());
    }
}

class JournalStartTest : public DmTest {
protected:
    QString journalPath() const { return dataDir() + QStringLiteral("faultek.journal"); }
    void startSaved()
    {
        dm.reset();
        QDir(dataDir()).removeRecursively();
        QDir().mkpath(dataDir());
        ASSERT_EQ(data::writeSnapshotFile(snapshotPath(), World::fourFailures().states()), QString());
        restart();
    }
    void addLocation(const char *name)
    {
        dialogs.answerYes();
        dm->cliReactor.insert();
        dm->cliReactor.fieldByName("Name_Reactor").setAsString(name);
        dm->cliReactor.post();
    }
    bool hasLocation(const char *name) { return dm->cliReactor.locate("Name_Reactor", {T(name)}); }
    QStringList journalsAside() const
    {
        return QDir(dataDir()).entryList({QStringLiteral("faultek.journal.*")}, QDir::Files);
    }
};

// An entry that does not apply stops the replay with a message naming it; the
// user may start from the snapshot alone, and the journal is kept aside.
TEST_F(JournalStartTest, EntryThatCannotBeAppliedOffersTheSnapshotAlone)
{
    for (const bool startAnyway : {false, true}) {
        SCOPED_TRACE(startAnyway ? "Yes" : "No");
        startSaved();
        addLocation("Первый");
        addLocation("Второй");
        dm.reset();
        // the second entry names a row that is not there (its key changed)
        data::LogRead r = data::readLogFile(journalPath(), data::LogKind::Journal);
        ASSERT_EQ(r.records.size(), 2u);
        std::string bytes;
        {
            QFile f(journalPath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            bytes = f.readAll().toStdString();
        }
        data::ChangeRecord bad = r.records[1].record;
        bad.changes[0].row += 5;
        bytes = bytes.substr(0, r.records[1].offset) + data::encodeRecord(bad, false);
        {
            QFile f(journalPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes.data(), qint64(bytes.size()));
        }
        const QByteArray before = bytes.c_str();
        dialogs.clear();
        dialogs.enqueue(startAnyway ? ui::Button::Yes : ui::Button::No);
        dm = std::make_unique<data::TDM>(dialogs, store, exePath());
        const bool started = dm->DataModuleCreate();
        ASSERT_EQ(dialogs.shown().size(), 1);
        const QString text = dialogs.shown()[0].text;
        EXPECT_TRUE(text.contains("№ " + QString::number(r.records[1].record.seq))) << text.toStdString();
        EXPECT_TRUE(text.contains("смещение " + QString::number(r.records[1].offset))) << text.toStdString();
        EXPECT_TRUE(text.contains("без изменений из журнала")) << text.toStdString();
        EXPECT_EQ(started, startAnyway);
        if (startAnyway) {
            // the snapshot alone, not the first entry either; the journal kept under another name
            EXPECT_FALSE(hasLocation("Первый"));
            ASSERT_EQ(journalsAside().size(), 1);
            EXPECT_TRUE(journalsAside()[0].endsWith(".bad"));
            QFile kept(dataDir() + journalsAside()[0]);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll().size(), qsizetype(bytes.size()));
            // and work goes on with a new journal
            dm->linkParamValuesToFailures();
            addLocation("Третий");
            restart();
            EXPECT_TRUE(hasLocation("Третий"));
        } else {
            // nothing touched: the next start asks again
            dm.reset();
            QFile f(journalPath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll().size(), qsizetype(bytes.size()));
            EXPECT_TRUE(journalsAside().isEmpty());
        }
    }
}

// A journal cut in its last record loses that record only, and the next
// post comes straight after the good ones.
TEST_F(JournalStartTest, CutLastRecordIsDroppedAndTheJournalGoesOn)
{
    startSaved();
    addLocation("Первый");
    addLocation("Второй");
    dm.reset();
    const data::LogRead before = data::readLogFile(journalPath(), data::LogKind::Journal);
    ASSERT_EQ(before.records.size(), 2u);
    ASSERT_EQ(::truncate(QFile::encodeName(journalPath()).constData(), qint64(before.goodSize) - 3), 0);
    dialogs.clear();
    restart();
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_TRUE(hasLocation("Первый"));
    EXPECT_FALSE(hasLocation("Второй"));
    addLocation("Третий");
    restart();
    EXPECT_TRUE(hasLocation("Первый"));
    EXPECT_TRUE(hasLocation("Третий"));
    EXPECT_EQ(dm->replayedActions(), 2);
}

// The room made after the journal's records survives a start (it is not cut
// and made again, which would cost the first post a sync of the file's size),
// the next record comes straight after the last one, and the history is
// written once the program is idle, without a close.
TEST_F(JournalStartTest, RoomAndHistoryAreLeftForIdleMoments)
{
    auto idle = [] {
        QEventLoop loop;
        QTimer::singleShot(600, &loop, &QEventLoop::quit);
        loop.exec();
    };
    auto history = [&] { return data::readLogFile(dataDir() + "faultek.history", data::LogKind::History); };
    startSaved();
    idle(); // the room is made then
    const qint64 size = QFileInfo(journalPath()).size();
    EXPECT_GT(size, qint64(data::kLogHeaderSize));
    addLocation("Первый");
    addLocation("Второй");
    EXPECT_EQ(history().records.size(), 0u); // not yet: nothing was idle
    idle();
    EXPECT_EQ(history().records.size(), 2u);
    EXPECT_EQ(QFileInfo(journalPath()).size(), size);
    const data::LogRead before = data::readLogFile(journalPath(), data::LogKind::Journal);
    ASSERT_EQ(before.records.size(), 2u);
    EXPECT_TRUE(before.roomAfter);

    restart();
    EXPECT_EQ(dm->replayedActions(), 2);
    EXPECT_EQ(QFileInfo(journalPath()).size(), size);
    addLocation("Третий");
    EXPECT_EQ(QFileInfo(journalPath()).size(), size);
    const data::LogRead after = data::readLogFile(journalPath(), data::LogKind::Journal);
    ASSERT_EQ(after.records.size(), 3u);
    EXPECT_EQ(after.records[2].offset, before.goodSize);
    restart();
    EXPECT_TRUE(hasLocation("Первый"));
    EXPECT_TRUE(hasLocation("Второй"));
    EXPECT_TRUE(hasLocation("Третий"));
    EXPECT_EQ(history().records.size(), 3u);
}

// A disk too full for the journal's room still takes the record itself: the
// post goes through, and the room's attempt gives back what it took.
TEST_F(JournalStartTest, DiskTooFullForTheRoomStillTakesThePost)
{
    const testenv::ChildResult r = testenv::inChild([&] {
        if (!testenv::ownMounts())
            return QStringLiteral("unavailable: no mount namespace here");
        const QByteArray folder = QFile::encodeName(dataDir());
        QDir().mkpath(dataDir());
        if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=4m") != 0)
            return QStringLiteral("unavailable: cannot mount a small file system");
        if (!data::writeSnapshotFile(snapshotPath(), World::fourFailures().states()).isEmpty())
            return QStringLiteral("cannot write the snapshot");
        restart();
        {
            // all but 256 KB of the disk taken: less than the room a post would make
            QFile filler(dataDir() + "filler");
            if (!filler.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot fill");
            const QByteArray block(4096, 'x');
            struct statvfs fs;
            while (::statvfs(folder.constData(), &fs) == 0 && uint64_t(fs.f_bavail) * fs.f_frsize > (256u << 10)
                   && filler.write(block) == block.size() && filler.flush()) {
            }
        }
        struct statvfs fs;
        ::statvfs(folder.constData(), &fs);
        const uint64_t freeBefore = uint64_t(fs.f_bavail) * fs.f_frsize;
        try {
            addLocation("На полном диске");
        } catch (const std::exception &e) {
            return QStringLiteral("the post failed: ") + QString::fromUtf8(e.what());
        }
        ::statvfs(folder.constData(), &fs);
        const uint64_t freeAfter = uint64_t(fs.f_bavail) * fs.f_frsize;
        if (freeAfter + (64u << 10) < freeBefore)
            return QStringLiteral("the room kept %1 bytes of the disk").arg(freeBefore - freeAfter);
        dm.reset();
        QFile::remove(dataDir() + "filler");
        restart();
        return QString::number(int(hasLocation("На полном диске")));
    });
    if (r.status == 77)
        GTEST_SKIP() << r.text.toStdString();
    ASSERT_EQ(r.status, 0) << r.text.toStdString();
    EXPECT_EQ(r.text.toStdString(), "1");
}

// A journal that follows another snapshot (the close was killed once the new
// one was in place) is not applied, and kept aside.
TEST_F(JournalStartTest, JournalOfAnotherSnapshotIsKeptAsideUnapplied)
{
    startSaved();
    addLocation("Первый");
    const QByteArray journal = [&] {
        QFile f(journalPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(dm->saveSnapshot());
    dm.reset();
    {
        QFile f(journalPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(journal);
    }
    dialogs.clear();
    restart();
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(countWhere(dm->cliReactor, "ID_Reactor", 4), 1); // once, from the snapshot
    ASSERT_EQ(journalsAside().size(), 1);
    EXPECT_TRUE(journalsAside()[0].endsWith(".old"));
}

// The history of a failure lists each version with who and when, the fields
// it changed (before and after), its parameter values and its deletion; it
// outlives the close, and the data tool shows and checks the same.
TEST_F(JournalStartTest, HistoryOfARowListsEveryVersionAndTheToolShowsIt)
{
    startSaved();
    ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 2));
    dm->cliFaultek.edit();
    dm->cliFaultek.fieldByName("NCount").setAsInteger(5);
    dm->cliFaultek.fieldByName("Action").setAsString("Замена сальника");
    dm->cliFaultek.post();
    dialogs.answerYes();
    dm->cliFaultekParamValue.insert();
    dm->cliFaultekParamValue.fieldByName("IParam").setAsInteger(2);
    dm->cliFaultekParamValue.fieldByName("Value").setAsString("7,5");
    dm->cliFaultekParamValue.post();
    ASSERT_TRUE(dm->saveSnapshot()); // the history goes on past the close
    restart();
    ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 2));
    dm->cliFaultek.edit();
    dm->cliFaultek.fieldByName("NCount").setAsInteger(6);
    dm->cliFaultek.post();
    ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 2));
    dm->cliFaultek.deleteRecord();

    const std::vector<data::RowVersion> versions = dm->rowVersions(dm->cliFaultek, 2);
    ASSERT_EQ(versions.size(), 4u);
    auto field = [](const data::RowVersion &v, const char *name) -> const data::FieldChange * {
        for (const data::FieldChange &f : v.fields)
            if (f.field == name)
                return &f;
        return nullptr;
    };
    EXPECT_EQ(versions[0].kind, data::ChangeKind::Edit);
    EXPECT_EQ(versions[0].user, data::FileStore::currentUser());
    EXPECT_EQ(versions[0].host, data::FileStore::currentHost());
    ASSERT_TRUE(field(versions[0], "NCount"));
    EXPECT_EQ(field(versions[0], "NCount")->before, "1");
    EXPECT_EQ(field(versions[0], "NCount")->after, "5");
    ASSERT_TRUE(field(versions[0], "Action"));
    EXPECT_EQ(field(versions[0], "Action")->before, "Замена");
    EXPECT_EQ(field(versions[0], "Action")->after, "Замена сальника");
    EXPECT_FALSE(field(versions[0], "IReactor")); // unchanged fields are not listed
    EXPECT_TRUE(versions[1].detail);
    EXPECT_EQ(versions[1].kind, data::ChangeKind::Insert);
    ASSERT_TRUE(field(versions[1], "Value"));
    EXPECT_EQ(field(versions[1], "Value")->after, "7,5");
    EXPECT_EQ(field(versions[2], "NCount")->before, "5");
    EXPECT_EQ(field(versions[2], "NCount")->after, "6");
    EXPECT_EQ(versions[3].kind, data::ChangeKind::Delete);
    ASSERT_TRUE(field(versions[3], "Action"));
    EXPECT_EQ(field(versions[3], "Action")->before, "Замена сальника");
    EXPECT_LE(versions[0].timeMs, versions[3].timeMs);
    // another failure's history holds none of these
    EXPECT_TRUE(dm->rowVersions(dm->cliFaultek, 3).empty());

    const ToolRun history = runTool({"history", dataDir(), "cliFaultek", "2"});
    EXPECT_EQ(history.code, 0) << history.err.toStdString();
    EXPECT_TRUE(history.out.contains("версий 4")) << history.out.toStdString();
    EXPECT_TRUE(history.out.contains("NCount: 5 -> 6")) << history.out.toStdString();
    EXPECT_TRUE(history.out.contains("удаление")) << history.out.toStdString();
    const ToolRun journal = runTool({"journal", journalPath()});
    EXPECT_EQ(journal.code, 0) << journal.err.toStdString();
    // since the close: the edit, the delete, and the measure the delete's new current row added
    EXPECT_TRUE(journal.out.contains("записей 3")) << journal.out.toStdString();
    EXPECT_TRUE(journal.out.contains("NCount: 6")) << journal.out.toStdString();
    const ToolRun check = runTool({"check", snapshotPath()});
    EXPECT_EQ(check.code, 0) << check.err.toStdString();
    EXPECT_TRUE(check.out.contains("все применяются")) << check.out.toStdString();
    // a damaged record in the middle of the journal is named by its place
    dm.reset();
    const data::LogRead r = data::readLogFile(journalPath(), data::LogKind::Journal);
    ASSERT_EQ(r.records.size(), 3u);
    {
        QFile f(journalPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(qint64(r.records[0].offset) + 20);
        f.write("X");
    }
    const ToolRun damaged = runTool({"check", snapshotPath()});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains("смещению " + QString::number(r.records[0].offset))) << damaged.err.toStdString();
    const ToolRun shown = runTool({"journal", journalPath()});
    EXPECT_EQ(shown.code, 1);
}

// The history is written in batches: what a kill takes from it before a
// batch is written is put back from the journal at the next start.
TEST_F(JournalStartTest, HistoryCutByAKillIsCompletedFromTheJournal)
{
    startSaved();
    dm.reset();
    const pid_t child = ::fork();
    if (child == 0) {
        ui::ScriptedDialogs answers;
        auto m = std::make_unique<data::TDM>(answers, store, exePath());
        if (!m->DataModuleCreate())
            ::_exit(2);
        m->linkParamValuesToFailures();
        if (!m->cliFaultek.locate("ID_Faultek", {I(3)}))
            ::_exit(3);
        for (int k = 0; k < 5; ++k) {
            m->cliFaultek.edit();
            m->cliFaultek.fieldByName("NCount").setAsInteger(10 + k);
            m->cliFaultek.post();
        }
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    restart();
    const std::vector<data::RowVersion> versions = dm->rowVersions(dm->cliFaultek, 3);
    ASSERT_EQ(versions.size(), 5u);
    for (size_t k = 0; k < versions.size(); ++k) {
        ASSERT_FALSE(versions[k].fields.empty());
        EXPECT_EQ(versions[k].fields[0].field, "NCount");
        EXPECT_EQ(versions[k].fields[0].before, k == 0 ? "1" : QString::number(10 + k - 1));
        EXPECT_EQ(versions[k].fields[0].after, QString::number(10 + k));
    }
    // and a second start adds nothing twice
    restart();
    EXPECT_EQ(dm->rowVersions(dm->cliFaultek, 3).size(), 5u);
}
