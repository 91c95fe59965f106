#pragma once

#include "platform/db/dataset.h"
#include "platform/db/datasource.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "history.h"
#include "journal.h"
#include "snapshotfile.h"

namespace ui {
class Dialogs;
}

namespace data {

class ChangeRecorder;
class FileStore;
struct PendingChange;
class PgStore;
class Store;

// Named text values kept in the main window's stored settings; the main
// window's registry store implements it, tests keep the values in memory.
class StoredValues {
public:
    virtual ~StoredValues() = default;
    virtual QString read(const QString &name, const QString &defaultValue) = 0;
    virtual void write(const QString &name, const QString &value) = 0;
};

// An error that stops the creation of the data module; the start-up shows
// what() (UTF-8) in a box titled ">>>" and ends the program.
class DataModuleError : public std::runtime_error {
public:
    explicit DataModuleError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};

// Where the register lives: "Data" beside the executable when it is there
// or can be made there; the user's data folder when the executable's folder
// cannot be written (an installed program).
struct DataFolder {
    QString path; // with a trailing "/"
    bool user = false; // the user's data folder
    bool created = false; // made now: the first start there
};
// Throws DataModuleError when the folder that applies cannot be made.
DataFolder findDataFolder(const QString &exeFolder, const QString &userFolder);

class FolderLock;

// The data module: every table of the program, the rules run on insert, post
// and delete, the computed name columns, the record filter engine, and the
// local snapshot that all of it is loaded from and written back to.
class TDM {
public:
    // executablePath: the program's file; the data folder is "Data" beside it.
    TDM(ui::Dialogs &dialogs, StoredValues &stored, const QString &executablePath);
    ~TDM();
    TDM(const TDM &) = delete;
    TDM &operator=(const TDM &) = delete;

    // ---- the tables, in component order (the snapshot keeps this order)
    db::DataSet cliReactor {"cliReactor"};
    db::DataSet cliSystem {"cliSystem"};
    db::DataSet cliGroupNaimen {"cliGroupNaimen"};
    db::DataSet cliDimention {"cliDimention"};
    db::DataSet cliParam {"cliParam"};
    db::DataSet cliSystemParam {"cliSystemParam"};
    db::DataSet cliNaimen {"cliNaimen"};
    db::DataSet cliDocument {"cliDocument"};
    db::DataSet cliFaultekParamValue {"cliFaultekParamValue"};
    db::DataSet cliAction {"cliAction"};
    db::DataSet cliExect {"cliExect"};
    db::DataSet cliBriefCase {"cliBriefCase"};
    db::DataSet cliPodpis {"cliPodpis"};
    db::DataSet cliFilters {"cliFilters"};
    db::DataSet cliFaultek {"cliFaultek"};

    // ---- their data sources, in component order
    db::DataSource srcReactor {&cliReactor};
    db::DataSource srcNaimen {&cliNaimen};
    db::DataSource srcDocument {&cliDocument};
    db::DataSource srcParam {&cliParam};
    db::DataSource srcDimention {&cliDimention};
    db::DataSource srcFaultekParamValue {&cliFaultekParamValue};
    db::DataSource srcSystemParam {&cliSystemParam};
    db::DataSource srcBriefCase {&cliBriefCase};
    db::DataSource srcFilters {&cliFilters};
    db::DataSource srcSystem {&cliSystem};
    db::DataSource srcExect {&cliExect};
    db::DataSource srcGroupNaimen {&cliGroupNaimen};
    db::DataSource srcPodpis {&cliPodpis};
    db::DataSource srcAction {&cliAction};
    db::DataSource srcFaultek {&cliFaultek};

    std::vector<db::DataSet *> dataSetsInComponentOrder();
    std::vector<db::DataSource *> dataSourcesInComponentOrder();

    // The filter engine's second cursor over the parameter values; empty and
    // inactive until the first apply with parameter conditions.
    db::DataSet *paramMatchCursor() const { return m_paramMatchCursor.get(); }

    // ---- a shared register on a database server
    // Asks for the password of the user named; empty: none given.
    using PasswordPrompt = std::function<std::string(const std::string &user)>;
    // The start opens the register in the database given (a libpq connection
    // string or a service name) instead of the local snapshot; without one
    // the stored value "Database" may name it. Before DataModuleCreate.
    void setDatabase(const QString &conninfo, PasswordPrompt prompt);
    // Where the copy of a shared register kept at each close lives (for
    // viewing when the server cannot be reached); the user's data folder
    // unless set.
    void setLocalCopyFolder(const QString &folder) { m_localCopyFolder = folder; }
    QString localCopyPath() const;
    // The register lives on a database server.
    bool shared() const { return m_pgStore != nullptr; }
    // Told when the connection to the server is lost or comes back (Russian).
    void setStatusHandler(std::function<void(const QString &)> handler) { m_status = std::move(handler); }
    // Takes in the other workstations' changes now (the connection's socket
    // does it by itself when the message loop runs); how many rows changed.
    int takeRemoteChanges();
    PgStore *pgStore() const { return m_pgStore; }
    // Where this register's changes wait while the server cannot be reached
    // (beside the local copy, named after the connection, never its password).
    QString pendingPath() const;
    // How many changes wait for the server now.
    size_t pendingChanges() const;

