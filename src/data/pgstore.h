#pragma once

#include "newsnapshot.h"
#include "pgconnection.h"
#include "pgpending.h"
#include "store.h"

#include "platform/db/table.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace data {

// The register's rows in a shared PostgreSQL database. The start reads every
// table in one consistent picture; each action is one transaction that
// checks the version of every row it changes or deletes against the one it
// read, so a row another workstation changed meanwhile is never overwritten;
// new keys come from the server's sequences; the other workstations' changes
// arrive as notices and are applied to the tables row by row.
class PgStore : public Store {
public:
    // The password, when the server wants one that neither the options, the
    // password file nor the service file give, comes from prompt.
    PgStore(std::string conninfo, pg::Connection::PasswordPrompt prompt);
    ~PgStore() override;

    // Connects, checks the schema's version and the role's rights, and reads
    // every table. Nothing on the server changes.
    QString loadTables(const std::vector<db::DataSet *> &tables) override;
    // Everything is on the server already; the local copy (when one is
    // named) is written for a start that cannot reach the server.
    SaveResult saveTables(const std::vector<db::DataSet *> &tables, const db::DataSet **making) override;
    std::optional<int64_t> nextKey(uint8_t table) override;

    Started start(const QByteArray &snapshotSha, const Apply &apply) override;
    QString startAfresh(const QByteArray &snapshotSha) override;
    // One transaction. Throws StoreConflict when it does not go through (a
    // row changed elsewhere, a lost connection, a refusal of the server):
    // the rows of the action are then read again from the server.
    void commit(ChangeRecord &record) override;
    QString snapshotSaved(const QByteArray &snapshotSha) override;
    // Read from the server's history. Throws StoreError when it cannot be.
    std::vector<ChangeRecord> historyOf(uint8_t table, int64_t key) override;

    // The snapshot file kept of the register at each close, for viewing
    // when the server cannot be reached.
    void setLocalCopy(const QString &path) { m_localCopy = path; }
    // The last load failed because no server answered.
    bool unreachable() const { return m_unreachable; }

    // A table of more rows than this is read in parts at once (tests make
    // small tables take that road too).
    void setRowsPerPart(int64_t rows) { m_rowsPerPart = rows; }

    // Told of each step of the start as it ends (for the start's trace).
    void setPhaseTrace(std::function<void(const char *)> phase) { m_phase = std::move(phase); }

    // The key in the database and the version read of a row of a table
    // (component order); nullopt and 0 when none is known.
    std::optional<int64_t> keyRead(uint8_t table, db::RowId row);
    int64_t versionRead(uint8_t table, db::RowId row) const
    {
        return table < m_tables.size() ? m_tables[table].versionOf(row) : 0;
    }

    // Whether the user's database role may change the register.
    bool mayWrite() const { return m_mayWrite; }

    // ---- changes made while the server cannot be reached
    // Where they wait for it (set before loadTables; the load opens it, and
    // changes an earlier run left there are sent by sendPending). Without
    // one such a change is refused and stays in its window.
    void setPendingFile(const QString &path) { m_pendingPath = path; }
    // Why the file could not be used (empty when it is in use or none is set).
    const QString &pendingProblem() const { return m_pendingProblem; }
    // The file in use, and the one where changes the server refused are kept.
    QString pendingPath() const { return m_pending ? m_pending->path() : QString(); }
    QString rejectedPath() const { return m_pending ? m_pending->asidePath() : QString(); }
    size_t pendingCount() const { return m_pending ? m_pending->size() : 0; }
    // Sends what waits, in order, each change a transaction of its own, at
    // most this many now; a change the server refuses is told through the
    // report and kept in the aside file. Returns how many went (or were refused).
    int sendPending(int most);
    // Told of each waiting change the server refused (Russian, both versions).
    void setRefusalReport(std::function<void(const QString &text)> report) { m_refused = std::move(report); }
    // Tests end the program here: after the server committed a waiting
    // change, before this side knows of it.
    void setSentHook(std::function<void(uint64_t seq)> hook) { m_sentHook = std::move(hook); }
    // Whether the connection is lost now (a new one is being tried).
    bool disconnected() const { return m_lost; }

