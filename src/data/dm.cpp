#include "dm.h"

#include "changerecorder.h"
#include "fields.h"
#include "folderlock.h"
#include "integrity.h"
#include "newsnapshot.h"
#include "pgpending.h"
#include "pgstore.h"
#include "snapshot.h"
#include "store.h"

#include "platform/db/errors.h"
#include "platform/ui/dialogs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <limits>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSaveKey = QStringLiteral("HDD_Save_Base");
// the stored connection of a shared register (a libpq connection string or service name)
const QString kDatabaseKey = QStringLiteral("Database");

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A connection's options without a password written in them.
QString withoutPassword(QString conninfo)
{
    conninfo.remove(QRegularExpression(QStringLiteral("password\\s*=\\s*('([^'\\\\]|\\\\.)*'|\\S*)")));
    conninfo.remove(QRegularExpression(QStringLiteral(":[^:@/]*@")));
    return conninfo.simplified();
}

} // namespace

namespace data {

// The check of the loaded register on a thread of its own: it reads the
// tables only, and the change gate holds every change until it is over.
struct TDM::IntegrityCheck {
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    bool reported = false;
    QStringList found;
    std::function<void()> whenDone;
    std::thread thread;
};

// prepareCalc and bindHandlers look fields up by name and keep pointers to them, so the model has
// to be defined before either runs.
TDM::TDM(ui::Dialogs &dialogs, StoredValues &stored, const QString &executablePath)
    : m_dialogs(dialogs)
    , m_stored(stored)
    , m_exePath(executablePath)
{
    defineModel();
    prepareCalc();
    bindHandlers();
}

TDM::~TDM()
{
    if (m_integrity) {
        {
            const std::lock_guard lock(m_integrity->mutex);
            m_integrity->whenDone = nullptr; // nobody is there to hear of it
        }
        waitForIntegrityCheck();
    }
    m_recorder.reset();
    m_store.reset();
    m_lock.reset();
    // the cursor shares the parameter values' rows: it goes first
    m_paramMatchCursor.reset();
    // the data sources go before the tables: no table may still listen to one
    for (db::DataSet *ds : dataSetsInComponentOrder())
        ds->setMasterSource(nullptr);
}

std::vector<db::DataSet *> TDM::dataSetsInComponentOrder()
{
    return {&cliReactor,     &cliSystem,    &cliGroupNaimen, &cliDimention,         &cliParam,
            &cliSystemParam, &cliNaimen,    &cliDocument,    &cliFaultekParamValue, &cliAction,
            &cliExect,       &cliBriefCase, &cliPodpis,      &cliFilters,           &cliFaultek};
}

std::vector<db::DataSource *> TDM::dataSourcesInComponentOrder()
{
    return {&srcReactor,     &srcNaimen,    &srcDocument, &srcParam,  &srcDimention, &srcFaultekParamValue,
            &srcSystemParam, &srcBriefCase, &srcFilters,  &srcSystem, &srcExect,     &srcGroupNaimen,
            &srcPodpis,      &srcAction,    &srcFaultek};
}

void TDM::bindHandlers()
{
    auto bind = [this](void (TDM::*handler)(db::DataSet &)) {
        return [this, handler](db::DataSet &ds) { (this->*handler)(ds); };
    };
    struct TableHandlers {
        db::DataSet &ds;
        void (TDM::*afterPost)(db::DataSet &);
        void (TDM::*afterDelete)(db::DataSet &);
    };
    const TableHandlers references[] = {
        {cliReactor, &TDM::cliReactorAfterPost, &TDM::cliReactorAfterDelete},
        {cliSystem, &TDM::cliSystemAfterPost, &TDM::cliSystemAfterDelete},
        {cliGroupNaimen, &TDM::cliGroupNaimenAfterPost, &TDM::cliGroupNaimenAfterDelete},
        {cliDimention, &TDM::cliDimentionAfterPost, &TDM::cliDimentionAfterDelete},
        {cliParam, &TDM::cliParamAfterPost, &TDM::cliParamAfterDelete},
        {cliSystemParam, &TDM::cliSystemParamAfterPost, &TDM::cliSystemParamAfterDelete},
        {cliNaimen, &TDM::cliNaimenAfterPost, &TDM::cliNaimenAfterDelete},
        {cliDocument, &TDM::cliDocumentAfterPost, &TDM::cliDocumentAfterDelete},
    };
    for (const TableHandlers &r : references) {
        r.ds.afterInsert = bind(&TDM::GenIDAfterInsert);
        r.ds.afterPost = bind(r.afterPost);
        r.ds.afterDelete = bind(r.afterDelete);
    }
    prepareDeleteRules();
    for (const DeleteRule &rule : m_deleteRules)
        rule.table->beforeDelete = [this, &rule](db::DataSet &ds) { runDeleteRule(rule, ds); };
    cliSystemParam.onCalcFields = bind(&TDM::cliSystemParamCalcFields);

    cliFaultekParamValue.beforeInsert = bind(&TDM::cliFaultekParamValueBeforeInsert);
    cliFaultekParamValue.afterInsert = bind(&TDM::GenIDAfterInsert);
    cliFaultekParamValue.beforeEdit = bind(&TDM::cliFaultekParamValueBeforeInsert);
    cliFaultekParamValue.beforePost = bind(&TDM::cliFaultekParamValueBeforePost);
    cliFaultekParamValue.afterPost = bind(&TDM::cliFaultekParamValueAfterPost);
    cliFaultekParamValue.onNewRecord = bind(&TDM::cliFaultekParamValueNewRecord);
    cliFaultekParamValue.onCalcFields = bind(&TDM::cliFaultekParamValueCalcFields);

    cliFilters.afterInsert = bind(&TDM::GenIDAfterInsert);
    cliFilters.beforePost = bind(&TDM::cliFiltersBeforePost);
    cliFilters.afterPost = bind(&TDM::cliFiltersAfterPost);
    cliFilters.afterDelete = bind(&TDM::cliFiltersAfterDelete);
    cliFilters.onCalcFields = bind(&TDM::cliFiltersCalcFields);

    cliFaultek.afterInsert = bind(&TDM::cliFaultekAfterInsert);
    cliFaultek.beforeEdit = bind(&TDM::cliFaultekBeforeEdit);
    cliFaultek.afterPost = bind(&TDM::cliFaultekAfterPost);
    // not a rule: tells the journal that the post's record will be followed by the lists' new rows
    cliFaultek.beforePost = [this](db::DataSet &ds) {
        if (m_recorder)
            m_recorder->expectFollowUp(listsLackTextsOf(ds) ? tableIndex(cliFaultek) : -1);
    };
    cliFaultek.afterDelete = bind(&TDM::cliFaultekAfterPost);
    cliFaultek.onCalcFields = bind(&TDM::cliFaultekCalcFields);
    cliFaultek.onFilterRecord = [this](db::DataSet &ds, bool &accept) { cliFaultekViewFilterRecord(ds, accept); };
}

DataFolder findDataFolder(const QString &exeFolder, const QString &userFolder)
{
    const QString beside = exeFolder + QStringLiteral("/Data/");
    const auto cannotCreate = [](const QString &folder) {
        return DataModuleError(QStringLiteral("Невозможно создать директорию /Data ") + shownPath(folder));
    };
    if (QFileInfo(beside).isDir())
        return {beside, false, false};
    if (::mkdir(QFile::encodeName(beside).constData(), 0777) == 0)
        return {beside, false, true};
    // Only a folder closed for writing sends the register elsewhere; any other
    // failure is told as it is.
    if ((errno != EACCES && errno != EPERM && errno != EROFS) || userFolder.isEmpty())
        throw cannotCreate(beside);
    const QString user = userFolder.endsWith(QLatin1Char('/')) ? userFolder : userFolder + QLatin1Char('/');
    if (QFileInfo(user).isDir())
        return {user, true, false};
    if (!QDir().mkpath(user))
        throw cannotCreate(user);
    return {user, true, true};
}

void TDM::phaseDone(std::string name)
{
    const auto now = std::chrono::steady_clock::now();
    m_phases.push_back({std::move(name), std::chrono::duration<double, std::milli>(now - m_phaseStart).count()});
    m_phaseStart = now;
}

bool TDM::DataModuleCreate()
{
    m_phases.clear();
    m_phaseStart = std::chrono::steady_clock::now();
    const QFileInfo exe(m_exePath);
    const QString fileName = exe.fileName();
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    m_exeBaseName = dot < 0 ? QString() : fileName.left(dot);

    const QString database = m_database.isEmpty() ? m_stored.read(kDatabaseKey, QString()) : m_database;
    if (!database.trimmed().isEmpty()) {
        m_databaseUsed = withoutPassword(database.trimmed());
        return startFromDatabase(database.trimmed());
    }

    const DataFolder folder =
        findDataFolder(exe.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    m_dataDir = folder.path;
    if (folder.user && folder.created)
        m_dialogs.notice(QStringLiteral("Папка программы \"%1\" закрыта для записи, поэтому реестр отказов хранится "
                                        "в папке пользователя \"%2\".")
                             .arg(shownPath(exe.absolutePath()), shownPath(m_dataDir)));

    if (!lockDataFolder())
        return false;
    auto files = std::make_unique<data::FileStore>(m_dataDir);
    files->setJournalHook(m_journalHook);
    files->setRestartHook(m_saveHook);
    m_fileStore = files.get();
    m_store = std::move(files);
    phaseDone("folder and lock");

    if (m_stored.read(kSaveKey, QStringLiteral("No Register")) == QLatin1String("False"))
        m_dialogs.notice(
            QStringLiteral("Данные, сохраненные локально в прошлый раз могут быть устаревшими или испорченными!"));

    const QString path = snapshotPath();
    // The checksum reads the whole file on another thread while the tables
    // load; the digest it makes is the one the journal names, read once.
    QByteArray loadedDigest;
    std::future<data::ChecksumVerdict> checked =
        std::async(std::launch::async, [path, &loadedDigest] { return data::checkChecksum(path, loadedDigest); });
    int openErrno = 0;
    const QString why = loadSnapshotFrom(path, &openErrno);
    phaseDone("tables loaded");
    const data::ChecksumVerdict verdict = checked.get();
    phaseDone("checksum waited for");
    if (!why.isEmpty() || verdict == data::ChecksumVerdict::Differs) {
        const QString shown = QDir::toNativeSeparators(path);
        QString problem;
        if (!QFileInfo::exists(path))
            problem = QStringLiteral("Файл данных \"%1\" не найден.").arg(shown);
        else if (!why.isEmpty())
            problem = QStringLiteral("Невозможно считать локальную копию данных! Файл \"%1\": %2.").arg(shown, why);
        else
            problem = QStringLiteral("Файл данных \"%1\" повреждён: его содержимое не совпадает с контрольной суммой, "
                                     "записанной при сохранении. (Если файл заменён намеренно, удалите файл его "
                                     "контрольной суммы \"%2\".)")
                          .arg(shown, QDir::toNativeSeparators(data::checksumPath(path)));
        if (!recoverSnapshot(problem, verdict, why, openErrno))
            return false;
    } else {
        offerInterruptedSave();
    }

    // a backup restored in place has the digest of what it restored
    if (m_loadedDigest.isEmpty())
        m_loadedDigest = loadedDigest;
    if (!startStore())
        return false;
    phaseDone("journal and history");

    const std::vector<db::DataSet *> tables = dataSetsInComponentOrder();
    const std::string viewOnly = QStringLiteral("Реестр открыт только для просмотра: папка данных \"%1\" находится на "
                                                "диске, доступном только для чтения. Изменения невозможны.")
                                     .arg(shownPath(m_dataDir))
                                     .toStdString();
    for (db::DataSet *ds : tables) {
        ds->setReadOnly(m_readOnly);
        ds->setReadOnlyReason(m_readOnly ? viewOnly : std::string());
    }
    m_recorder->attach();
    startIntegrityCheck();
    computeTransientColumns();
    phaseDone("looked-up names");
    m_paramMatchCursor = std::make_unique<db::DataSet>("ParamMatchCursor");
    if (!m_integrityInBackground) {
        reportIntegrity();
        phaseDone("integrity check");
    }
    return true;
}

void TDM::setDatabase(const QString &conninfo, PasswordPrompt prompt)
{
    m_database = conninfo;
    m_databaseUsed = withoutPassword(conninfo.trimmed());
    m_passwordPrompt = std::move(prompt);
}

// Every table read from the database server; the program then works from
// memory, each post a transaction there, the others' changes applied as
// they come. The local folder is not taken: several copies share the server.
bool TDM::startFromDatabase(const QString &conninfo)
{
    auto pg = std::make_unique<data::PgStore>(conninfo.toStdString(), m_passwordPrompt);
    const std::vector<db::DataSet *> tables = dataSetsInComponentOrder();
    // the copy is named after the connection, so two registers keep two copies
    const QString copy = localCopyPath();
    pg->setLocalCopy(copy);
    pg->setPhaseTrace([this](const char *phase) { phaseDone(phase); });
    pg->setPendingFile(pendingPath());
    const QString why = pg->loadTables(tables);
    if (!why.isEmpty()) {
        // nothing of a half read register stays
        for (db::DataSet *ds : tables)
            ds->loadFromBytes(data::StateBuilder(ds->name()).bytes());
        const QString problem = QStringLiteral("Невозможно открыть реестр отказов в базе данных. ") + why;
        if (pg->unreachable() && QFileInfo(copy).isFile())
            return startFromLocalCopy(problem, copy);
        const size_t waiting = waitingChanges().size();
        if (waiting > 0)
            throw DataModuleError(
                problem
                + QStringLiteral("\n\nИзменений, сделанных без связи с сервером и ещё не "
                                 "отправленных: %1. Они хранятся на этом компьютере в файле \"%2\" и "
                                 "будут отправлены при следующем запуске, когда сервер будет доступен.")
                      .arg(waiting)
                      .arg(shownPath(pendingPath())));
        throw DataModuleError(problem);
    }
    m_pgStore = pg.get();
    m_store = std::move(pg);
    m_readOnly = !m_pgStore->mayWrite();
    m_recorder = std::make_unique<data::ChangeRecorder>(*m_store, tables);
    const std::string viewOnly =
        QStringLiteral("Реестр открыт только для просмотра: ваша роль в базе данных позволяет только читать его. "
                       "Изменения невозможны; за правом на изменения обратитесь к администратору базы данных.")
            .toStdString();
    for (db::DataSet *ds : tables) {
        ds->setReadOnly(m_readOnly);
        ds->setReadOnlyReason(m_readOnly ? viewOnly : std::string());
    }
    m_recorder->attach();
    startIntegrityCheck();
    computeTransientColumns();
    phaseDone("looked-up names");
    m_paramMatchCursor = std::make_unique<db::DataSet>("ParamMatchCursor");
    m_pgStore->follow(
        [this](const data::PgStore::RemoteChange &c) {
            return applyRemote(c.table, int(c.kind), c.row, c.values, c.assigned);
        },
        [this](uint8_t table, db::RowId row) {
            db::DataSet *ds = dataSetsInComponentOrder()[table];
            return ds->state() == db::DataSetState::Edit && ds->currentRow() == row;
        },
        [this](const QString &text) {
            if (m_status)
                m_status(text);
        });
    m_pgStore->setRefusalReport([this](const QString &text) { m_dialogs.error(text); });
    if (!m_pgStore->pendingProblem().isEmpty())
        m_dialogs.error(QStringLiteral("Изменения, сделанные без связи с сервером, не смогут быть сохранены на этом "
                                       "компьютере: ")
                        + m_pgStore->pendingProblem());
    // what an earlier run could not send goes now, in order; the rows it changed are read again
    if (m_pgStore->pendingCount() > 0) {
        m_pgStore->sendPending(std::numeric_limits<int>::max());
        m_pgStore->poll();
    }
    if (!m_integrityInBackground) {
        reportIntegrity();
        phaseDone("integrity check");
    }
    return true;
}

QString TDM::pendingPath() const
{
    QString path = localCopyPath();
    path.chop(4); // ".bin"
    return path + QStringLiteral(".pending");
}

size_t TDM::pendingChanges() const
{
    return m_pgStore ? m_pgStore->pendingCount() : 0;
}

// The changes earlier runs left waiting for the server, from every file of
// this register's connection.
std::vector<data::PendingChange> TDM::waitingChanges() const
{
    std::vector<data::PendingChange> all;
    for (const QString &name : data::PendingJournal::candidates(pendingPath())) {
        data::PendingJournal::Read r = data::PendingJournal::read(name);
        for (data::PendingChange &c : r.changes)
            all.push_back(std::move(c));
    }
    return all;
}

QString TDM::localCopyPath() const
{
    QString folder = m_localCopyFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/shared")
        : m_localCopyFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // named by the connection (a password it may hold stays out of the name)
    const QByteArray id =
        QCryptographicHash::hash(m_databaseUsed.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("register-") + QString::fromLatin1(id) + QStringLiteral(".bin");
}

// The server does not answer: the copy kept at the last close may be viewed.
bool TDM::startFromLocalCopy(const QString &problem, const QString &copy)
{
    const QString saved = QFileInfo(copy).lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    const std::vector<data::PendingChange> waiting = waitingChanges();
    QString question = problem
        + QStringLiteral("\n\nОткрыть последнюю локальную копию реестра от %1 только для просмотра? Изменения в ней "
                         "невозможны.")
              .arg(saved);
    if (!waiting.empty())
        question += QStringLiteral("\n\nИзменений, сделанных без связи с сервером и ещё не отправленных: %1. Они "
                                   "показаны в копии, хранятся на этом компьютере и будут отправлены при следующем "
                                   "запуске, когда сервер будет доступен.")
                        .arg(waiting.size());
    if (!m_dialogs.question(question, ui::Button::No))
        return false;
    const std::vector<db::DataSet *> tables = dataSetsInComponentOrder();
    QString why = data::FileStore::loadSnapshot(copy, tables);
    if (!why.isEmpty())
        throw DataModuleError(
            QStringLiteral("Невозможно считать локальную копию реестра \"%1\": %2.").arg(shownPath(copy), why));
    if (!waiting.empty()) {
        std::vector<db::Table *> raw;
        std::vector<int> keys;
        for (db::DataSet *ds : tables) {
            raw.push_back(ds->table().get());
            keys.push_back(ds->table() ? data::keyColumnOf(*ds->table()) : -1);
        }
        data::applyForViewing(raw, keys, waiting);
    }
    m_dataDir = QFileInfo(copy).absolutePath() + QLatin1Char('/');
    m_store = std::make_unique<data::FileStore>(m_dataDir);
    m_readOnly = true;
    m_recorder = std::make_unique<data::ChangeRecorder>(*m_store, tables);
    const std::string viewOnly = QStringLiteral("Реестр открыт только для просмотра: сервер базы данных недоступен, "
                                                "показана локальная копия от %1. Изменения невозможны.")
                                     .arg(saved)
                                     .toStdString();
    for (db::DataSet *ds : tables) {
        ds->setReadOnly(true);
        ds->setReadOnlyReason(viewOnly);
    }
    m_recorder->attach();
    startIntegrityCheck();
    computeTransientColumns();
    m_paramMatchCursor = std::make_unique<db::DataSet>("ParamMatchCursor");
    if (!m_integrityInBackground)
        reportIntegrity();
    return true;
}

int TDM::takeRemoteChanges()
{
    return m_pgStore ? m_pgStore->poll() : 0;
}

// Another workstation's change, stored as it is (its rules ran there) and
// not written back; the names computed from it follow.
db::RowId TDM::applyRemote(uint8_t index, int kind, db::RowId row, const std::vector<db::Value> &values,
                           const std::vector<bool> &assigned)
{
    // the start's check still reading the tables finishes first
    waitForIntegrityCheck();
    db::DataSet &ds = *dataSetsInComponentOrder()[index];
    const std::shared_ptr<db::Table> table = ds.table();
    data::ChangeRecorder::Quiet quiet(*m_recorder);
    std::exception_ptr ignored; // a view that fails is rebuilt when it is next read
    switch (data::ChangeKind(kind)) {
    case data::ChangeKind::Insert: row = table->insertRow(values, assigned, &ignored); break;
    case data::ChangeKind::Edit: table->updateRow(row, values, assigned, &ignored); break;
    case data::ChangeKind::Delete: table->deleteRow(row, &ignored); return row;
    }
    refreshTransientColumns(ds, {row});
    // the rows that show this one's name
    for (const data::Reference &r : data::references()) {
        if (ds.name() != r.target)
            continue;
        for (db::DataSet *dependent : {&cliFaultek, &cliFaultekParamValue, &cliSystemParam}) {
            if (dependent->name() != r.table || !dependent->table())
                continue;
            const int key = table->columnIndex(r.targetKey);
            const int column = dependent->table()->columnIndex(r.column);
            if (key < 0 || column < 0)
                continue;
            std::vector<db::RowId> rows;
            if (dependent->table()->findRows(column, db::Value(table->value(row, key)), false, rows) && !rows.empty())
                refreshTransientColumns(*dependent, rows);
        }
    }
    return row;
}

// After the snapshot: the changes posted since it was saved are applied again
// from the journal. One that cannot be leaves the choice of the snapshot alone.
bool TDM::startStore()
{
    const QByteArray sha =
        m_loadedPath == snapshotPath() && !m_loadedDigest.isEmpty() ? m_loadedDigest : data::fileChecksum(m_loadedPath);
    m_recorder = std::make_unique<data::ChangeRecorder>(*m_store, dataSetsInComponentOrder());
    m_recorder->prepare();
    if (m_readOnly)
        return replayForViewing(sha);
    const data::Store::Started started =
        m_store->start(sha, [this](const data::ChangeEntry &change, bool wantOld, std::string &oldCells) {
            return m_recorder->apply(change, wantOld, oldCells);
        });
    m_replayed = started.replayed;
    if (started.problem.isEmpty()) {
        promoteLoadedCopy();
        return true;
    }
    const QString journal = QDir::toNativeSeparators(m_fileStore->journalPath());
    if (!m_dialogs.question(started.problem
                                + QStringLiteral("\n\nНачать работу с данными файла \"%1\" без изменений из журнала? "
                                                 "Журнал \"%2\" будет сохранён под другим именем, не удалён.")
                                      .arg(QDir::toNativeSeparators(m_loadedPath), journal),
                            ui::Button::No))
        return false;
    // the tables hold part of the journal: they are filled from the snapshot again
    const QString why = loadSnapshotFrom(m_loadedPath);
    if (!why.isEmpty())
        throw DataModuleError(QStringLiteral("Невозможно считать локальную копию данных! Файл \"%1\": %2.")
                                  .arg(QDir::toNativeSeparators(m_loadedPath), why));
    m_replayed = 0;
    const QString afresh = m_store->startAfresh(sha);
    if (!afresh.isEmpty())
        throw DataModuleError(afresh);
    m_recorder->prepare();
    return true;
}

// A start from the complete new file an interrupted save left makes it the
// snapshot at once, with what the journal brought back: the next save begins
// by overwriting that file, and a journal following it would follow nothing
// after a kill there. (A backup is never overwritten: the journal may follow it.)
void TDM::promoteLoadedCopy()
{
    if (m_loadedPath != snapshotPath() + QStringLiteral(".new"))
        return;
    data::SaveResult result;
    try {
        result = m_store->saveTables(dataSetsInComponentOrder(), nullptr);
    } catch (const std::exception &e) {
        result = {false, QString::fromUtf8(e.what()), {}};
    }
    if (!result.saved)
        return; // the journal goes on following the new file; the close's save tells what fails
    m_loadedPath = snapshotPath();
    m_recorder->renumberAfterSave();
    if (!result.error.isEmpty())
        m_dialogs.error(result.error);
}

// Viewing only: the changes journaled after the snapshot are shown too, and
// nothing is written (the journal and the history stay as they are).
bool TDM::replayForViewing(const QByteArray &sha)
{
    const QString path = m_fileStore->journalPath();
    if (!QFileInfo::exists(path))
        return true;
    data::LogRead journal = data::readLogFile(path, data::LogKind::Journal);
    QString problem;
    if (!journal.error.isEmpty()) {
        problem = QStringLiteral("Журнал изменений \"%1\" не читается: %2.").arg(shownPath(path), journal.error);
    } else if (journal.header.snapshotSha != sha) {
        return true; // the journal of an earlier snapshot: its changes are in this one
    } else {
        // an action whose last record never came never returned
        if (!journal.damagedAt && !journal.records.empty() && journal.records.back().record.continued)
            journal.records.pop_back();
        for (const data::LogRead::Item &item : journal.records) {
            for (const data::ChangeEntry &change : item.record.changes) {
                std::string old;
                if (const QString why = m_recorder->apply(change, false, old); !why.isEmpty()) {
                    problem = QStringLiteral("Запись журнала изменений № %1 (смещение %2) не применяется: %3.")
                                  .arg(item.record.seq)
                                  .arg(item.offset)
                                  .arg(why);
                    break;
                }
            }
            if (!problem.isEmpty())
                break;
            ++m_replayed;
        }
    }
    if (problem.isEmpty())
        return true;
    if (!m_dialogs.question(
            problem
                + QStringLiteral("\n\nОткрыть для просмотра данные файла \"%1\" без изменений из журнала?")
                      .arg(shownPath(m_loadedPath)),
            ui::Button::No))
        return false;
    const QString why = loadSnapshotFrom(m_loadedPath);
    if (!why.isEmpty())
        throw DataModuleError(QStringLiteral("Невозможно считать локальную копию данных! Файл \"%1\": %2.")
                                  .arg(shownPath(m_loadedPath), why));
    m_replayed = 0;
    m_recorder->prepare();
    return true;
}

void TDM::setSaveStepHook(data::SaveStepHook hook)
{
    m_saveHook = std::move(hook);
    if (m_fileStore)
        m_fileStore->setRestartHook(m_saveHook);
}

void TDM::setJournalHook(data::SaveStepHook hook)
{
    m_journalHook = std::move(hook);
    if (m_fileStore)
        m_fileStore->setJournalHook(m_journalHook);
}

std::vector<std::vector<db::FieldDef>> TDM::storedColumns()
{
    std::vector<std::vector<db::FieldDef>> defs;
    for (db::DataSet *ds : dataSetsInComponentOrder())
        defs.push_back(ds->table() ? ds->table()->fieldDefs() : std::vector<db::FieldDef>());
    return defs;
}

std::vector<data::RowVersion> TDM::rowVersions(const db::DataSet &table, int64_t key)
{
    const int index = tableIndex(table);
    if (index < 0)
        return {};
    return data::rowVersions(historyOf(table, key), uint8_t(index), key, storedColumns());
}

// Whether the after-post rule will add one of the row's texts to its list
// (as AddDistinctValue finds them: among the list's visible rows).
bool TDM::listsLackTextsOf(db::DataSet &ds)
{
    const std::pair<FieldName, db::DataSet *> lists[] = {{fields::cliFaultek::Action, &cliAction},
                                                         {fields::cliFaultek::ExectNaimen, &cliExect},
                                                         {fields::cliFaultek::BriefCase, &cliBriefCase},
                                                         {fields::cliFaultek::Podpis, &cliPodpis}};
    for (const auto &[column, list] : lists) {
        const db::Field *f = ds.findField(column.name);
        if (!f || f->isNull())
            continue;
        const std::string text = f->asString();
        bool there = false;
        for (const auto &lf : list->fields()) {
            if (!lf->isTextField())
                continue;
            there = listShowsText(*list, *lf, text);
            break; // the first text column decides, as the rule stops there when it finds it
        }
        if (!there)
            return true;
    }
    return false;
}

int TDM::tableIndex(const db::DataSet &table)
{
    const std::vector<db::DataSet *> tables = dataSetsInComponentOrder();
    for (size_t i = 0; i < tables.size(); ++i)
        if (tables[i] == &table || (table.table() && tables[i]->table() == table.table()))
            return int(i);
    return -1;
}

std::vector<data::ChangeRecord> TDM::historyOf(const db::DataSet &table, int64_t key)
{
    const int index = tableIndex(table);
    if (index < 0 || !m_store)
        return {};
    return m_store->historyOf(uint8_t(index), key);
}

QStringList TDM::checkIntegrity(QStringList *leftBehind)
{
    return data::checkIntegrity(
        [this](std::string_view name) -> db::DataSet * {
            for (db::DataSet *ds : dataSetsInComponentOrder())
                if (ds->name() == name)
                    return ds;
            return nullptr;
        },
        leftBehind);
}

void TDM::startIntegrityCheck()
{
    auto check = std::make_shared<IntegrityCheck>();
    data::CheckedTables tables = data::checkedTables([this](std::string_view name) -> db::DataSet * {
        for (db::DataSet *ds : dataSetsInComponentOrder())
            if (ds->name() == name)
                return ds;
        return nullptr;
    });
    check->thread = std::thread([check, tables = std::move(tables)] {
        QStringList found;
        try {
            found = data::checkIntegrity(tables);
        } catch (const std::exception &e) {
            found << QString::fromUtf8(e.what()); // told as what the check met, not dropped
        }
        // the start's threads freed their buffers into arenas of their own:
        // given back to the system here, off the start's way
        ::malloc_trim(0);
        std::function<void()> done;
        {
            const std::lock_guard lock(check->mutex);
            check->found = std::move(found);
            check->done = true;
            done = check->whenDone;
        }
        check->over.notify_all();
        if (done)
            done();
    });
    m_integrity = check;
    if (m_recorder)
        m_recorder->beforeEachChange = [this] { waitForIntegrityCheck(); };
}

void TDM::waitForIntegrityCheck()
{
    if (!m_integrity)
        return;
    {
        std::unique_lock lock(m_integrity->mutex);
        m_integrity->over.wait(lock, [&] { return m_integrity->done; });
    }
    if (m_integrity->thread.joinable())
        m_integrity->thread.join();
}

void TDM::whenIntegrityChecked(std::function<void()> done)
{
    if (!m_integrity)
        return;
    {
        const std::lock_guard lock(m_integrity->mutex);
        if (!m_integrity->done) {
            m_integrity->whenDone = std::move(done);
            return;
        }
    }
    if (done)
        done();
}

void TDM::reportIntegrity()
{
    if (!m_integrity || m_integrity->reported)
        return;
    waitForIntegrityCheck();
    m_integrity->reported = true;
    const QStringList found = m_integrity->found;
    if (found.isEmpty())
        return;
    constexpr qsizetype kShown = 10;
    QString text =
        QStringLiteral("В загруженных данных нарушена целостность ссылок (нарушений: %1):\n").arg(found.size());
    text += found.mid(0, kShown).join(QLatin1Char('\n'));
    if (found.size() > kShown)
        text += QStringLiteral("\n… и ещё %1").arg(found.size() - kShown);
    text += QStringLiteral("\n\nДанные оставлены как есть; полный список даёт команда faultek-data check.");
    m_dialogs.warning(text);
}

bool TDM::lockDataFolder()
{
    const QString folder = shownPath(m_dataDir);
    const QString lockPath = m_dataDir + QStringLiteral("faultek.lock");
    FolderLock::Attempt attempt;
    m_lock = FolderLock::take(lockPath, attempt);
    switch (attempt.outcome) {
    case FolderLock::Outcome::Taken:
        if (!attempt.replaced.isEmpty())
            m_dialogs.notice(QStringLiteral("Файл блокировки \"%1\" %2 и не занят ни одной работающей копией программы "
                                            "(так бывает после сбоя питания); он заменён.")
                                 .arg(shownPath(lockPath), attempt.replaced));
        return true;
    case FolderLock::Outcome::Held:
        throw DataModuleError(
            (attempt.pid > 0
                 ? QStringLiteral("Реестр отказов в папке \"%1\" уже открыт другой копией программы "
                                  "(процесс %2 на компьютере \"%3\").")
                       .arg(folder)
                       .arg(attempt.pid)
                       .arg(attempt.host)
                 : QStringLiteral("Реестр отказов в папке \"%1\" уже открыт другой копией программы.").arg(folder))
            + QStringLiteral(" Закройте её и запустите программу снова."));
    case FolderLock::Outcome::OtherComputer:
        throw DataModuleError(
            QStringLiteral("Реестр отказов в папке \"%1\" уже открыт другой копией программы "
                           "(процесс %2 на компьютере \"%3\"). Закройте её и запустите программу снова. "
                           "Если та копия уже не работает, удалите файл \"%4\".")
                .arg(folder)
                .arg(attempt.pid)
                .arg(attempt.host, shownPath(lockPath)));
    case FolderLock::Outcome::NotAFile:
        throw DataModuleError(
            QStringLiteral("На месте файла блокировки \"%1\" находится не файл (папка с файлами или "
                           "ссылка), и программа не может занять папку данных. Программе он не нужен: "
                           "удалите \"%1\" и запустите программу снова.")
                .arg(shownPath(lockPath)));
    case FolderLock::Outcome::Failed: break;
    }
    if (attempt.errnum == EROFS) {
        // Nothing can be written there, so no other copy can change it either: it may be viewed.
        if (!m_dialogs.question(
                QStringLiteral("Папка данных \"%1\" находится на диске, доступном только для чтения: "
                               "изменения в реестре сохранить невозможно.\n\nОткрыть реестр только для просмотра?")
                    .arg(folder)))
            return false;
        m_readOnly = true;
        return true;
    }
    QString text =
        QStringLiteral("Невозможно занять папку данных \"%1\": %2.").arg(folder, data::systemErrorText(attempt.errnum));
    if (attempt.errnum == ENOSPC)
        text += QStringLiteral(" Освободите место на диске и запустите программу снова.");
    throw DataModuleError(text);
}

QString TDM::loadSnapshotFrom(const QString &path, int *openErrno)
{
    QString why = data::FileStore::loadSnapshot(path, dataSetsInComponentOrder(), openErrno,
                                                [this](const char *phase) { phaseDone(phase); });
    if (why.isEmpty())
        m_loadedPath = path;
    return why;
}

// A save stopped after its new file was complete but before it was put in
// place leaves the newer data in "<file>.new": the user chooses which to open.
void TDM::offerInterruptedSave()
{
    const QString path = snapshotPath();
    const QString fresh = path + QStringLiteral(".new");
    const QFileInfo newInfo(fresh), oldInfo(path);
    if (!newInfo.isFile() || newInfo.lastModified() <= oldInfo.lastModified())
        return;
    // Offered only with its own checksum: a save writes it before anything
    // else happens to the new file, so one without was cut short.
    if (data::checkChecksum(fresh) == data::ChecksumVerdict::Matches && loadSnapshotFrom(fresh).isEmpty()) {
        const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
        if (m_dialogs.question(
                QStringLiteral("Прошлое сохранение данных было прервано. Полностью записанный новый файл "
                               "\"%1\" от %2 новее файла \"%3\" от %4.\n\nОткрыть новый файл?")
                    .arg(newInfo.fileName(), newInfo.lastModified().toString(format), oldInfo.fileName(),
                         oldInfo.lastModified().toString(format))))
            return;
    }
    // a cut new file, or the user's No: the snapshot itself, which loaded before
    const QString why = loadSnapshotFrom(path);
    if (!why.isEmpty())
        throw DataModuleError(QStringLiteral("Невозможно считать локальную копию данных! Файл \"%1\": %2.")
                                  .arg(QDir::toNativeSeparators(path), why));
}

bool TDM::recoverSnapshot(const QString &problem, data::ChecksumVerdict verdict, const QString &why, int openErrno)
{
    const QString path = snapshotPath();
    // the copies passed over, each with why
    QStringList damaged;
    auto damagedNote = [&] {
        return damaged.isEmpty()
            ? QString()
            : QStringLiteral("\n\nПовреждены, поэтому не предлагаются: %1.").arg(damaged.join(QStringLiteral(", ")));
    };
    for (const data::SnapshotCopy &copy : data::recoveryCandidates(path)) {
        const QString name = QFileInfo(copy.path).fileName();
        const bool fresh = copy.path.endsWith(QStringLiteral(".new"));
        const data::ChecksumVerdict checked = data::checkChecksum(copy.path);
        if (checked == data::ChecksumVerdict::Differs) {
            damaged << QStringLiteral("\"%1\" (не совпадает с контрольной суммой)").arg(name);
            continue;
        }
        if (fresh && checked != data::ChecksumVerdict::Matches)
            continue; // cut short before its checksum was written
        if (const QString refused = loadSnapshotFrom(copy.path); !refused.isEmpty()) {
            damaged << QStringLiteral("\"%1\" (%2)").arg(name, refused);
            continue;
        }
        const QString offer = (fresh ? QStringLiteral("Открыть полностью записанный новый файл \"%1\" от %2?")
                                     : QStringLiteral("Открыть резервную копию \"%1\" от %2?"))
                                  .arg(name, copy.saved.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        if (m_dialogs.question(problem + damagedNote() + QStringLiteral("\n\n") + offer)) {
            if (!fresh && !m_readOnly && data::isCompressedCopy(copy.path))
                restoreInPlace(copy.path);
            return true;
        }
        break; // the newest copy that loads is offered; the user keeps the files as they are
    }
    if (verdict == data::ChecksumVerdict::Differs && why.isEmpty()) {
        // Damaged but readable: the user may still want it rather than nothing.
        if (m_dialogs.question(problem + damagedNote() + QStringLiteral("\n\nОткрыть этот файл как есть?"),
                               ui::Button::No))
            return loadSnapshotFrom(path).isEmpty();
        return false;
    }
    if (!QFileInfo::exists(path) || !QFileInfo(path).isFile()) {
        QString text = QStringLiteral("Невозможно открыть файл \"%1\": %2.").arg(shownPath(path), why);
        if (!QFileInfo::exists(path))
            text +=
                QStringLiteral(" Новый пустой реестр создаёт команда: faultek-data new \"%1\"").arg(shownPath(path));
        throw DataModuleError(text + damagedNote());
    }
    // A file that could not be opened is told with its cause; one that does not read, as the register says it
    m_dialogs.error((openErrno != 0 ? problem : QStringLiteral("Невозможно считать локальную копию данных!"))
                    + damagedNote());
    return false;
}

// A compressed backup the user chose becomes the snapshot again: written in
// place as a save writes it, checked against the backup, and loaded from there.
// Where it cannot be put in place the tables keep what they loaded from the
// backup, and the close's save tells why the snapshot cannot be written there.
void TDM::restoreInPlace(const QString &backup)
{
    const data::SaveResult restored = data::restoreCopy(backup, snapshotPath(), m_saveHook);
    if (!restored.saved)
        return;
    if (const QString why = loadSnapshotFrom(snapshotPath()); !why.isEmpty())
        throw DataModuleError(QStringLiteral("Невозможно считать локальную копию данных! Файл \"%1\": %2.")
                                  .arg(shownPath(snapshotPath()), why));
    m_loadedDigest = restored.sha256;
    if (!restored.error.isEmpty())
        m_dialogs.error(restored.error); // in place, but what came after did not go through
}

void TDM::linkParamValuesToFailures()
{
    cliFaultekParamValue.setMasterSource(&srcFaultek);
    cliFaultekParamValue.setIndexFieldNames(fields::cliFaultekParamValue::IFaultek.name);
    cliFaultekParamValue.setMasterFields(fields::cliFaultek::ID_Faultek.name);
}

bool TDM::saveSnapshot()
{
    // what the start's check found is told before the register closes
    reportIntegrity();
    if (m_readOnly || !m_store)
        return true; // viewed only (or never opened): nothing changed, and nothing is written
    const std::vector<db::DataSet *> tables = dataSetsInComponentOrder();
    // Pending edits go in first, so that a post refused by a rule leaves the
    // file untouched and the window open.
    for (db::DataSet *ds : tables) {
        if (!ds->isEditing())
            continue;
        try {
            ds->post();
        } catch (const db::Abort &) {
            return false;
        } catch (const std::exception &e) {
            m_dialogs.error(QString::fromUtf8(e.what()));
            return false;
        }
    }
    // changes that wait for the server stay in their file: the user hears that they go at the next start
    if (m_pgStore && m_pgStore->pendingCount() > 0) {
        m_pgStore->sendPending(std::numeric_limits<int>::max());
        if (const size_t waiting = m_pgStore->pendingCount(); waiting > 0)
            m_dialogs.notice(QStringLiteral("Изменений, ещё не отправленных на сервер базы данных (связи с ним нет): "
                                            "%1. Они не потеряются: они сохранены на этом компьютере в файле \"%2\" "
                                            "и будут отправлены при следующем запуске программы.")
                                 .arg(waiting)
                                 .arg(shownPath(m_pgStore->pendingPath())));
    }
    const db::DataSet *making = nullptr;
    data::SaveResult result;
    try {
        result = m_store->saveTables(tables, &making);
    } catch (const std::exception &e) {
        return failSave(QStringLiteral("Ошибка при сохранении данных на диск. ")
                        + QString::fromStdString(making ? making->name() : std::string()) + QStringLiteral("  ")
                        + QString::fromUtf8(e.what()));
    }
    if (!result.saved)
        return failSave(result.error);
    m_loadedPath = snapshotPath();
    m_recorder->renumberAfterSave();
    m_stored.write(kSaveKey, QStringLiteral("True"));
    if (!result.error.isEmpty())
        m_dialogs.error(result.error); // saved, but what came after did not go through
    return true;
}

// The flag is written before the question, so the next start warns whatever the answer, unless a
// later save succeeds. The result is the answer itself: Yes gives true and lets the program close
// with the changes lost.
bool TDM::failSave(const QString &message)
{
    m_dialogs.error(message);
    m_stored.write(kSaveKey, QStringLiteral("False"));
    return m_dialogs.question(QStringLiteral("Закрыть программу без сохранения изменений?"), ui::Button::No);
}

} // namespace data
