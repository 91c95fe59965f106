#include "store.h"

#include "snapshot.h"

#include "platform/db/dataset.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace data {

namespace {

std::string native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

uint64_t getLE(const char *p, int size)
{
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(p[i]);
    return v;
}

void putLE(std::string &out, uint64_t v, int size)
{
    for (int i = 0; i < size; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// The whole of a small file, or of its part from offset on; false when it cannot be read.
bool readFrom(int fd, uint64_t offset, uint64_t size, std::string &out)
{
    out.resize(size_t(size));
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

uint64_t fileSize(const QString &path)
{
    struct stat st;
    return ::stat(native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
}

bool ensureFile(const QString &path)
{
    const int fd = ::open(native(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

std::string encodeIndexEntry(const HistoryIndexEntry &e)
{
    std::string out;
    out.reserve(kIndexEntrySize);
    putLE(out, e.table, 1);
    putLE(out, e.kind, 1);
    putLE(out, 0, 6);
    putLE(out, uint64_t(e.key), 8);
    putLE(out, e.offset, 8);
    return out;
}

HistoryIndexEntry decodeIndexEntry(const char *b)
{
    return {uint8_t(b[0]), uint8_t(b[1]), int64_t(getLE(b + 8, 8)), getLE(b + 16, 8)};
}

std::vector<HistoryIndexEntry> indexEntriesOf(const ChangeRecord &record, uint64_t offset)
{
    std::vector<HistoryIndexEntry> out;
    auto add = [&](HistoryIndexEntry e) {
        for (const HistoryIndexEntry &had : out)
            if (had.table == e.table && had.key == e.key)
                return;
        out.push_back(e);
    };
    for (const ChangeEntry &c : record.changes) {
        // a row of a table without a key is found by its row id
        add({c.table, uint8_t(c.kind), c.key.value_or(int64_t(c.row)), offset});
        if (c.ownerKey)
            add({uint8_t(c.ownerTable | kOwnerFlag), uint8_t(c.kind), *c.ownerKey, offset});
    }
    return out;
}

FileStore::FileStore(const QString &dataDir)
    : m_dir(dataDir.endsWith(QLatin1Char('/')) ? dataDir : dataDir + QLatin1Char('/'))
    , m_user(currentUser())
    , m_host(currentHost())
{
}

FileStore::~FileStore()
{
    flushHistory();
    // what the history holds reaches the disk with the snapshot's save; a plain end syncs it here
    (void)m_history.sync();
    (void)m_index.sync();
}

QString FileStore::currentUser()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct passwd pw;
    struct passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    const QString fromEnvironment = qEnvironmentVariable("USER");
    return fromEnvironment.isEmpty() ? QString::number(::getuid()) : fromEnvironment;
}

QString FileStore::currentHost()
{
    return QSysInfo::machineHostName();
}

// Opens the history and its index, making them when missing, and brings the
// index up to the history's end (entries a crash kept from it are added).
QString FileStore::openHistory()
{
    const QString path = historyPath();
    if (!QFileInfo::exists(path)) {
        LogHeader header;
        header.kind = LogKind::History;
        header.firstSeq = 0;
        header.createdMs = QDateTime::currentMSecsSinceEpoch();
        if (QString e = m_history.create(path, header, {}); !e.isEmpty())
            return e;
        QFile::remove(indexPath()); // an index without its history indexes nothing
    }
    if (!ensureFile(indexPath()))
        return QStringLiteral("Невозможно создать файл \"%1\": %2").arg(shown(indexPath()), systemErrorText(errno));
    const uint64_t indexSize = fileSize(indexPath()) / kIndexEntrySize * kIndexEntrySize;
    const uint64_t historySize = fileSize(path);

    // From the last indexed record on (or from the start when the index is
    // empty or does not fit the history), the records are read and indexed.
    uint64_t from = 0;
    uint64_t keepIndex = 0;
    LogRead tail;
    if (indexSize > 0) {
        const int fd = ::open(native(indexPath()).c_str(), O_RDONLY | O_CLOEXEC);
        std::string last;
        if (fd >= 0 && readFrom(fd, indexSize - kIndexEntrySize, kIndexEntrySize, last)) {
            const HistoryIndexEntry e = decodeIndexEntry(last.data());
            if (e.offset >= kLogHeaderSize && e.offset < historySize) {
                from = e.offset;
                keepIndex = indexSize;
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (from > 0) {
        const int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
        std::string bytes;
        const bool ok = fd >= 0 && readFrom(fd, from, historySize - from, bytes);
        if (fd >= 0)
            ::close(fd);
        if (ok)
            readLogRecords(bytes, from, 0, tail);
        if (!ok || tail.records.empty() || tail.records.front().offset != from) {
            from = 0; // the index points at no record: made again from the whole history
            keepIndex = 0;
            tail = {};
        }
    }
    if (from == 0) {
        tail = readLogFile(path, LogKind::History);
        if (!tail.error.isEmpty())
            return QStringLiteral("Файл истории \"%1\" не читается: %2").arg(shown(path), tail.error);
    }
    if (tail.damagedAt) {
        // never shortened: what follows a damaged record stays; new records are kept after all of it
        return QStringLiteral("Файл истории \"%1\" повреждён: запись по смещению %2: %3. История дальше не "
                              "пополняется, пока файл не будет восстановлен или убран.")
            .arg(shown(path))
            .arg(*tail.damagedAt)
            .arg(tail.damage);
    }
    if (QString e = m_history.openForAppend(path, tail.goodSize, {}); !e.isEmpty())
        return e;
    if (QString e = m_index.openForAppend(indexPath(), keepIndex, {}); !e.isEmpty()) {
        m_history.close();
        return e;
    }
    std::string entries;
    for (size_t k = 0; k < tail.records.size(); ++k) {
        if (keepIndex > 0 && k == 0)
            continue; // indexed already
        for (const HistoryIndexEntry &e : indexEntriesOf(tail.records[k].record, tail.records[k].offset))
            entries += encodeIndexEntry(e);
    }
    if (!tail.records.empty())
        m_historySeq = std::max(m_historySeq, tail.records.back().record.seq);
    if (!entries.empty()) {
        if (QString e = m_index.append(entries, false); !e.isEmpty()) {
            m_history.close();
            m_index.close();
            return e;
        }
    }
    return {};
}

// The history is written when the program is next idle, a batch of records
// at a time, off the post's path: what a kill takes from it is in the
// journal, and the start puts it back.
void FileStore::appendHistory(ChangeRecord &&record)
{
    m_historyPending.push_back(std::move(record));
    if (m_historyPending.size() >= kHistoryBatch)
        flushHistory();
    else
        scheduleIdleWork();
}

void FileStore::scheduleIdleWork()
{
    // without an event loop (a tool, a test) the batch's size and the close decide
    if (m_idleScheduled || !QCoreApplication::instance())
        return;
    if (!m_idle)
        m_idle = std::make_unique<QObject>();
    m_idleScheduled = true;
    QTimer::singleShot(kIdleDelayMs, m_idle.get(), [this] {
        m_idleScheduled = false;
        idleWork();
    });
}

void FileStore::idleWork()
{
    flushHistory();
    // the next posts' room, so that none of them waits for it
    (void)m_journal.makeRoom(kJournalRoomAhead);
}

// What the history lacks goes in, in order; what cannot yet stays for the next time.
void FileStore::flushHistory()
{
    if (m_historyPending.empty())
        return;
    if (!m_history.isOpen() && !openHistory().isEmpty())
        return;
    // one write to each file for the whole batch
    std::string records, entries;
    uint64_t offset = m_history.size();
    uint64_t last = m_historySeq;
    for (const ChangeRecord &record : m_historyPending) {
        if (record.seq <= last)
            continue; // there already
        const std::string bytes = encodeRecord(record, true);
        for (const HistoryIndexEntry &e : indexEntriesOf(record, offset))
            entries += encodeIndexEntry(e);
        records += bytes;
        offset += bytes.size();
        last = record.seq;
    }
    if (!records.empty()) {
        if (!m_history.append(records, false).isEmpty())
            return; // kept for the next time
        // a lost index entry is found again at the next start, from the history itself
        (void)m_index.append(entries, false);
    }
    m_historySeq = last;
    m_historyPending.clear();
}

QString FileStore::beginJournal(const QByteArray &sha)
{
    LogHeader header;
    header.kind = LogKind::Journal;
    header.snapshotSha = sha;
    header.firstSeq = m_nextSeq;
    header.createdMs = QDateTime::currentMSecsSinceEpoch();
    QString e = m_journal.create(journalPath(), header, m_restartHook);
    m_journal.setHook(m_journalHook);
    m_journal.setReserving(true);
    m_sha = sha;
    m_journalBroken = !e.isEmpty();
    if (!m_journalBroken)
        scheduleIdleWork();
    return e;
}

QString FileStore::keepAside(const QString &suffix, QString *keptAs)
{
    m_journal.close();
    const QString aside = asideName(journalPath(), suffix);
    if (::rename(native(journalPath()).c_str(), native(aside).c_str()) != 0)
        return QStringLiteral("Невозможно переименовать файл \"%1\" в \"%2\": %3")
            .arg(shown(journalPath()), shown(aside), systemErrorText(errno));
    if (keptAs)
        *keptAs = aside;
    (void)syncFolderOf(aside);
    return {};
}

FileStore::Started FileStore::start(const QByteArray &snapshotSha, const Apply &apply)
{
    Started started;
    m_sha = snapshotSha;
    QString historyProblem = openHistory();
    (void)historyProblem; // the history is filled again once it can be; the register works without it

    const QString path = journalPath();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        m_nextSeq = m_historySeq + 1;
        started.problem = beginJournal(snapshotSha);
        return started;
    }
    LogRead j = readLogFile(path, LogKind::Journal);
    if (!j.error.isEmpty()) {
        started.problem = QStringLiteral("Журнал изменений \"%1\" не читается: %2.").arg(shown(path), j.error);
        return started;
    }
    const uint64_t lastSeq = j.records.empty() ? j.header.firstSeq - 1 : j.records.back().record.seq;
    if (j.header.snapshotSha != snapshotSha) {
        // A journal of another snapshot: its changes are in the newer
        // snapshot a save left before it could begin a new journal.
        for (LogRead::Item &item : j.records)
            if (item.record.seq > m_historySeq)
                m_historyPending.push_back(std::move(item.record));
        flushHistory();
        m_nextSeq = std::max(lastSeq, m_historySeq) + 1;
        if (QString e = keepAside(QStringLiteral(".old"), &started.keptAside); !e.isEmpty()) {
            started.problem = e;
            return started;
        }
        started.problem = beginJournal(snapshotSha);
        return started;
    }
    // an action whose last record never came never returned: its first part is not applied, and goes
    uint64_t goodSize = j.goodSize;
    uint64_t lastApplied = lastSeq;
    if (!j.damagedAt && !j.records.empty() && j.records.back().record.continued) {
        goodSize = j.records.back().offset;
        lastApplied = j.records.back().record.seq - 1;
        j.records.pop_back();
        started.tornTail = true;
    }
    for (LogRead::Item &item : j.records) {
        const bool wantOld = item.record.seq > m_historySeq;
        for (ChangeEntry &change : item.record.changes) {
            std::string old;
            const QString why = apply(change, wantOld, old);
            if (!why.isEmpty()) {
                started.problem =
                    QStringLiteral("Запись журнала изменений № %1 (смещение %2, %3, пользователь %4) не применяется: "
                                   "таблица %5, %6 %7: %8.")
                        .arg(item.record.seq)
                        .arg(item.offset)
                        .arg(QDateTime::fromMSecsSinceEpoch(item.record.timeMs)
                                 .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                             item.record.user)
                        .arg(change.table)
                        .arg(QString::fromUtf8(changeKindName(change.kind)),
                             change.key ? QStringLiteral("ключ %1").arg(*change.key)
                                        : QStringLiteral("строка %1").arg(change.row),
                             why);
                return started;
            }
            if (wantOld)
                change.oldCells = std::move(old);
        }
        ++started.replayed;
        if (wantOld)
            m_historyPending.push_back(std::move(item.record));
    }
    flushHistory();
    if (j.damagedAt) {
        started.problem = QStringLiteral("Журнал изменений \"%1\" повреждён: запись по смещению %2: %3.")
                              .arg(shown(path))
                              .arg(*j.damagedAt)
                              .arg(j.damage);
        return started;
    }
    started.tornTail = started.tornTail || j.tornTail;
    // past what the history holds too: a dropped record may have reached it
    m_nextSeq = std::max(lastApplied, m_historySeq) + 1;
    // the room made after the last record is kept; what a cut record left is cut away
    const bool roomAfter = goodSize == j.goodSize && j.roomAfter;
    if (QString e = m_journal.openForAppend(path, goodSize, m_journalHook, roomAfter); !e.isEmpty()) {
        started.problem = e;
        return started;
    }
    m_journal.setReserving(true);
    scheduleIdleWork();
    return started;
}

QString FileStore::startAfresh(const QByteArray &snapshotSha)
{
    if (QFileInfo::exists(journalPath())) {
        if (QString e = keepAside(QStringLiteral(".bad"), nullptr); !e.isEmpty())
            return e;
    }
    m_nextSeq = std::max(m_nextSeq, m_historySeq + 1);
    return beginJournal(snapshotSha);
}

void FileStore::commit(ChangeRecord &record)
{
    if (m_journalBroken) {
        const QString e = beginJournal(m_sha);
        if (!e.isEmpty())
            throw StoreError(QStringLiteral("Изменение не записано на диск: ") + e);
    }
    record.seq = m_nextSeq;
    record.timeMs = QDateTime::currentMSecsSinceEpoch();
    record.user = m_user;
    record.host = m_host;
    const QString e = m_journal.append(encodeRecord(record, false), true);
    if (!e.isEmpty())
        throw StoreError(QStringLiteral("Изменение не записано на диск: ") + e);
    ++m_nextSeq;
    ChangeRecord kept;
    kept.seq = record.seq;
    kept.timeMs = record.timeMs;
    kept.continued = record.continued;
    kept.user = m_user;
    kept.host = m_host;
    kept.changes = std::move(record.changes);
    appendHistory(std::move(kept));
}

namespace {

// States this large are mapped rather than read.
constexpr size_t kMapAtLeast = size_t(1) << 20;

// A part of a file mapped for reading, its pages taken from the page cache
// at once; unmapped when it goes.
class MappedRange {
public:
    MappedRange() = default;
    MappedRange(const MappedRange &) = delete;
    MappedRange &operator=(const MappedRange &) = delete;
    ~MappedRange()
    {
        if (m_base)
            ::munmap(m_base, m_length);
    }
    bool map(int fd, int64_t offset, size_t size)
    {
        const int64_t page = ::sysconf(_SC_PAGESIZE);
        if (page <= 0)
            return false;
        const int64_t start = offset / page * page;
        m_length = size + size_t(offset - start);
        void *p = ::mmap(nullptr, m_length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, off_t(start));
        if (p == MAP_FAILED)
            return false;
        m_base = p;
        m_bytes = std::string_view(static_cast<const char *>(p) + (offset - start), size);
        return true;
    }
    std::string_view bytes() const { return m_bytes; }

private:
    void *m_base = nullptr;
    size_t m_length = 0;
    std::string_view m_bytes;
};

} // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass over the snapshot's blocks on a few threads, stopping where the sequential read would
QString FileStore::loadSnapshot(const QString &path, const std::vector<db::DataSet *> &tables, int *openErrno,
                                const std::function<void(const char *)> &phaseDone)
{
    const auto phase = [&](const char *name) {
        if (phaseDone)
            phaseDone(name);
    };
    if (isCompressedCopy(path)) {
        const UnpackedCopy copy = unpackCopy(path);
        if (!copy.error.isEmpty())
            return copy.error;
        if (copy.unpacked.count() < tables.size())
            return QStringLiteral("файл обрывается или его блоки не согласованы");
        try {
            for (size_t k = 0; k < tables.size(); ++k)
                tables[k]->loadFromBytes(copy.unpacked.state(k));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    QFile file;
    QString refused = openSnapshot(file, path, openErrno);
    if (!refused.isEmpty())
        return refused;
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
    phase("blocks found");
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
                // A large state is mapped from the page cache rather than
                // copied: reading it into fresh memory cost more than decoding
                // it. The file is never cut in place (a save renames a new
                // one over it), so the mapping stays whole while it is read.
                std::string_view state;
                MappedRange mapped;
                std::unique_ptr<char[]> bytes;
                if (place.size >= kMapAtLeast && mapped.map(fd, place.offset, place.size))
                    state = mapped.bytes();
                else
                    bytes = std::make_unique_for_overwrite<char[]>(std::max<size_t>(place.size, 1));
                // else a large state is read in a few pieces at once
                constexpr size_t kPiece = size_t(16) << 20;
                const size_t pieces = bytes ? std::min<size_t>((place.size + kPiece - 1) / kPiece, 4) : 0;
                std::atomic<bool> whole = true;
                auto readPiece = [&](size_t piece) {
                    const size_t from = place.size / std::max<size_t>(pieces, 1) * piece;
                    const size_t to = piece + 1 >= pieces ? place.size : place.size / pieces * (piece + 1);
                    for (size_t got = from; got < to;) {
                        const ssize_t n = ::pread(fd, bytes.get() + got, to - got, place.offset + off_t(got));
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n <= 0) {
                            whole = false;
                            return;
                        }
                        got += size_t(n);
                    }
                };
                if (bytes) {
                    std::vector<std::thread> readers;
                    for (size_t piece = 1; piece < pieces; ++piece)
                        readers.emplace_back(readPiece, piece);
                    readPiece(0);
                    for (std::thread &t : readers)
                        t.join();
                    state = std::string_view(bytes.get(), place.size);
                }
                if (!whole)
                    throw data::SnapshotReadError();
                made[k].table = db::DataSet::tableFromBytes(state);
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
    phase("tables made");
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
    phase("tables opened");
    return {};
}

QString FileStore::loadTables(const std::vector<db::DataSet *> &tables)
{
    return loadSnapshot(snapshotPath(), tables);
}

SaveResult FileStore::saveTables(const std::vector<db::DataSet *> &tables, const db::DataSet **making)
{
    // Each table's state is made while the blocks before it are written; the
    // tables are not touched from here until the save returns. They are made
    // two at a time: the table named is the first that failed.
    std::atomic<const db::DataSet *> failed = nullptr;
    SaveResult result;
    try {
        result = saveSnapshotFile(
            snapshotPath(), int(tables.size()),
            [&](int k) {
                try {
                    return tables[size_t(k)]->saveToBytes();
                } catch (...) {
                    const db::DataSet *none = nullptr;
                    failed.compare_exchange_strong(none, tables[size_t(k)]);
                    throw;
                }
            },
            m_restartHook);
    } catch (...) {
        if (making)
            *making = failed.load();
        throw;
    }
    if (!result.saved)
        return result;
    // the snapshot holds every change: the journal begins anew after it
    const QString journal = snapshotSaved(result.sha256);
    if (!journal.isEmpty() && result.error.isEmpty())
        result.error = QStringLiteral("Данные сохранены в файл \"%1\", но: ").arg(shown(snapshotPath())) + journal;
    else if (!journal.isEmpty())
        result.error += QStringLiteral("; ") + journal;
    return result;
}

QString FileStore::snapshotSaved(const QByteArray &snapshotSha)
{
    // the history takes over the journal's changes before the journal is begun anew
    flushHistory();
    QString problem;
    if (QString e = m_history.sync(); !e.isEmpty())
        problem = e;
    (void)m_index.sync();
    if (QString e = beginJournal(snapshotSha); !e.isEmpty())
        problem = problem.isEmpty() ? e : problem + QStringLiteral("; ") + e;
    return problem;
}

std::vector<ChangeRecord> FileStore::historyOf(uint8_t table, int64_t key)
{
    flushHistory();
    std::vector<ChangeRecord> out;
    const int ifd = ::open(native(indexPath()).c_str(), O_RDONLY | O_CLOEXEC);
    if (ifd < 0)
        return out;
    std::vector<uint64_t> offsets;
    {
        struct stat st;
        std::string block;
        constexpr size_t kBlock = kIndexEntrySize * 65536;
        const uint64_t size = ::fstat(ifd, &st) == 0 ? uint64_t(st.st_size) / kIndexEntrySize * kIndexEntrySize : 0;
        for (uint64_t at = 0; at < size; at += kBlock) {
            const uint64_t n = std::min<uint64_t>(kBlock, size - at);
            if (!readFrom(ifd, at, n, block))
                break;
            for (size_t k = 0; k < block.size(); k += kIndexEntrySize) {
                const char *b = block.data() + k;
                if ((uint8_t(b[0]) & ~kOwnerFlag) != table || int64_t(getLE(b + 8, 8)) != key)
                    continue;
                const uint64_t offset = getLE(b + 16, 8);
                if (offsets.empty() || offsets.back() != offset)
                    offsets.push_back(offset);
            }
        }
    }
    ::close(ifd);
    const int hfd = ::open(native(historyPath()).c_str(), O_RDONLY | O_CLOEXEC);
    if (hfd < 0)
        return out;
    struct stat st;
    const uint64_t size = ::fstat(hfd, &st) == 0 ? uint64_t(st.st_size) : 0;
    std::string frame;
    for (uint64_t offset : offsets) {
        if (offset + 8 > size || !readFrom(hfd, offset, 8, frame))
            continue;
        const uint64_t len = getLE(frame.data(), 4);
        const uint32_t crc = uint32_t(getLE(frame.data() + 4, 4));
        if (len == 0 || len > kMaxRecordPayload || len > size - offset - 8 || !readFrom(hfd, offset + 8, len, frame))
            continue;
        if (crc32c(frame.data(), frame.size()) != crc)
            continue;
        try {
            out.push_back(decodePayload(frame));
        } catch (const std::exception &) {
            continue; // a damaged record shows nothing; faultek-data check names it
        }
    }
    ::close(hfd);
    return out;
}

} // namespace data
