#pragma once

#include "journal.h"
#include "snapshotfile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace db {
class DataSet;
}

namespace data {

// A change the store could not make durable; what() is the cause in Russian
// (UTF-8). The change is then not made.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// None of an action's changes went in, and the store reads the rows they
// touched again (a row changed on another workstation meanwhile, a lost
// connection): nothing of the action is to be written later either.
class StoreConflict : public StoreError {
public:
    using StoreError::StoreError;
};

// Where the register's changes are kept between the tables in memory and the
// disk (or a server): every action's changes made durable before the action
// returns, the changes since the last full save brought back at start, and
// every version of every row kept for its history. The data module talks to
// this boundary only; the local files are one implementation of it.
class Store {
public:
    virtual ~Store() = default;

    // ---- the whole register
    // Fills every table (component order) with the register as the store
    // keeps it: an empty text when done, else why not.
    virtual QString loadTables(const std::vector<db::DataSet *> &tables) = 0;
    // The close: the whole state of the tables is kept. *making names the
    // table whose state is being made when an exception leaves (the save is
    // then not made). When saved, error may still tell what went wrong after.
    virtual SaveResult saveTables(const std::vector<db::DataSet *> &tables, const db::DataSet **making) = 0;
    // A new row's key when the store gives them (several workstations must
    // never take the same); nullopt: the tables' own rule applies.
    virtual std::optional<int64_t> nextKey(uint8_t table)
    {
        (void)table;
        return std::nullopt;
    }

    // Applies one stored change to the tables, directly (no rules run):
    // an empty text when done, else why it cannot be. When wantOld is set it
    // also gives the row's cells as they were before (for the history).
    using Apply = std::function<QString(const ChangeEntry &change, bool wantOld, std::string &oldCells)>;

    struct Started {
        QString problem; // non-empty: a change cannot be brought back (the tables hold part of them)
        int replayed = 0; // actions brought back
        bool tornTail = false;
        QString keptAside; // a file put aside on the way (it stays on the disk)
    };
    // At start, once the tables hold the snapshot whose checksum is given.
    virtual Started start(const QByteArray &snapshotSha, const Apply &apply) = 0;
    // After a failed start whose user chose the snapshot alone: what could not
    // be brought back is kept aside, and the store follows the snapshot.
    virtual QString startAfresh(const QByteArray &snapshotSha) = 0;

    // One action's changes, durable when it returns (its changes are then
    // taken from record). Throws StoreError, and record stays as it was.
    virtual void commit(ChangeRecord &record) = 0;
    // The whole state was saved as the snapshot with this checksum; what the
    // store keeps since the last one is no longer needed. An empty text, else
    // what went wrong (the snapshot is saved all the same).
    virtual QString snapshotSaved(const QByteArray &snapshotSha) = 0;

    // Every stored action that touched the row (table in component order,
    // key) or, with its owner, a detail row of it; oldest first.
    virtual std::vector<ChangeRecord> historyOf(uint8_t table, int64_t key) = 0;
};

// The local files beside the snapshot: "faultek.journal", replayed at start
// and begun anew after each save, and "faultek.history" with its index
// "faultek.history.idx", never shortened.
class FileStore : public Store {
public:
    explicit FileStore(const QString &dataDir);
    ~FileStore() override;

    // Fills the tables from the snapshot file at path (the snapshot, its new
    // file or a backup). *openErrno (when given) gets why the file could not
    // be opened, 0 for anything else.
    // The states are read and made into tables on a few threads; phaseDone
    // (when given) hears of each step, for the start's trace.
    static QString loadSnapshot(const QString &path, const std::vector<db::DataSet *> &tables, int *openErrno = nullptr,
                                const std::function<void(const char *)> &phaseDone = {});
    QString loadTables(const std::vector<db::DataSet *> &tables) override;
    // Writes the snapshot whole, then begins the journal anew after it.
    SaveResult saveTables(const std::vector<db::DataSet *> &tables, const db::DataSet **making) override;

    Started start(const QByteArray &snapshotSha, const Apply &apply) override;
    QString startAfresh(const QByteArray &snapshotSha) override;
    void commit(ChangeRecord &record) override;
    QString snapshotSaved(const QByteArray &snapshotSha) override;
    std::vector<ChangeRecord> historyOf(uint8_t table, int64_t key) override;

    QString snapshotPath() const { return m_dir + QStringLiteral("faultek.bin"); }
    QString journalPath() const { return m_dir + QStringLiteral("faultek.journal"); }
    QString historyPath() const { return m_dir + QStringLiteral("faultek.history"); }
    QString indexPath() const { return m_dir + QStringLiteral("faultek.history.idx"); }

    // The journal's appends at each post (Write, Sync); tests fail them here.
    void setJournalHook(SaveStepHook hook)
    {
        m_journalHook = std::move(hook);
        m_journal.setHook(m_journalHook);
    }
    // The steps of the snapshot's save and of beginning a new journal after it.
    void setRestartHook(SaveStepHook hook) { m_restartHook = std::move(hook); }

    // The operating system's user and the computer's name, as records keep them.
    static QString currentUser();
    static QString currentHost();

private:
    QString openHistory();
    void appendHistory(ChangeRecord &&record);
    void flushHistory();
    // What can wait until the program is idle: the history's write, and room
    // for the journal's next records.
    void scheduleIdleWork();
    void idleWork();
    QString beginJournal(const QByteArray &sha);
    QString keepAside(const QString &suffix, QString *keptAs);

    // Past this many records the history is written at the next commit even
    // when the program never becomes idle.
    static constexpr size_t kHistoryBatch = 1024;
    static constexpr int kIdleDelayMs = 200;
    // room kept after the journal's records (rounded up to whole chunks)
    static constexpr uint64_t kJournalRoomAhead = uint64_t(256) << 10;
    std::unique_ptr<QObject> m_idle; // what the idle work is bound to: it goes with the store
    bool m_idleScheduled = false;
    QString m_dir;
    LogFile m_journal;
    LogFile m_history;
    LogFile m_index;
    QByteArray m_sha; // of the snapshot the journal follows
    bool m_journalBroken = false; // a new journal must be begun before the next commit
    uint64_t m_nextSeq = 1;
    uint64_t m_historySeq = 0; // the last sequence number in the history
    std::vector<ChangeRecord> m_historyPending; // not yet in the history (its write failed)
    QString m_user, m_host;
    SaveStepHook m_journalHook;
    SaveStepHook m_restartHook;
};

// One entry of the history's index: which row a record touched, and where the
// record is. 24 bytes on the disk.
struct HistoryIndexEntry {
    uint8_t table; // component order; kOwnerFlag set: the row is the owner of the change's row
    uint8_t kind;
    int64_t key;
    uint64_t offset;
};
constexpr uint8_t kOwnerFlag = 0x80;
constexpr size_t kIndexEntrySize = 24;
std::string encodeIndexEntry(const HistoryIndexEntry &e);
HistoryIndexEntry decodeIndexEntry(const char *bytes);
// The index entries of a record that starts at offset.
std::vector<HistoryIndexEntry> indexEntriesOf(const ChangeRecord &record, uint64_t offset);

} // namespace data