    // ---- the other workstations' changes
    struct RemoteChange {
        uint8_t table;
        ChangeKind kind;
        db::RowId row = db::kNoRow; // edit, delete: the row in the table
        std::vector<db::Value> values; // insert, edit: every column of the table
        std::vector<bool> assigned;
    };
    // Stores the change in the table without its rules (and without writing
    // it back); returns the row an insert made.
    using ApplyRemote = std::function<db::RowId(const RemoteChange &change)>;
    // Whether the row is being edited here now: it is then not overwritten.
    using RowEditing = std::function<bool(uint8_t table, db::RowId row)>;
    // Told when the connection is lost, comes back or the store has news
    // (Russian, for the status bar); empty: all is well.
    using Status = std::function<void(const QString &text)>;
    void follow(ApplyRemote apply, RowEditing editing, Status status);
    // Takes in what the server has sent and applies the others' changes (and
    // the rows to be read again); the socket's notifier calls it. Returns
    // how many rows of the tables changed.
    int poll();
    // Waits until the server has sent something, at most ms; tests use it.
    bool waitForNotice(int ms);
    // The rows that wait until their local edit ends, and those to be read again.
    size_t waitingRows() const { return m_waiting.size(); }

private:
    struct TableInfo {
        std::string name; // component order name ("cliFaultek")
        db::DataSet *ds = nullptr;
        bool ownKey = true;
        int keyColumn = -1; // in the table; -1: none (a suggestion list)
        std::vector<int> columns; // the table's column of each stored column of the database
        std::vector<int64_t> versions; // row in the table -> its version read (0: none known)
        int64_t versionOf(db::RowId row) const { return row < versions.size() ? versions[row] : 0; }
        void setVersion(db::RowId row, int64_t v)
        {
            if (row >= versions.size())
                versions.resize(size_t(row) + 1, 0);
            versions[row] = v;
        }
        // suggestion lists: database row number <-> row in the table
        std::unordered_map<int64_t, db::RowId> rowOf;
        std::unordered_map<db::RowId, int64_t> keyOf;
        // keys taken from the sequence while connected, for rows added without a connection
        std::deque<int64_t> reserved;
    };
    // How a transaction of one action ended.
    enum class Sent { Done, Refused, Lost };
    struct Outcome {
        Sent sent = Sent::Done;
        QString message; // refused: why, in Russian
    };
    Outcome send(const ChangeRecord &record, const PendingChange *pending, uint64_t seq);
    void enqueue(const ChangeRecord &record, uint64_t seq);
    bool touchedByPending(uint8_t table, int64_t key) const;
    void skipWhatTheServerHas();
    void fillReserves();
    void openPending();
    void resync();
    bool tryReconnect();
    QString lostText() const;
    // One table read at start: its store while the stretches fill it, then
    // the table made of it, and its records' keys and versions in the database.
    struct Loaded {
        std::unique_ptr<db::ColumnStore> cells;
        std::vector<std::unique_ptr<db::ColumnStore::Part>> parts;
        std::shared_ptr<db::Table> table;
        std::vector<int64_t> keys, versions;
    };
    // The connection was cut while reading.
    struct Cut : pg::Error {
        using pg::Error::Error;
    };
    std::vector<Loaded> readAllTables(const std::vector<std::string> &names);
    pg::Connection &connection();
    void fillTable(TableInfo &t, std::vector<db::Value> &&values, int64_t version, int64_t key);
    std::optional<db::RowId> rowOfKey(TableInfo &t, int64_t key);
    std::optional<int64_t> databaseKey(TableInfo &t, const ChangeEntry &change);
    // Reads one row from the server and makes the table hold it as the server
    // does; false when the row is being edited here (it waits).
    bool refresh(uint8_t index, int64_t key);
    QString describeRow(const TableInfo &t, const std::vector<db::Value> &values,
                        const std::vector<bool> &assigned) const;
    QString serverRowText(uint8_t table, int64_t key);
    // The action's rows into the server's history, in its transaction; keys:
    // each change's row in the database.
    void writeHistory(pg::Connection &db, const ChangeRecord &record, const std::vector<int64_t> &keys);
    void connectionLost(const std::string &why);
    void watchSocket();
    void tellStatus(const QString &text);

    QString m_user, m_host; // of this workstation, as its history names it
    std::string m_conninfo;
    pg::Connection::PasswordPrompt m_prompt;
    std::unique_ptr<pg::Connection> m_db;
    int m_backend = 0; // our own server process: its notices are our own changes
    bool m_mayWrite = false;
    bool m_unreachable = false;
    QString m_localCopy;
    int64_t m_rowsPerPart;
    std::function<void(const char *)> m_phase;
    std::vector<TableInfo> m_tables;
    std::set<std::pair<uint8_t, int64_t>> m_waiting; // rows to read from the server
    ApplyRemote m_apply;
    RowEditing m_editing;
    Status m_status;
    bool m_lost = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_retry;

    QString m_pendingPath;
    QString m_pendingProblem;
    std::unique_ptr<PendingJournal> m_pending;
    bool m_checkSent = true; // what the server has of the file is to be asked before the next send
    bool m_resyncDue = false; // versions to be compared once nothing waits
    int m_sentSinceLoss = 0;
    std::set<std::pair<uint8_t, int64_t>> m_refusedRows; // rows a refused change touched, in this pass
    std::function<void(const QString &)> m_refused;
    std::function<void(uint64_t)> m_sentHook;
    // a new connection made on a thread of its own, so that a server that
    // does not answer never holds the program up
    struct Attempt;
    std::shared_ptr<Attempt> m_attempt;
    std::chrono::steady_clock::time_point m_nextAttempt;
    int m_backoffMs = 0;
    bool m_busy = false; // waiting changes are being sent (a box may be open meanwhile)
};

} // namespace data
