// The journal and the history on the demo register of N failures (default
// 1,000,000), in one run:
//  - a post's latency with the journal synced (median, 99th percentile), single
//    failure inserts and edits, against SQLite in WAL mode with synchronous=FULL
//    doing the same changes on the same disk (one row a transaction);
//  - the close (the snapshot's save) with the journal begun anew after it
//    against the same save without the journal, in turns;
//  - the start replaying 100,000 journaled changes against the start without them;
//  - the history window opened on a failure when the history holds 1,000,000 records.
// Usage: bench_journal [failures] [folder on the disk to measure, default: the
// current one] [posts of each kind, default 1000] [posts | close: the run
// ends after the posts, or after the close]

#include "benchutil.h"
#include "demoregister.h"
#include "sqliteutil.h"

#include <data/changerecorder.h>
#include <data/dm.h>
#include <data/journal.h>
#include <data/snapshotfile.h>
#include <data/store.h>
#include <platform/db/dataset.h>
#include <history/historyform.h>
#include <platform/ui/dialogs.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using bench::Stopwatch;

namespace {

struct Latency {
    double median, p99;
};

Latency latency(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

void reportLatency(const char *what, Latency engine, Latency sqlite)
{
    std::printf("%-44s median %7.3f ms (SQLite %7.3f, ratio %.2f)  p99 %7.3f ms (SQLite %7.3f, ratio %.2f)\n", what,
                engine.median, sqlite.median, engine.median / sqlite.median, engine.p99, sqlite.p99,
                engine.p99 / sqlite.p99);
}

void copyFolder(const QString &from, const QString &to)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    for (const QFileInfo &f : QDir(from).entryInfoList(QDir::Files))
        if (!f.fileName().endsWith(QStringLiteral(".lock")))
            QFile::copy(f.filePath(), to + QLatin1Char('/') + f.fileName());
}

// Reads a file once so that the starts compared find it in the page cache alike.
void readThrough(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        while (!f.read(1 << 24).isEmpty()) {
        }
}

double timedStart(const QString &folder, int *replayed = nullptr)
{
    ui::ScriptedDialogs dialogs;
    bench::MemoryValues values;
    readThrough(folder + QStringLiteral("/Data/faultek.bin"));
    readThrough(folder + QStringLiteral("/Data/faultek.journal"));
    Stopwatch t;
    data::TDM dm(dialogs, values, folder + QStringLiteral("/faultek"));
    if (!dm.DataModuleCreate()) {
        std::fprintf(stderr, "the start failed: %s\n", dialogs.texts().join(" | ").toUtf8().constData());
        std::exit(1);
    }
    const double ms = t.ms();
    if (replayed)
        *replayed = dm.replayedActions();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int failures = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString disk = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath();
    QTemporaryDir dir(disk + QStringLiteral("/bench_journal-XXXXXX"));
    std::printf("on the disk of %s\n", qPrintable(dir.path()));

    // ---- post latency, the program against SQLite on the same disk
    const QString postFolder = dir.path() + QStringLiteral("/post");
    bench::DemoRegister demo(postFolder, failures);
    data::TDM &dm = demo.load();
    dm.linkParamValuesToFailures();
    const int kPosts = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;
    const std::string endAfter = argc > 4 ? std::string(argv[4]) : std::string();
    std::vector<double> inserts, edits;
    std::mt19937 rng(1);

    sqlite3 *sql = nullptr;
    const std::string sqlPath = (dir.path() + QStringLiteral("/post/register.db")).toStdString();
    sqlite3_open(sqlPath.c_str(), &sql);
    bench::exec(sql, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL");
    bench::exec(sql,
                "CREATE TABLE faultek (ID_Faultek INTEGER PRIMARY KEY, NDate REAL, IGroupNaimen INTEGER, "
                "INaimen INTEGER, ExectNaimen TEXT, BriefCase TEXT, ISystem INTEGER, NCount INTEGER, "
                "Action TEXT, IDocument INTEGER, IReactor INTEGER, Podpis TEXT, Object TEXT, Equ INTEGER)");
    {
        // the same number of rows as the program holds, loaded in one transaction
        bench::exec(sql, "BEGIN");
        sqlite3_stmt *fill = nullptr;
        sqlite3_prepare_v2(sql,
                           "INSERT INTO faultek VALUES (?, 45000.5, 2, 3, 'Уточнение', 'Износ', 2, 1, 'Замена', 1, 2, "
                           "'Иванов', NULL, NULL)",
                           -1, &fill, nullptr);
        for (int k = 1; k <= failures; ++k) {
            sqlite3_bind_int(fill, 1, k);
            sqlite3_step(fill);
            sqlite3_reset(fill);
        }
        sqlite3_finalize(fill);
        bench::exec(sql, "COMMIT");
    }
    // SQLite keeps up to date what the program keeps on a change of a
    // failure: each open view's order and each index of the table.
    {
        const std::shared_ptr<db::Table> failuresTable = dm.cliFaultek.table();
        const std::vector<db::FieldDef> &defs = failuresTable->fieldDefs();
        const QStringList sqlColumns = QStringLiteral("ID_Faultek NDate IGroupNaimen INaimen ExectNaimen BriefCase "
                                                      "ISystem NCount Action IDocument IReactor Podpis Object Equ")
                                           .split(QLatin1Char(' '));
        std::vector<std::pair<std::string, QStringList>> kept;
        size_t views = 0;
        for (const db::DataSet *view : dm.dataSetsInComponentOrder()) {
            if (view->table() != failuresTable || !view->active())
                continue;
            ++views;
            QStringList columns;
            for (const db::OrderKey &k : view->orderKeys())
                columns << QString::fromStdString(defs[size_t(k.column)].name)
                        + (k.desc ? QStringLiteral(" DESC") : QString());
            kept.push_back({"the view " + view->name() + " in its order", columns});
        }
        for (int c : failuresTable->hashIndexColumns())
            kept.push_back({"a hash index", {QString::fromStdString(defs[size_t(c)].name)}});
        for (int c : failuresTable->orderedIndexColumns())
            kept.push_back({"an ordered index", {QString::fromStdString(defs[size_t(c)].name)}});
        std::printf("kept up to date on each change of a failure (%zu views of the table, %zu of them the data "
                    "module's):\n",
                    failuresTable->observers().size(), views);
        int made = 0;
        QStringList done;
        for (const auto &[what, columns] : kept) {
            const QString list = columns.isEmpty() ? QStringLiteral("row order") : columns.join(QStringLiteral(", "));
            QString theirs;
            bool known = true;
            for (const QString &c : columns)
                known = known && sqlColumns.contains(c.section(QLatin1Char(' '), 0, 0));
            if (columns.isEmpty() || columns == QStringList {QStringLiteral("ID_Faultek")})
                theirs = QStringLiteral("the table's own key");
            else if (!known)
                theirs = QStringLiteral("nothing: a column the program computes");
            else if (done.contains(list))
                theirs = QStringLiteral("the same index as above");
            else {
                const std::string statement =
                    QStringLiteral("CREATE INDEX kept%1 ON faultek (%2)").arg(++made).arg(list).toStdString();
                bench::exec(sql, statement.c_str());
                theirs = QStringLiteral("an index on (%1)").arg(list);
                done << list;
            }
            std::printf("  program: %s (%s); SQLite: %s\n", what.c_str(), qPrintable(list), qPrintable(theirs));
        }
    }
    sqlite3_stmt *ins = nullptr, *upd = nullptr, *readBack = nullptr;
    sqlite3_prepare_v2(sql,
                       "INSERT INTO faultek VALUES (?, 46000.0, 1, 1, '<нет>', '<нет>', 1, ?, '<нет>', 1, 2, "
                       "'<нет>', NULL, NULL)",
                       -1, &ins, nullptr);
    sqlite3_prepare_v2(sql, "UPDATE faultek SET NCount = ? WHERE ID_Faultek = ?", -1, &upd, nullptr);
    // the row read back whole, as the program's post reads the row it stored
    sqlite3_prepare_v2(sql, "SELECT * FROM faultek WHERE ID_Faultek = ?", -1, &readBack, nullptr);
    std::vector<double> sqlInserts, sqlEdits;
    // what the set-up wrote reaches the disk first, so that no sync below waits for it
    ::sync();
    // Between two posts the program is idle, as between two actions of a
    // user: what the store leaves for then (the history's write, the
    // journal's room) runs there, timed apart.
    Stopwatch idleTime;
    double idleMs = 0;
    auto idle = [&] {
        Stopwatch i;
        QApplication::processEvents();
        idleMs += i.ms();
    };
    idle();
    QThread::msleep(300);
    idle();
    idleMs = 0;
    // One of each in turn, the first of the two changing every time: whatever
    // else the disk does meanwhile falls on both alike, and neither is always
    // the first sync after the pause the new key's count makes.
    auto ours = [&](std::vector<double> &into) {
        Stopwatch t;
        dm.cliFaultek.post();
        into.push_back(t.ms());
    };
    int64_t readBytes = 0;
    auto theirs = [&](sqlite3_stmt *st, int id, std::vector<double> &into) {
        Stopwatch s;
        if (sqlite3_step(st) != SQLITE_DONE)
            std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(sql));
        sqlite3_bind_int(readBack, 1, id);
        if (sqlite3_step(readBack) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(readBack); ++c)
                readBytes += sqlite3_column_type(readBack, c) == SQLITE_TEXT ? sqlite3_column_bytes(readBack, c)
                                                                             : sqlite3_column_int64(readBack, c) != 0;
        sqlite3_reset(readBack);
        into.push_back(s.ms());
        sqlite3_reset(st);
    };
    for (int k = 0; k < kPosts; ++k) {
        demo.dialogs().answerYes();
        dm.cliFaultek.insert();
        dm.cliFaultek.fieldByName("IReactor").setAsInteger(2);
        dm.cliFaultek.fieldByName("NCount").setAsInteger(1 + k % 5);
        sqlite3_bind_int(ins, 1, failures + 1 + k);
        sqlite3_bind_int(ins, 2, 1 + k % 5);
        if (k % 2 == 0) {
            ours(inserts);
            theirs(ins, failures + 1 + k, sqlInserts);
        } else {
            theirs(ins, failures + 1 + k, sqlInserts);
            ours(inserts);
        }
        idle();
    }
    for (int k = 0; k < kPosts; ++k) {
        dm.cliFaultek.setRecNo(1 + int(rng() % unsigned(dm.cliFaultek.recordCount())));
        dm.cliFaultek.edit();
        dm.cliFaultek.fieldByName("NCount").setAsInteger(1 + k % 7);
        const int edited = 1 + int(rng() % unsigned(failures));
        sqlite3_bind_int(upd, 1, 1 + k % 7);
        sqlite3_bind_int(upd, 2, edited);
        if (k % 2 == 0) {
            ours(edits);
            theirs(upd, edited, sqlEdits);
        } else {
            theirs(upd, edited, sqlEdits);
            ours(edits);
        }
        idle();
    }
    const double postsMs = idleTime.ms();
    sqlite3_finalize(ins);
    sqlite3_finalize(upd);
    sqlite3_finalize(readBack);
    if (readBytes == 0)
        std::fprintf(stderr, "SQLite read nothing back\n");
    sqlite3_close(sql);
    reportLatency("post of a new failure (journal synced)", latency(inserts), latency(sqlInserts));
    reportLatency("post of an edited failure (journal synced)", latency(edits), latency(sqlEdits));
    std::printf("idle work between the %d posts (the history's write, the journal's room): %.1f ms in all, "
                "%.1f%% of the run\n",
                2 * kPosts, idleMs, 100.0 * idleMs / postsMs);
    if (endAfter == "posts")
        return 0;

    // ---- the close: the snapshot's save with the journal begun anew after it,
    // against the same save of the same tables without the journal, in turns
    {
        const std::vector<db::DataSet *> tables = dm.dataSetsInComponentOrder();
        constexpr int kCloses = 5;
        std::vector<double> with, without;
        for (int k = 0; k < 2 * kCloses; ++k) {
            // one change before each, as a session's close follows some
            dm.cliFaultek.setRecNo(1 + int(rng() % unsigned(dm.cliFaultek.recordCount())));
            dm.cliFaultek.edit();
            dm.cliFaultek.fieldByName("NCount").setAsInteger(1 + k % 7);
            dm.cliFaultek.post();
            idle();
            ::sync();
            const bool journal = (k % 2 == 0) == (k / 2 % 2 == 0); // with, without, without, with, ...
            Stopwatch t;
            if (journal) {
                if (!dm.saveSnapshot()) {
                    std::fprintf(stderr, "the close failed: %s\n",
                                 demo.dialogs().texts().join(" | ").toUtf8().constData());
                    return 1;
                }
                with.push_back(t.ms());
            } else {
                const data::SaveResult r = data::saveSnapshotFile(
                    demo.snapshotPath(), int(tables.size()), [&](int i) { return tables[size_t(i)]->saveToBytes(); });
                if (!r.saved) {
                    std::fprintf(stderr, "the save failed: %s\n", r.error.toUtf8().constData());
                    return 1;
                }
                without.push_back(t.ms());
            }
        }
        std::sort(with.begin(), with.end());
        std::sort(without.begin(), without.end());
        auto list = [](const std::vector<double> &v) {
            QStringList out;
            for (double ms : v)
                out << QString::number(ms, 'f', 0);
            return out.join(QStringLiteral(" ")).toStdString();
        };
        std::printf("close with %d failures, %d times each in turns: with the journal begun anew median %.0f ms "
                    "(%s); without the journal median %.0f ms (%s); difference of medians %+.0f ms = %+.1f%%, "
                    "spread without it %.0f ms\n",
                    failures, kCloses, with[with.size() / 2], list(with).c_str(), without[without.size() / 2],
                    list(without).c_str(), with[with.size() / 2] - without[without.size() / 2],
                    100.0 * (with[with.size() / 2] / without[without.size() / 2] - 1),
                    without.back() - without.front());
    }
    if (endAfter == "close")
        return 0;

    // ---- replay of 100,000 journaled changes at start. They are made on a
    // memory disk (100,000 syncs of a real one would take minutes), then the
    // folder is copied to the disk measured.
    constexpr int kReplay = 100000;
    const QString made = QStringLiteral("/dev/shm/bench_journal_replay");
    QDir(made).removeRecursively();
    QDir().mkpath(made + QStringLiteral("/Data"));
    QFile::copy(demo.snapshotPath(), made + QStringLiteral("/Data/faultek.bin"));
    QFile::copy(data::checksumPath(demo.snapshotPath()),
                data::checksumPath(made + QStringLiteral("/Data/faultek.bin")));
    {
        ui::ScriptedDialogs dialogs;
        bench::MemoryValues values;
        data::TDM m(dialogs, values, made + QStringLiteral("/faultek"));
        if (!m.DataModuleCreate())
            return 1;
        m.linkParamValuesToFailures();
        for (int k = 0; k < kReplay; ++k) {
            if (k % 20 == 0) { // an insert counts every key first: few of them keep the set-up short
                dialogs.answerYes();
                m.cliFaultek.insert();
                m.cliFaultek.fieldByName("NCount").setAsInteger(1 + k % 5);
            } else {
                m.cliFaultek.setRecNo(1 + int(rng() % unsigned(m.cliFaultek.recordCount())));
                m.cliFaultek.edit();
                m.cliFaultek.fieldByName("NCount").setAsInteger(1 + k % 9);
            }
            m.cliFaultek.post();
        }
    }
    const QString replayFolder = dir.path() + QStringLiteral("/replay");
    copyFolder(made + QStringLiteral("/Data"), replayFolder + QStringLiteral("/Data"));
    const QString plainFolder = dir.path() + QStringLiteral("/plain");
    copyFolder(made + QStringLiteral("/Data"), plainFolder + QStringLiteral("/Data"));
    QFile::remove(plainFolder + QStringLiteral("/Data/faultek.journal"));
    QDir(made).removeRecursively();
    const qint64 journalBytes = QFileInfo(replayFolder + QStringLiteral("/Data/faultek.journal")).size();
    double plain = 1e18, withJournal = 1e18;
    int replayed = 0;
    ::sync();
    for (int run = 0; run < 3; ++run) {
        plain = std::min(plain, timedStart(plainFolder));
        // each start replays the same journal: the copy is made again
        copyFolder(replayFolder + QStringLiteral("/Data"), dir.path() + QStringLiteral("/replay-run/Data"));
        withJournal = std::min(withJournal, timedStart(dir.path() + QStringLiteral("/replay-run"), &replayed));
        QFile::remove(plainFolder + QStringLiteral("/Data/faultek.journal"));
        QFile::remove(plainFolder + QStringLiteral("/Data/faultek.history"));
        QFile::remove(plainFolder + QStringLiteral("/Data/faultek.history.idx"));
    }
    std::printf("start with %d failures: %.0f ms; with %d journaled changes (%.1f MB) replayed: %.0f ms; "
                "replay %.0f ms = %.2f of the load\n",
                failures, plain, replayed, journalBytes / 1e6, withJournal, withJournal - plain,
                (withJournal - plain) / plain);

    // ---- the history window on a failure, with 1,000,000 records in the history
    constexpr int kHistory = 1000000;
    constexpr int64_t kFailure = 4242;
    const QString histDir = postFolder + QStringLiteral("/Data/");
    {
        data::FileStore files(histDir);
        QFile::remove(files.historyPath());
        QFile::remove(files.indexPath());
        db::DataSet all;
        all.cloneCursor(dm.cliFaultek, true);
        const std::shared_ptr<db::Table> table = dm.cliFaultek.table();
        std::string history = data::encodeHeader({data::LogKind::History, {}, 0, 0});
        std::string index;
        const int keyColumn = table->columnIndex("ID_Faultek");
        const int countColumn = table->columnIndex("NCount");
        for (int k = 0; k < kHistory; ++k) {
            const bool target = k % (kHistory / 50) == 7;
            const db::RowId row = target ? db::RowId(kFailure - 1) : db::RowId(rng() % table->rowSlots());
            if (!table->rowAlive(row))
                continue;
            data::ChangeRecord r;
            r.seq = uint64_t(k) + 1;
            r.timeMs = 1700000000000 + int64_t(k) * 60000;
            r.user = QStringLiteral("оператор");
            r.host = QStringLiteral("пульт-1");
            data::ChangeEntry e;
            e.table = 14;
            e.kind = data::ChangeKind::Edit;
            e.row = row;
            e.key = table->value(row, keyColumn).toInt();
            e.oldCells = data::ChangeRecorder::rowCells(*table, row);
            std::vector<db::Value> values(table->columnCount());
            std::vector<bool> assigned(table->columnCount(), false);
            values[size_t(countColumn)] = db::Value::fromInt(1 + k % 9);
            assigned[size_t(countColumn)] = true;
            e.cells = db::encodeRecordCells(table->fieldDefs(), values, assigned);
            r.changes.push_back(std::move(e));
            for (const data::HistoryIndexEntry &ie : data::indexEntriesOf(r, history.size()))
                index += data::encodeIndexEntry(ie);
            history += data::encodeRecord(r, true);
        }
        QFile h(files.historyPath()), i(files.indexPath());
        h.open(QIODevice::WriteOnly);
        h.write(history.data(), qint64(history.size()));
        i.open(QIODevice::WriteOnly);
        i.write(index.data(), qint64(index.size()));
        std::printf("history: %d records, %.1f MB, index %.1f MB\n", kHistory, history.size() / 1e6,
                    index.size() / 1e6);
    }
    demo.dialogs().clear();
    readThrough(histDir + QStringLiteral("faultek.history.idx"));
    if (!dm.cliFaultek.locate("ID_Faultek", {db::Value::fromInt(kFailure)}))
        return 1;
    Stopwatch t;
    auto *form = new history::THistoryForm(dm, dm.cliFaultek, kFailure, QStringLiteral("Запись 4242"));
    form->show();
    QApplication::processEvents();
    const double opened = t.ms();
    std::printf("history window on failure %lld with %d records in the history: %d versions shown, opened in %.1f ms\n",
                (long long)kFailure, kHistory, form->versionCount(), opened);
    delete form;
    return 0;
}