    // ---- life
    // Prepares the data folder and loads every table from the snapshot.
    // Throws DataModuleError when the folder cannot be created or the snapshot
    // cannot be opened. Returns false when the program must end without
    // showing its main window (the snapshot could not be read; the user has
    // been told); true when the data module is ready.
    bool DataModuleCreate();
    // The main window's show handler: the parameter values become a detail of
    // the failure records.
    void linkParamValuesToFailures();
    // The main window's close: posts pending edits, then writes the snapshot
    // and "HDD_Save_Base". Returns whether the close may go on: true after a
    // good save, or when the user agreed to close without saving.
    bool saveSnapshot();
    // Tests stop or fail the save at any of its steps through this; the
    // program never sets it.
    void setSaveStepHook(data::SaveStepHook hook);
    // Tests fail the journal's write or sync at a post through this.
    void setJournalHook(data::SaveStepHook hook);

    // ---- the store of every change (journal and history)
    // Every version of a row of a table, oldest first: the stored actions
    // that changed it (or, for a failure, its parameter values).
    std::vector<data::ChangeRecord> historyOf(const db::DataSet &table, int64_t key);
    // The same as versions with the fields each changed (data/history.h).
    std::vector<data::RowVersion> rowVersions(const db::DataSet &table, int64_t key);
    // The stored columns of each table, in component order.
    std::vector<std::vector<db::FieldDef>> storedColumns();
    // The table's place in component order, -1 when it is none of the fifteen.
    int tableIndex(const db::DataSet &table);
    Store *store() const { return m_store.get(); }
    // How many actions the start brought back from the journal.
    int replayedActions() const { return m_replayed; }
    // What each step of the last start took, in the order they ran (for the benchmarks).
    struct StartPhase {
        std::string name;
        double ms;
    };
    const std::vector<StartPhase> &startPhases() const { return m_phases; }

    // The violations of the register's reference rules, one line each, and the
    // parameter values left by deleted failures when asked (data/integrity.h).
    QStringList checkIntegrity(QStringList *leftBehind = nullptr);

    // The start checks those rules on another thread once the tables hold
    // their data. By default the start waits for it and tells what it found;
    // a start told to check in the background returns before, the check
    // goes on, and every change to a table waits until it is done, so that
    // what it reports is the register as loaded.
    void setIntegrityInBackground(bool on) { m_integrityInBackground = on; }
    // Runs done (on the checking thread) once the check is over, at once when
    // it is over already; the program posts reportIntegrity to its event loop.
    void whenIntegrityChecked(std::function<void()> done);
    // Tells the user what the start's check found, once; waits for it when
    // it is still running. Nothing when there was no such check.
    void reportIntegrity();

    const QString &dataDir() const { return m_dataDir; } // with a trailing "/"
    // Opened for viewing only (its folder cannot be written): every change is
    // refused and the close writes nothing.
    bool readOnly() const { return m_readOnly; }
    const QString &exeBaseName() const { return m_exeBaseName; }
    QString snapshotPath() const { return m_dataDir + QStringLiteral("faultek.bin"); }

    // Stores the internal calculated columns that the saved state of a table
    // does not carry (the names of each failure), computed for every row.
    void computeTransientColumns();

    // ---- rules callers use directly
    // The next key of a table, in its key column.
    void GenerateNextKey(db::DataSet &ds);
    // Recomputes the calculated columns of the current row.
    void ReevaluateCurrentRow(db::DataSet &ds);

    // What happens to the rows that point to a deleted reference row.
    enum class Then {
        MoveToNull, // they point to the null record instead
        MoveToNullWithNames, // and so do the failures naming one of the group's names
        MoveToNullDeletingValues, // and those failures lose their parameter values
        Delete, // they are deleted with it
        DeleteCategoryValues, // each failure of the category loses its first value of the parameter
    };

