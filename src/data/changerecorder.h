#pragma once

#include "journal.h"

#include "platform/db/dataset.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace data {

class Store;

// The column of a detail table naming the row it belongs to (a parameter
// value's failure); empty for other tables.
std::string ownerColumnOf(std::string_view table);

// The key column of a table as new keys are found (the first integer column
// whose name holds "ID_"); -1 when it has none.
int keyColumnOf(const db::Table &table);
// Applies one journaled change to a table directly, as its post stored it:
// an empty text when done, else why it cannot be. With wantOld, oldCells gets
// the row's cells before the change.
QString applyChange(db::Table &table, int keyColumn, const ChangeEntry &change, bool wantOld, std::string &oldCells);

// Turns every change the tables store into the store's records: one record
// for each action of the user, written before the action's own row is stored,
// so that a refused write leaves that row unchanged (still being edited).
// Rows changed on the way to it (a delete guard moving references) wait for
// it and go in the same record; rows an after-post rule adds (suggestion
// lists) follow in a record of their own.
class ChangeRecorder {
public:
    ChangeRecorder(Store &store, const std::vector<db::DataSet *> &tables);
    ~ChangeRecorder();
    ChangeRecorder(const ChangeRecorder &) = delete;
    ChangeRecorder &operator=(const ChangeRecorder &) = delete;

    // Finds each table's key column (after the tables are loaded).
    void prepare();
    // Starts hearing of the tables' changes (after the start has loaded them).
    void attach();
    void detach();

    // While held, changes wait; the first change made once nothing holds
    // them takes them along. Released by a failure (or, for after-post
    // rules, in any case), what waits is written at once.
    class Hold {
    public:
        enum class Until { NextChange, Release };
        Hold(ChangeRecorder *recorder, Until until);
        ~Hold() noexcept(false);
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        ChangeRecorder *m_recorder;
        Until m_until;
        int m_exceptions;
    };

    // While one lives, changes stored in the tables are not the user's (they
    // come from the store) and are not written back.
    class Quiet {
    public:
        explicit Quiet(ChangeRecorder &recorder)
            : m_recorder(recorder)
        {
            ++m_recorder.m_quiet;
        }
        ~Quiet() { --m_recorder.m_quiet; }
        Quiet(const Quiet &) = delete;
        Quiet &operator=(const Quiet &) = delete;

    private:
        ChangeRecorder &m_recorder;
    };

    // The next change stored in the table (index in component order) is an
    // action whose after-post rules will add rows: its record says that its
    // action goes on, and the rows added close it. Unset by the hold that
    // follows the rules.
    void expectFollowUp(int tableIndex) { m_followUpTable = tableIndex; }

    // The snapshot was saved and the journal follows it now: rows are named
    // as a start loading that snapshot numbers them (its live rows in the
    // order of their current versions, then the rows inserted since).
    void renumberAfterSave();

    // The cells of the row of table as the journal keeps them.
    static std::string rowCells(const db::Table &table, db::RowId row);
    int keyColumn(int tableIndex) const { return m_tables[size_t(tableIndex)].key; }

    // The change goes to the tables as it would be posted: applied directly.
    // Empty text when done, else why it cannot be.
    QString apply(const ChangeEntry &change, bool wantOld, std::string &oldCells);

    // Runs before any change is stored in an attached table (the data
    // module waits there for what still reads the tables).
    std::function<void()> beforeEachChange;

private:
    struct Gate : db::TableChangeGate {
        ChangeRecorder *recorder = nullptr;
        uint8_t index = 0;
        void beforeChange(const db::Table &table, db::TableChange change, db::RowId row,
                          const std::vector<db::Value> *values, const std::vector<bool> *assigned) override;
    };
    struct TableInfo {
        db::DataSet *ds;
        int key = -1; // the key column, -1 when none
        int owner = -1; // the column naming the owner's key (a value's failure)
        uint8_t ownerTable = 0;
        // since a save: row id -> the id a start from that snapshot gives it
        bool renumbered = false;
        std::vector<uint32_t> rank;
        uint32_t base = 0; // row slots at the save
        uint32_t aliveAtSave = 0;
        const db::Table *numberedTable = nullptr; // the table and its change count when numbered
        uint64_t numberedAt = 0;
        uint32_t journalRow(db::RowId row) const
        {
            if (!renumbered)
                return row;
            return row < base ? rank[row] : aliveAtSave + (row - base);
        }
    };
    void onChange(uint8_t index, const db::Table &table, db::TableChange change, db::RowId row,
                  const std::vector<db::Value> *values, const std::vector<bool> *assigned);
    void flush();

    Store &m_store;
    std::vector<TableInfo> m_tables;
    std::vector<Gate> m_gates;
    std::vector<ChangeEntry> m_pending;
    int m_holds = 0;
    int m_quiet = 0;
    int m_followUpTable = -1;
    bool m_openRecord = false; // the last record written said its action goes on
    bool m_attached = false;
};

} // namespace data
