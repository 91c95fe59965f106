#include "dm.h"

#include "changerecorder.h"
#include "folderlock.h"
#include "integrity.h"
#include "snapshot.h"
#include "store.h"

#include "platform/db/errors.h"
#include "platform/ui/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSaveKey = QStringLiteral("HDD_Save_Base");

QString shownPath(const QString &path) { return QDir::toNativeSeparators(path); }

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
    return {&cliReactor, &cliSystem, &cliGroupNaimen, &cliDimention, &cliParam,
            &cliSystemParam, &cliNaimen, &cliDocument, &cliFaultekParamValue, &cliAction,
            &cliExect, &cliBriefCase, &cliPodpis, &cliFilters, &cliFaultek};
}

std::vector<db::DataSource *> TDM::dataSourcesInComponentOrder()
{
    return {&srcReactor, &srcNaimen, &srcDocument, &srcParam, &srcDimention,
            &srcFaultekParamValue, &srcSystemParam, &srcBriefCase, &srcFilters, &srcSystem,
            &srcExect, &srcGroupNaimen, &srcPodpis, &srcAction, &srcFaultek};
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

    const DataFolder folder =
        findDataFolder(exe.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    m_dataDir = folder.path;
    if (folder.user && folder.created)
        m_dialogs.notice(QStringLiteral("Папка программы \"%1\" закрыта для записи, поэтому реестр отказов хранится "
                                        "в папке пользователя \"%2\".")
                             .arg(shownPath(exe.absolutePath()), shownPath(m_dataDir)));

    if (!lockDataFolder())
        return false;
    phaseDone("folder and lock");

    if (m_stored.read(kSaveKey, QStringLiteral("No Register")) == QLatin1String("False"))
        m_dialogs.notice(QStringLiteral("Данные, сохраненные локально в прошлый раз могут быть устаревшими или испорченными!"));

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

// After the snapshot: the changes posted since it was saved are applied again
// from the journal. One that cannot be leaves the choice of the snapshot alone.
bool TDM::startStore()
{
    const QByteArray sha = m_loadedPath == snapshotPath() && !m_loadedDigest.isEmpty()
        ? m_loadedDigest
        : data::fileChecksum(m_loadedPath);
    auto files = std::make_unique<data::FileStore>(m_dataDir);
    files->setJournalHook(m_journalHook);
    files->setRestartHook(m_saveHook);
    m_fileStore = files.get();
    m_store = std::move(files);
    m_recorder = std::make_unique<data::ChangeRecorder>(*m_store, dataSetsInComponentOrder());
    m_recorder->prepare();
    if (m_readOnly)
        return replayForViewing(sha);
    const data::Store::Started started = m_store->start(
        sha, [this](const data::ChangeEntry &change, bool wantOld, std::string &oldCells) {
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
    const std::vector<db::DataSet *> tables = dataSetsInComponentOrder();
    data::SaveResult result;
    try {
        result = data::saveSnapshotFile(snapshotPath(), int(tables.size()),
                                        [&](int k) { return tables[size_t(k)]->saveToBytes(); }, m_saveHook);
    } catch (const std::exception &e) {
        result = {false, QString::fromUtf8(e.what()), {}};
    }
    if (!result.saved)
        return; // the journal goes on following the new file; the close's save tells what fails
    m_loadedPath = snapshotPath();
    const QString journal = m_store->snapshotSaved(result.sha256);
    m_recorder->renumberAfterSave();
    if (!journal.isEmpty() || !result.error.isEmpty())
        m_dialogs.error(result.error.isEmpty() ? journal : result.error + QStringLiteral("; ") + journal);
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
    if (!m_dialogs.question(problem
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
    const std::pair<const char *, db::DataSet *> lists[] = {
        {"Action", &cliAction}, {"ExectNaimen", &cliExect}, {"BriefCase", &cliBriefCase}, {"Podpis", &cliPodpis}};
    std::vector<db::RowId> found;
    for (const auto &[column, list] : lists) {
        const db::Field *f = ds.findField(column);
        if (!f || f->isNull())
            continue;
        const db::Value text = db::Value::fromText(f->asString());
        const std::shared_ptr<db::Table> table = list->table();
        bool there = false;
        for (const auto &lf : list->fields()) {
            if (!lf->isTextField())
                continue;
            const int c = table ? table->columnIndex(lf->fieldName()) : -1;
            found.clear();
            if (c >= 0 && table->findRows(c, text, false, found)) {
                for (db::RowId row : found)
                    there = there || list->positionOf(row) >= 0;
            } else {
                for (int pos = 0, n = list->recordCount(); pos < n && !there; ++pos) {
                    const db::Value &v = list->valueAt(pos, *lf);
                    there = !v.isNull() && v.toText() == f->asString();
                }
            }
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
    return data::checkIntegrity([this](std::string_view name) -> db::DataSet * {
        for (db::DataSet *ds : dataSetsInComponentOrder())
            if (ds->name() == name)
                return ds;
        return nullptr;
    }, leftBehind);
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
    QString text = QStringLiteral("В загруженных данных нарушена целостность ссылок (нарушений: %1):\n").arg(found.size());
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
            (attempt.pid > 0 ? QStringLiteral("Реестр отказов в папке \"%1\" уже открыт другой копией программы "
                                              "(процесс %2 на компьютере \"%3\").")
                                   .arg(folder)
                                   .arg(attempt.pid)
                                   .arg(attempt.host)
                             : QStringLiteral("Реестр отказов в папке \"%1\" уже открыт другой копией программы.").arg(folder))
            + QStringLiteral(" Закройте её и запустите программу снова."));
    case FolderLock::Outcome::OtherComputer:
        throw DataModuleError(QStringLiteral("Реестр отказов в папке \"%1\" уже открыт другой копией программы "
                                             "(процесс %2 на компьютере \"%3\"). Закройте её и запустите программу снова. "
                                             "Если та копия уже не работает, удалите файл \"%4\".")
                                  .arg(folder)
                                  .arg(attempt.pid)
                                  .arg(attempt.host, shownPath(lockPath)));
    case FolderLock::Outcome::NotAFile:
        throw DataModuleError(QStringLiteral("На месте файла блокировки \"%1\" находится не файл (папка с файлами или "
                                             "ссылка), и программа не может занять папку данных. Программе он не нужен: "
                                             "удалите \"%1\" и запустите программу снова.")
                                  .arg(shownPath(lockPath)));
    case FolderLock::Outcome::Failed:
        break;
    }
    if (attempt.errnum == EROFS) {
        // Nothing can be written there, so no other copy can change it either: it may be viewed.
        if (!m_dialogs.question(QStringLiteral("Папка данных \"%1\" находится на диске, доступном только для чтения: "
                                               "изменения в реестре сохранить невозможно.\n\nОткрыть реестр только для просмотра?")
                                    .arg(folder)))
            return false;
        m_readOnly = true;
        return true;
    }
    QString text = QStringLiteral("Невозможно занять папку данных \"%1\": %2.").arg(folder, data::systemErrorText(attempt.errnum));
    if (attempt.errnum == ENOSPC)
        text += QStringLiteral(" Освободите место на диске и запустите программу снова.");
    throw DataModuleError(text);
}

QString TDM::loadSnapshotFrom(const QString &path, int *openErrno)
{
    QFile file;
    QString refused = data::openSnapshot(file, path, openErrno);
    if (!refused.isEmpty())
        return refused;
    const std::vector<db::DataSet *> tables = dataSetsInComponentOrder();
    // The states are found from the blocks' lengths, then read and made into
    // tables on a few threads, the largest first; the datasets take them in
    // component order. A bad block stops the load after the tables before it,
    // as reading the blocks one by one would.
    std::vector<data::StatePlace> places;
    bool blocksWhole = true;
    try {
        data::findCumulativeStates(file, int(tables.size()), places);
    } catch (const data::SnapshotReadError &) {
        blocksWhole = false;
    }
    phaseDone("blocks found");
    struct Made {
        std::shared_ptr<db::Table> table;
        std::exception_ptr error;
    };
    std::vector<Made> made(places.size());
    std::vector<size_t> order(places.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return places[a].size > places[b].size; });
    const int fd = file.handle();
    std::atomic<size_t> next = 0;
    auto work = [&] {
        for (size_t i = next++; i < order.size(); i = next++) {
            const size_t k = order[i];
            try {
                const data::StatePlace &place = places[k];
                std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(std::max<size_t>(place.size, 1));
                size_t got = 0;
                while (got < place.size) {
                    const ssize_t n = ::pread(fd, bytes.get() + got, place.size - got, place.offset + off_t(got));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        throw data::SnapshotReadError();
                    got += size_t(n);
                }
                made[k].table = db::DataSet::tableFromBytes(std::string_view(bytes.get(), place.size));
            } catch (...) {
                made[k].error = std::current_exception();
            }
        }
    };
    {
        const size_t workers = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 4);
        std::vector<std::thread> threads;
        for (size_t i = 1; i < std::min(workers, order.size()); ++i)
            threads.emplace_back(work);
        work();
        for (std::thread &t : threads)
            t.join();
    }
    phaseDone("tables made");
    try {
        for (size_t k = 0; k < made.size(); ++k) {
            if (made[k].error)
                std::rethrow_exception(made[k].error);
            tables[k]->loadTable(std::move(made[k].table));
        }
        if (!blocksWhole)
            throw data::SnapshotReadError();
    } catch (const data::SnapshotReadError &) {
        return QStringLiteral("файл обрывается или его блоки не согласованы");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    phaseDone("tables opened");
    m_loadedPath = path;
    return {};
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
        if (m_dialogs.question(QStringLiteral("Прошлое сохранение данных было прервано. Полностью записанный новый файл "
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
        return damaged.isEmpty() ? QString()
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
        if (m_dialogs.question(problem + damagedNote() + QStringLiteral("\n\n") + offer))
            return true;
        break; // the newest copy that loads is offered; the user keeps the files as they are
    }
    if (verdict == data::ChecksumVerdict::Differs && why.isEmpty()) {
        // Damaged but readable: the user may still want it rather than nothing.
        if (m_dialogs.question(problem + damagedNote() + QStringLiteral("\n\nОткрыть этот файл как есть?"), ui::Button::No))
            return loadSnapshotFrom(path).isEmpty();
        return false;
    }
    if (!QFileInfo::exists(path) || !QFileInfo(path).isFile()) {
        QString text = QStringLiteral("Невозможно открыть файл \"%1\": %2.").arg(shownPath(path), why);
        if (!QFileInfo::exists(path))
            text += QStringLiteral(" Новый пустой реестр создаёт команда: faultek-data new \"%1\"").arg(shownPath(path));
        throw DataModuleError(text + damagedNote());
    }
    // A file that could not be opened is told with its cause; one that does not read, as the register says it
    m_dialogs.error((openErrno != 0 ? problem : QStringLiteral("Невозможно считать локальную копию данных!")) + damagedNote());
    return false;
}

void TDM::linkParamValuesToFailures()
{
    cliFaultekParamValue.setMasterSource(&srcFaultek);
    cliFaultekParamValue.setIndexFieldNames("IFaultek");
    cliFaultekParamValue.setMasterFields("ID_Faultek");
}

bool TDM::saveSnapshot()
{
    // what the start's check found is told before the register closes
    reportIntegrity();
    if (m_readOnly)
        return true; // viewed only: nothing changed, and nothing can be written there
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
    // Each table's state is made while the blocks before it are written; the
    // tables are not touched from here until the save returns.
    const db::DataSet *making = nullptr;
    data::SaveResult result;
    try {
        result = data::saveSnapshotFile(snapshotPath(), int(tables.size()), [&](int k) {
            making = tables[size_t(k)];
            return tables[size_t(k)]->saveToBytes();
        }, m_saveHook);
    } catch (const std::exception &e) {
        return failSave(QStringLiteral("Ошибка при сохранении данных на диск. ")
                        + QString::fromStdString(making ? making->name() : std::string()) + QStringLiteral("  ")
                        + QString::fromUtf8(e.what()));
    }
    if (!result.saved)
        return failSave(result.error);
    m_loadedPath = snapshotPath();
    if (m_store) {
        // the snapshot holds every change: the journal begins anew after it
        const QString journal = m_store->snapshotSaved(result.sha256);
        m_recorder->renumberAfterSave();
        if (!journal.isEmpty() && result.error.isEmpty())
            result.error = QStringLiteral("Данные сохранены в файл \"%1\", но: ").arg(QDir::toNativeSeparators(snapshotPath()))
                + journal;
        else if (!journal.isEmpty())
            result.error += QStringLiteral("; ") + journal;
    }
    m_stored.write(kSaveKey, QStringLiteral("True"));
    if (!result.error.isEmpty())
        m_dialogs.error(result.error); // saved, but what came after did not go through
    return true;
}

bool TDM::failSave(const QString &message)
{
    m_dialogs.error(message);
    m_stored.write(kSaveKey, QStringLiteral("False"));
    return m_dialogs.question(QStringLiteral("Закрыть программу без сохранения изменений?"), ui::Button::No);
}

} // namespace data