    // ---- record filter engine
    void ApplyRecordFilter(const QString &recordExpression, const QString &paramExpression);
    void CancelRecordFilter();
    // Throws db::DataSetError "Не найдено поле <caption>".
    static db::Field &FieldByCaption(db::DataSet &ds, const QString &caption);
    db::DataType FieldTypeByCaption(const QString &caption);
    // At most 100 distinct display texts; nullopt when the dataset has no such field.
    std::optional<QStringList> DistinctFieldValues(db::DataSet &ds, const QString &fieldName);

private:
    // ---- the event handlers: bound to the datasets, run by them only
    // ---- posting rules
    void GenIDAfterInsert(db::DataSet &ds);
    void cliFaultekAfterInsert(db::DataSet &ds);
    void cliFaultekBeforeEdit(db::DataSet &ds);
    void cliFaultekParamValueBeforeInsert(db::DataSet &ds);
    void cliFaultekParamValueNewRecord(
        db::DataSet
            &ds); // NOLINT(readability-make-member-function-const): bound with the other handlers of one signature
    void cliFaultekAfterPost(db::DataSet &ds);
    void AddDistinctValue(db::DataSet &list, const std::string &text);
    void cliReactorAfterPost(db::DataSet &ds);
    void cliReactorAfterDelete(db::DataSet &ds);
    void cliSystemAfterPost(db::DataSet &ds);
    void cliSystemAfterDelete(db::DataSet &ds);
    void cliGroupNaimenAfterPost(db::DataSet &ds);
    void cliGroupNaimenAfterDelete(db::DataSet &ds);
    void cliDimentionAfterPost(db::DataSet &ds);
    void cliDimentionAfterDelete(db::DataSet &ds);
    void cliParamAfterPost(db::DataSet &ds);
    void cliParamAfterDelete(db::DataSet &ds);
    void cliSystemParamAfterPost(db::DataSet &ds);
    void cliSystemParamAfterDelete(db::DataSet &ds);
    void cliNaimenAfterPost(db::DataSet &ds);
    void cliNaimenAfterDelete(db::DataSet &ds);
    void cliDocumentAfterPost(db::DataSet &ds);
    void cliDocumentAfterDelete(db::DataSet &ds);
    void cliFaultekParamValueBeforePost(db::DataSet &ds);
    void cliFaultekParamValueAfterPost(db::DataSet &ds);
    void cliFiltersBeforePost(db::DataSet &ds);
    void cliFiltersAfterPost(db::DataSet &ds);
    void cliFiltersAfterDelete(db::DataSet &ds);
    void cliFiltersCalcFields(db::DataSet &ds);

    // ---- delete guards: one table of rules (deleteguards.cpp), one routine;
    // a guard cancels the delete by throwing db::Abort
    struct DeleteRule {
        struct Reference {
            db::DataSet *table;
            db::Field *column;
            QString question; // %1: the number of rows
            Then then;
        };
        db::DataSet *table = nullptr;
        db::Field *key = nullptr;
        db::Field *name = nullptr; // nullptr: the table has no null record
        std::vector<Reference> references;
    };
    // The other columns the guards read and write, found once.
    struct GuardColumns {
        db::Field *faultekId, *faultekSystem, *faultekNaimen;
        db::Field *valueFaultek, *valueParam;
        db::Field *naimenId, *naimenGroup;
        db::Field *systemParamSystem;
    };
    void prepareDeleteRules();
    void runDeleteRule(const DeleteRule &rule, db::DataSet &ds);
    bool IsNullRecord(db::DataSet &ds, db::Field &nameField, db::Field &keyField);
    int CountReferences(db::DataSet &ds, db::Field &column, int64_t key);
    void ReplaceReferences(db::DataSet &ds, db::Field &column, int64_t oldKey, int64_t newKey);
    void DeleteReferences(db::DataSet &ds, db::Field &column, int64_t key);
    void ReplaceReferencesDeletingDetails(db::DataSet &master, db::Field &column, int64_t key, db::Field &detailColumn,
                                          db::Field &masterKey, db::DataSet &detail, int64_t newKey);
    void ReplaceGroupNames(int64_t group);
    void DeleteCategoryValues(int64_t system, int64_t param);
    // The greatest failure key the parameter values point at, over the whole
    // table: deleting a failure leaves its values, so a new failure's key must
    // pass it. Kept between inserts while the table changes only by this
    // module's posts of values; any other change makes the next insert count again.
    int64_t greatestValueFailure();
    struct ValueFailures {
        std::weak_ptr<db::Table> table;
        uint64_t changes = 0;
        int64_t greatest = 0;
        // the value being posted: the failure it points at, and before, when edited
        int64_t postedTo = 0;
        std::optional<int64_t> postedFrom;
    } m_valueFailures;
    std::vector<DeleteRule> m_deleteRules;
    GuardColumns m_guardColumns {};

    // ---- calculated columns
    void cliFaultekCalcFields(db::DataSet &ds);
    void cliFaultekParamValueCalcFields(db::DataSet &ds);
    void cliSystemParamCalcFields(db::DataSet &ds);

    // ---- record filter engine
    void cliFaultekViewFilterRecord(db::DataSet &ds, bool &accept);

