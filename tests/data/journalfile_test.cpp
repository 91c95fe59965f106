// The journal's and the history's file layout read back, and what a reader
// must refuse or report: cut and damaged records, lengths that would make it
// allocate without end, files that are not files; and what the start does
// with a journal that does not fit its snapshot.

#include "dmfixture.h"

#include "data/journal.h"
#include "data/store.h"

#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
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
    const data::LogRead cutInRoom = data::readLogBytes(whole.substr(0, whole.size() - 5) + std::string(100, '\0'),
                                                       data::LogKind::Journal);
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
        {"a history in its place", write("h", [] {
             data::LogHeader h;
             h.kind = data::LogKind::History;
             return data::encodeHeader(h);
         }()), "не журнал"},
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

namespace {

struct ToolRun {
    int code = -1;
    QString out, err;
};

ToolRun runTool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(FAULTEK_DATA_TOOL), args);
    ToolRun r;
    if (!p.waitForFinished(-1))
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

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
