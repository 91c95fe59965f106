#pragma once

#include "journal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace db {
class Table;
}

namespace data {

// One action of the user on a shared register that the server does not have
// yet: its rows as the journal keeps them, and for each row the version it
// expects on the server and its key there, so that it can be sent exactly as
// it would have been at once, also by a later run of the program.
struct PendingChange {
    ChangeRecord record; // record.seq: the change's number, unique for the file's origin
    std::vector<int64_t> versions; // per row: the version it expects (0 for an insert)
    std::vector<std::optional<int64_t>> keys; // per row: its key in the database, when known
    bool earlierRun = false; // written by an earlier run: its row numbers mean nothing now
};

// The changes made while the server could not be reached, kept on this
// computer until the server has them: a file of framed, checksummed records
// (the journal's framing), each synced before the post returns. The file is
// named by an origin (random, in its header); the server keeps, for each
// origin, the number of the last change it committed or refused, in the same
// transaction as the change, so a change is never sent twice even when the
// program ends between the server's commit and the file's emptying.
//
//   header:  "FTKPEND1", u32 version, 64 hex digits of the origin,
//            u64 next number, i64 creation time (ms since 1970, UTC),
//            u32 CRC-32C of the bytes before it
//   record:  u32 payload length, u32 CRC-32C of the payload, payload
//   payload: u32 row count n, n times (i64 version, u8 has key, i64 key),
//            then the action as one journal record (framed, with the
//            cells before each change)
class PendingJournal {
public:
    PendingJournal() = default;
    ~PendingJournal();
    PendingJournal(const PendingJournal &) = delete;
    PendingJournal &operator=(const PendingJournal &) = delete;

    struct Read {
        QString error; // the file cannot be used (empty: it can, or it is not there)
        bool exists = false;
        QByteArray origin;
        uint64_t nextSeq = 1;
        std::vector<PendingChange> changes;
        bool tornTail = false;
        uint64_t goodSize = 0;
    };
    // Reads the file at path; a record cut at the end (a crash while it was
    // written, so its post never returned) is dropped.
    static Read read(const QString &path);

    // Opens the file for appending, or makes it. The changes it holds come
    // back marked as an earlier run's; with none, the file is begun anew
    // with a fresh origin, and the one it had is given in *oldOrigin. A file
    // another copy of the program holds is left to it: the next free name
    // is taken (path, then path with "-2" to "-9" before its suffix), one
    // holding changes first. OnlyWithChanges opens none (and says nothing)
    // unless a free one holds changes.
    enum class Take { Any, OnlyWithChanges };
    QString open(const QString &path, QByteArray *oldOrigin = nullptr, Take take = Take::Any);
    // The names open may take for path, in order.
    static QStringList candidates(const QString &path);
    bool isOpen() const { return m_file.isOpen(); }
    const QString &path() const { return m_path; }
    const QByteArray &origin() const { return m_origin; }
    // Where the changes the server refused are kept.
    QString asidePath() const { return m_path + QStringLiteral(".rejected"); }

    // A new change number (the live posts take theirs from the same count).
    uint64_t takeSeq() { return m_nextSeq++; }
    const std::deque<PendingChange> &changes() const { return m_changes; }
    bool empty() const { return m_changes.empty(); }
    size_t size() const { return m_changes.size(); }

    // Appends and syncs; an empty text, else the cause (nothing is kept then).
    QString append(PendingChange &&change);
    // The server has the first change (or refused it, and it is kept aside).
    void dropFirst() { m_changes.pop_front(); }
    // Every change has gone: the file holds nothing more (same origin).
    QString restart();
    // Keeps a change the server refused in the aside file, with why.
    QString keepAside(const PendingChange &change);

    static std::string encode(const PendingChange &change);

private:
    QString create(const QString &path);
    QString openFree(const QString &path, QByteArray *oldOrigin);
    int m_lockFd = -1;
    QString m_path;
    QByteArray m_origin;
    uint64_t m_nextSeq = 1;
    std::deque<PendingChange> m_changes;
    LogFile m_file;
};

// Shows pending changes in tables read from a local copy, for viewing: each
// row by its key (an insert whose key is there already replaces the row, a
// row not there is left), a suggestion text only when it is not there yet.
// Returns how many rows changed.
int applyForViewing(const std::vector<db::Table *> &tables, const std::vector<int> &keyColumns,
                    const std::vector<PendingChange> &changes);

} // namespace data