    void defineModel();
    void bindHandlers();
    // False when the start must end (the user declined to view a register that cannot be written).
    bool lockDataFolder();
    void startIntegrityCheck();
    void waitForIntegrityCheck();
    bool m_integrityInBackground = false;
    struct IntegrityCheck;
    std::shared_ptr<IntegrityCheck> m_integrity;
    // Fills every table from a snapshot file; an empty text, else why it cannot.
    // *openErrno (when given) gets why the file could not be opened, 0 for anything else.
    QString loadSnapshotFrom(const QString &path, int *openErrno = nullptr);
    void restoreInPlace(const QString &backup);
    // The snapshot is missing, damaged or refused: offers the best copy that loads.
    void offerInterruptedSave();
    bool recoverSnapshot(const QString &problem, data::ChecksumVerdict verdict, const QString &why, int openErrno);
    void refreshTransientColumns(db::DataSet &ds, const std::vector<db::RowId> &rows);
    bool failSave(const QString &message);

    // A name column computed from a key: target gets ref's refName at the row
    // whose refKey holds the key, as ref's own search finds it. The columns
    // are found once: the calculation runs for every row a grid, a filter or
    // a walk reads.
    struct NameCalc {
        db::Field *target;
        db::Field *key;
        db::DataSet *ref;
        const char *refKey;
        db::Field *refKeyField;
        db::Field *refName;
        // The names found by key (nullopt: no row has it), kept while ref's
        // table is unchanged and shows all its rows; for a stored result
        // column only (a look-up result follows another table).
        struct Memo {
            std::weak_ptr<db::Table> table;
            const db::Table *raw = nullptr;
            uint64_t changes = 0;
            struct Name {
                std::string utf8;
                std::string cp1251; // the same in the stored code page, to compare with what a row holds
                bool inCp1251;
            };
            std::unordered_map<int64_t, std::optional<Name>> names;
        } memo;
    };
    enum class NameResult { Skipped, Found, Missing };
    // Computes one name of the row being calculated. Browsing, a result equal
    // to what the row holds is not assigned again.
    NameResult computeName(NameCalc &n, bool browsing);
    // The row of ref that its own search by the key would find.
    std::optional<db::RowId> findName(const NameCalc &n, db::Table &table, int64_t key, bool &exact);
    struct FaultekCalc {
        db::Field *recN;
        std::vector<NameCalc> names;
    } m_faultekCalc {};
    struct ParamValueCalc {
        db::Field *recN;
        NameCalc param, dimention;
    } m_paramValueCalc {};
    std::vector<db::RowId> m_found; // scratch of findName
    // The fields the record filter and the filter list's calculation read for
    // every row, found once.
    struct RowRuleFields {
        db::Field *failureId; // cliFaultek.ID_Faultek
        db::Field *filterColumnName, *filterFieldName; // cliFilters.ColumnName, .FieldName
    } m_rowRuleFields {};
    void prepareCalc();
    ui::Dialogs &m_dialogs;
    StoredValues &m_stored;
    QString m_exePath;
    QString m_dataDir;
    QString m_exeBaseName;
    std::unique_ptr<db::DataSet> m_paramMatchCursor;
    std::unique_ptr<FolderLock> m_lock;
    bool m_readOnly = false;
    data::SaveStepHook m_saveHook;
    data::SaveStepHook m_journalHook;
    // the store of changes, and what feeds it from the tables
    bool startStore();
    bool replayForViewing(const QByteArray &sha);
    bool listsLackTextsOf(db::DataSet &ds);
    // Whether a visible row of list holds text in field, as a scan of its rows finds it.
    static bool listShowsText(db::DataSet &list, const db::Field &field, const std::string &text);
    void promoteLoadedCopy();
    bool startFromDatabase(const QString &conninfo);
    bool startFromLocalCopy(const QString &problem, const QString &copy);
    std::vector<data::PendingChange> waitingChanges() const;
    db::RowId applyRemote(uint8_t index, int kind, db::RowId row, const std::vector<db::Value> &values,
                          const std::vector<bool> &assigned);
    std::unique_ptr<Store> m_store;
    FileStore *m_fileStore = nullptr;
    PgStore *m_pgStore = nullptr;
    QString m_database;
    QString m_localCopyFolder;
    QString m_databaseUsed; // the connection, without a password
    PasswordPrompt m_passwordPrompt;
    std::function<void(const QString &)> m_status;
    std::unique_ptr<ChangeRecorder> m_recorder;
    QString m_loadedPath; // the snapshot file the tables were last filled from
    QByteArray m_loadedDigest; // of the snapshot file, made while it loads
    int m_replayed = 0;
    std::vector<StartPhase> m_phases;
    void phaseDone(std::string name);
    std::chrono::steady_clock::time_point m_phaseStart;
};

} // namespace data
