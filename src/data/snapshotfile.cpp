#include "snapshotfile.h"

#include "backupfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace data {

const char *saveStepName(SaveStep step)
{
    switch (step) {
    case SaveStep::Create: return "create";
    case SaveStep::Write: return "write";
    case SaveStep::Sync: return "sync";
    case SaveStep::Close: return "close";
    case SaveStep::Link: return "link";
    case SaveStep::Rename: return "rename";
    case SaveStep::SyncFolder: return "sync folder";
    case SaveStep::Remove: return "remove";
    }
    return "?";
}

QString systemErrorText(int errnum)
{
    switch (errnum) {
    case ENOSPC: return QStringLiteral("нет места на диске");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("превышена дисковая квота");
#endif
    case EACCES:
    case EPERM: return QStringLiteral("нет прав на запись");
    case EROFS: return QStringLiteral("диск доступен только для чтения");
    case EIO: return QStringLiteral("ошибка ввода-вывода (сбой диска)");
    case ENOENT: return QStringLiteral("папка или файл не найдены");
    case EISDIR: return QStringLiteral("на месте файла находится папка");
    case ENOTDIR: return QStringLiteral("часть пути не является папкой");
    case EMFILE:
    case ENFILE: return QStringLiteral("открыто слишком много файлов");
    case EFBIG: return QStringLiteral("файл слишком велик");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя файла");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("файл занят");
    case ENXIO:
    case ENODEV: return QStringLiteral("устройство недоступно");
    }
    return QStringLiteral("системная ошибка %1 (%2)").arg(errnum).arg(QString::fromLocal8Bit(std::strerror(errnum)));
}

QString readErrorText(int errnum)
{
    if (errnum == EACCES || errnum == EPERM)
        return QStringLiteral("нет прав на чтение файла");
    return systemErrorText(errnum);
}

QString checksumPath(const QString &path)
{
    return path + QStringLiteral(".sum");
}

namespace {

// The date of a dated backup's name, before ".bak"; a number follows for
// backups saved in the same second.
const QRegularExpression &backupDate()
{
    static const QRegularExpression date(QStringLiteral("\\.\\d{8}-\\d{6}(-\\d+)?$"));
    return date;
}

} // namespace

QString snapshotNameOf(const QString &fileName)
{
    if (fileName.endsWith(QStringLiteral(".new")))
        return fileName.chopped(4);
    if (fileName.endsWith(QStringLiteral(".bak"))) {
        const QString rest = fileName.chopped(4);
        const QRegularExpressionMatch date = backupDate().match(rest);
        return date.hasMatch() ? rest.left(date.capturedStart()) : rest;
    }
    return fileName;
}

namespace {

std::string native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

int64_t mtimeMs(const struct stat &st)
{
    return int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool statRegular(const QString &path, struct stat &st)
{
    return ::stat(native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// SHA-256 through the system's crypto library, which uses the processor's
// hash instructions: the snapshot is large and the hash covers all of it.
class Sha256 {
public:
    Sha256()
        : m_ctx(EVP_MD_CTX_new())
    {
        if (!m_ctx || EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) != 1)
            m_ctx.reset();
    }
    bool add(const char *data, size_t size) { return m_ctx && EVP_DigestUpdate(m_ctx.get(), data, size) == 1; }
    // The digest in lowercase hex; empty when the library failed.
    QByteArray hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!m_ctx || EVP_DigestFinal_ex(m_ctx.get(), digest, &size) != 1)
            return {};
        return QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex();
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> m_ctx;
};

// The hex digest of an open file read from its start; empty when it cannot be read.
QByteArray fileSha256(int fd)
{
    Sha256 hash;
    constexpr size_t kChunk = size_t(1) << 20;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.get(), kChunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            return hash.hex();
        if (!hash.add(buffer.get(), size_t(n)))
            return {};
        at += n;
    }
}

// A large snapshot's checksum also keeps the digests of its pieces, so that a
// start checks them on several threads at once: when every piece matches, the
// whole file's digest recorded beside them is the file's.
struct Pieces {
    qint64 bytes = 0; // each piece's size (the last may be shorter)
    std::vector<QByteArray> sha; // hex digests, in file order
};

constexpr qint64 kMinPiece = qint64(32) << 20;
constexpr int kMaxPieces = 64;

qint64 pieceBytesFor(qint64 fileSize)
{
    const qint64 mb = qint64(1) << 20;
    const qint64 even = ((fileSize + kMaxPieces - 1) / kMaxPieces + mb - 1) / mb * mb;
    return std::max(kMinPiece, even);
}

constexpr unsigned kHashThreads = 12;
// At a start the checksum is read while the tables load, and it still ends
// well before them on a few threads: more only take cores from the loading.
constexpr unsigned kHashThreadsBesideLoad = 6;

unsigned hashThreads(size_t pieces, unsigned most)
{
    return unsigned(std::min<size_t>({pieces, std::max(1u, std::thread::hardware_concurrency()), most}));
}

// Runs hashPiece(i) for every piece on at most `most` threads; false when any failed.
bool forEachPiece(size_t count, const std::function<bool(size_t)> &hashPiece, unsigned most = kHashThreads)
{
    std::atomic<size_t> next = 0;
    std::atomic<bool> ok = true;
    auto work = [&] {
        for (size_t i = next++; i < count && ok; i = next++)
            if (!hashPiece(i))
                ok = false;
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < hashThreads(count, most); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
    return ok;
}

// The digests of an open file's pieces; empty when it cannot be read.
std::vector<QByteArray> filePieces(int fd, qint64 size, qint64 pieceBytes, unsigned threads = kHashThreads)
{
    const size_t count = size_t((size + pieceBytes - 1) / pieceBytes);
    std::vector<QByteArray> out(count);
    const auto hashPiece = [&](size_t i) {
        Sha256 hash;
        off_t at = off_t(i) * off_t(pieceBytes);
        const off_t end = std::min<off_t>(at + off_t(pieceBytes), off_t(size));
        // A piece is hashed where the page cache holds it, not copied out
        // first: at a start the copies cost the tables' loading threads as
        // much as the hashing. A few megabytes are mapped at a time, so that
        // the process holds little of the file at once. (Pieces and windows
        // begin at whole megabytes: page-aligned.)
        constexpr off_t kWindow = off_t(4) << 20;
        while (at < end) {
            const size_t n = size_t(std::min(kWindow, end - at));
            void *p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, at);
            if (p == MAP_FAILED)
                break; // read from here on
            const bool hashed = hash.add(static_cast<const char *>(p), n);
            ::munmap(p, n);
            if (!hashed)
                return false;
            at += off_t(n);
        }
        constexpr size_t kChunk = size_t(1) << 20;
        std::unique_ptr<char[]> buffer(new char[kChunk]);
        while (at < end) {
            const ssize_t n = ::pread(fd, buffer.get(), std::min<size_t>(kChunk, size_t(end - at)), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || !hash.add(buffer.get(), size_t(n)))
                return false;
            at += n;
        }
        out[i] = hash.hex();
        return !out[i].isEmpty();
    };
    const bool read = forEachPiece(count, hashPiece, threads);
    return read ? out : std::vector<QByteArray>();
}

// The same of the bytes a save is writing: `parts` laid one after the other.
std::vector<QByteArray> bytePieces(const std::vector<std::string_view> &parts, qint64 size, qint64 pieceBytes)
{
    std::vector<qint64> starts;
    starts.reserve(parts.size());
    qint64 at = 0;
    for (std::string_view p : parts) {
        starts.push_back(at);
        at += qint64(p.size());
    }
    const size_t count = size_t((size + pieceBytes - 1) / pieceBytes);
    std::vector<QByteArray> out(count);
    const bool made = forEachPiece(count, [&](size_t i) {
        Sha256 hash;
        qint64 from = qint64(i) * pieceBytes;
        const qint64 to = std::min(from + pieceBytes, size);
        size_t k = size_t(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
        while (from < to && k < parts.size()) {
            const qint64 inPart = from - starts[k];
            const qint64 n = std::min<qint64>(qint64(parts[k].size()) - inPart, to - from);
            if (n > 0 && !hash.add(parts[k].data() + inPart, size_t(n)))
                return false;
            from += std::max<qint64>(n, 0);
            ++k;
        }
        out[i] = hash.hex();
        return !out[i].isEmpty();
    });
    return made ? out : std::vector<QByteArray>();
}

// A compressed backup's checksum also names the snapshot it restores (its
// size and digest), so that what it unpacks to is checked too, and a save
// finds the backup of the file it replaces without reading either.
QByteArray checksumLines(const struct stat &st, const QByteArray &sha, const Pieces &pieces, qint64 restoredSize = -1,
                         const QByteArray &restoredSha = {})
{
    QByteArray text = "faultek snapshot checksum 1\nsize " + QByteArray::number(qint64(st.st_size)) + "\nmtime "
        + QByteArray::number(qint64(mtimeMs(st))) + "\nsha256 " + sha + "\n";
    if (!pieces.sha.empty()) {
        text += "piece " + QByteArray::number(pieces.bytes) + "\npieces ";
        for (const QByteArray &p : pieces.sha)
            text += p;
        text += "\n";
    }
    if (restoredSize >= 0)
        text += "restored-size " + QByteArray::number(restoredSize) + "\nrestored-sha256 " + restoredSha + "\n";
    return text;
}

bool parseChecksum(const QByteArray &text, qint64 &size, qint64 &mtime, QByteArray &sha, Pieces *pieces = nullptr,
                   qint64 *restoredSize = nullptr, QByteArray *restoredSha = nullptr)
{
    bool okSize = false, okTime = false;
    qint64 pieceBytes = 0;
    QByteArray pieceHex;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("size "))
            size = line.mid(5).toLongLong(&okSize);
        else if (line.startsWith("mtime "))
            mtime = line.mid(6).toLongLong(&okTime);
        else if (line.startsWith("sha256 "))
            sha = line.mid(7);
        else if (line.startsWith("piece "))
            pieceBytes = line.mid(6).toLongLong();
        else if (line.startsWith("pieces "))
            pieceHex = line.mid(7);
        else if (restoredSize && line.startsWith("restored-size "))
            *restoredSize = line.mid(14).toLongLong();
        else if (restoredSha && line.startsWith("restored-sha256 "))
            *restoredSha = line.mid(16);
    }
    // pieces that do not add up to the file are not a checksum of it: the whole digest decides then
    if (pieces && okSize && pieceBytes > 0 && pieceHex.size() % 64 == 0
        && pieceHex.size() / 64 == (size + pieceBytes - 1) / pieceBytes) {
        pieces->bytes = pieceBytes;
        for (qsizetype i = 0; i < pieceHex.size(); i += 64)
            pieces->sha.push_back(pieceHex.mid(i, 64));
    }
    return okSize && okTime && sha.size() == 64;
}

// The checksum file's text, or nothing when there is none worth reading.
std::optional<QByteArray> readChecksumText(const QString &path)
{
    QFile file(path);
    struct stat st;
    if (!statRegular(path, st) || st.st_size > 65536 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

using FileId = std::pair<dev_t, ino_t>;

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa, sb;
    return statRegular(a, sa) && statRegular(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

struct Recorded {
    qint64 size;
    QByteArray sha;
    Pieces pieces;
    qint64 restoredSize = -1; // a compressed backup: the snapshot it restores
    QByteArray restoredSha;
};

// The checksum kept under a file's own name.
std::optional<Recorded> ownChecksum(const QString &path)
{
    qint64 size = 0, mtime = 0, restoredSize = -1;
    QByteArray sha, restoredSha;
    if (const std::optional<QByteArray> text = readChecksumText(checksumPath(path));
        text && parseChecksum(*text, size, mtime, sha, nullptr, &restoredSize, &restoredSha))
        return Recorded {size, sha, {}, restoredSize, restoredSha};
    return std::nullopt;
}

// The checksums kept for a file: under its own name, and under every other
// name of the snapshot's copies that is the same file (a backup made by a
// hard link keeps the checksum of the file it was).
std::vector<Recorded> recordedChecksums(const QString &path)
{
    std::vector<Recorded> out;
    auto take = [&](const QString &sumFile) {
        qint64 size = 0, mtime = 0, restoredSize = -1;
        QByteArray sha, restoredSha;
        Pieces pieces;
        if (const std::optional<QByteArray> text = readChecksumText(sumFile);
            text && parseChecksum(*text, size, mtime, sha, &pieces, &restoredSize, &restoredSha))
            out.push_back({size, sha, std::move(pieces), restoredSize, restoredSha});
    };
    take(checksumPath(path));
    struct stat st;
    if (!statRegular(path, st) || st.st_nlink < 2)
        return out;
    const QFileInfo info(path);
    const QString base = snapshotNameOf(info.fileName());
    QDir dir(info.absolutePath());
    for (const QString &name : dir.entryList({base + QStringLiteral("*")}, QDir::Files | QDir::Hidden)) {
        if (name == info.fileName() || snapshotNameOf(name) != base)
            continue;
        struct stat other;
        const QString full = dir.filePath(name);
        if (statRegular(full, other) && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
            take(checksumPath(full));
    }
    return out;
}

// The whole digest of the first record whose pieces the open file matches
// one by one (read on several threads); empty when none has pieces or none matches.
QByteArray matchByPieces(int fd, const std::vector<Recorded> &recorded, unsigned threads = kHashThreads)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::vector<QByteArray> actual;
    qint64 actualBytes = 0;
    for (const Recorded &r : recorded) {
        if (r.size != qint64(st.st_size) || r.pieces.sha.empty())
            continue;
        if (actualBytes != r.pieces.bytes) {
            actual = filePieces(fd, qint64(st.st_size), r.pieces.bytes, threads);
            actualBytes = r.pieces.bytes;
        }
        if (!actual.empty() && actual == r.pieces.sha)
            return r.sha;
    }
    return {};
}

// What the checksums kept for a file say of an open copy of it.
// digest: the file's SHA-256 when the caller has it already (else it is read here).
ChecksumVerdict verdictOf(int fd, const std::vector<Recorded> &recorded, const QByteArray *digest = nullptr)
{
    if (recorded.empty())
        return ChecksumVerdict::None;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return ChecksumVerdict::None; // nothing to compare: the loader tells what it is
    if (std::none_of(recorded.begin(), recorded.end(), [&](const Recorded &r) { return r.size == qint64(st.st_size); }))
        return ChecksumVerdict::Differs;
    if (!digest && !matchByPieces(fd, recorded).isEmpty())
        return ChecksumVerdict::Matches;
    const QByteArray actual = digest ? *digest : fileSha256(fd);
    if (actual.isEmpty())
        return ChecksumVerdict::Differs;
    return std::any_of(recorded.begin(), recorded.end(),
                       [&](const Recorded &r) { return r.size == qint64(st.st_size) && r.sha == actual; })
        ? ChecksumVerdict::Matches
        : ChecksumVerdict::Differs;
}

// A file kept open, so that what is read is the file that was named then,
// whatever the name holds later.
struct OpenFile {
    explicit OpenFile(const QString &path)
        : fd(::open(native(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int fd;
};

// The states of a save, made on threads of their own, the first ones first
// and two at a time (the tables are apart; each packs its rows on several
// threads already); the writer and the hash wait for each in turn.
class States {
public:
    States(int count, std::function<std::string_view(int k)> make)
        : m_views(size_t(count))
        , m_made(size_t(count), false)
        , m_make(std::move(make))
    {
    }
    ~States() { stop(); }
    States(const States &) = delete;
    States &operator=(const States &) = delete;

    int count() const { return int(m_views.size()); }
    void start()
    {
        for (int t = 0; t < kMakers; ++t)
            m_threads.emplace_back([this] { makeInTurn(); });
    }
    // Waits until state k is made; false when it never will be (an error or a stop).
    bool wait(int k)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_made[size_t(k)] || m_error || m_stop; });
        return m_made[size_t(k)];
    }
    std::string_view at(int k) const { return m_views[size_t(k)]; } // after wait(k)
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
            m_changed.notify_all();
        }
        for (std::thread &t : m_threads)
            if (t.joinable())
                t.join();
    }
    // After stop(): what the maker threw, if it did.
    std::exception_ptr error() const { return m_error; }

private:
    static constexpr int kMakers = 2;
    void makeInTurn()
    {
        for (;;) {
            int k = 0;
            {
                const std::lock_guard lock(m_mutex);
                if (m_stop || m_error || m_next >= count())
                    return;
                k = m_next++;
            }
            std::string_view made;
            try {
                made = m_make(k);
            } catch (...) {
                const std::lock_guard lock(m_mutex);
                if (!m_error)
                    m_error = std::current_exception();
                m_changed.notify_all();
                return;
            }
            const std::lock_guard lock(m_mutex);
            m_views[size_t(k)] = made;
            m_made[size_t(k)] = true;
            m_changed.notify_all();
        }
    }

    std::vector<std::string_view> m_views;
    std::vector<bool> m_made;
    std::function<std::string_view(int k)> m_make;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_next = 0;
    std::exception_ptr m_error;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// One save: every step goes through here, so a test can stop it or make it
class BlockBuffers;

// fail at any of them, and a failure keeps its errno.
class Saver {
public:
    Saver(const QString &path, const SaveStepHook &hook)
        : m_path(path)
        , m_folder(QFileInfo(path).absolutePath())
        , m_hook(hook)
    {
    }

    SaveResult run(States &states);

private:
    // Runs the hook; false (errno set) when it says the step fails.
    bool allowed(SaveStep step, const QString &path)
    {
        if (!m_hook)
            return true;
        if (const int e = m_hook(step, path)) {
            errno = e;
            return false;
        }
        return true;
    }
    // Remembers the failed step: the message names what we were doing and why it failed.
    bool fail(const QString &doing, const QString &path)
    {
        m_errno = errno;
        m_error = QStringLiteral("%1 \"%2\": %3.").arg(doing, shown(path), systemErrorText(m_errno));
        return false;
    }

    // direct: written past the page cache where the file system allows it
    // (see writeSnapshot); *direct tells whether it does.
    bool create(const QString &path, int &fd, bool *direct = nullptr)
    {
        if (!allowed(SaveStep::Create, path))
            return fail(QStringLiteral("Невозможно создать файл"), path);
        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        if (direct) {
            do
                fd = ::open(native(path).c_str(), flags | O_DIRECT, 0644);
            while (fd < 0 && errno == EINTR);
            *direct = fd >= 0;
            if (fd >= 0 || errno != EINVAL)
                return fd >= 0 || fail(QStringLiteral("Невозможно создать файл"), path);
        }
        do
            fd = ::open(native(path).c_str(), flags, 0644);
        while (fd < 0 && errno == EINTR);
        return fd >= 0 || fail(QStringLiteral("Невозможно создать файл"), path);
    }
    // One write at an offset. A direct write the file system refuses after
    // all (EINVAL) is made again through the page cache, and so are the rest.
    bool writeAt(int fd, const QString &path, const char *data, size_t size, off_t at, bool &direct)
    {
        if (!allowed(SaveStep::Write, path))
            return fail(QStringLiteral("Ошибка записи в файл"), path);
        while (size > 0) {
            const ssize_t n = ::pwrite(fd, data, size, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EINVAL && direct) {
                direct = false;
                if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT) != 0)
                    return fail(QStringLiteral("Ошибка записи в файл"), path);
                continue;
            }
            if (n <= 0) {
                if (n == 0)
                    errno = ENOSPC;
                return fail(QStringLiteral("Ошибка записи в файл"), path);
            }
            data += n;
            size -= size_t(n);
            at += n;
        }
        return true;
    }
    bool write(int fd, const QString &path, const char *data, size_t size)
    {
        if (!allowed(SaveStep::Write, path))
            return fail(QStringLiteral("Ошибка записи в файл"), path);
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = ENOSPC;
                return fail(QStringLiteral("Ошибка записи в файл"), path);
            }
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    bool syncAndClose(int &fd, const QString &path)
    {
        if (!allowed(SaveStep::Sync, path) || ::fsync(fd) != 0) {
            const int e = errno;
            ::close(fd);
            fd = -1;
            errno = e;
            return fail(QStringLiteral("Ошибка записи на диск файла"), path);
        }
        const bool hookOk = allowed(SaveStep::Close, path);
        const int e = errno;
        const int r = ::close(fd);
        fd = -1;
        if (!hookOk)
            errno = e;
        if (!hookOk || r != 0)
            return fail(QStringLiteral("Ошибка записи на диск файла"), path);
        return true;
    }
    bool rename(const QString &from, const QString &to)
    {
        if (!allowed(SaveStep::Rename, to) || ::rename(native(from).c_str(), native(to).c_str()) != 0)
            return fail(QStringLiteral("Невозможно поставить на место файл"), to);
        return true;
    }
    bool syncFolder()
    {
        if (!allowed(SaveStep::SyncFolder, m_folder))
            return fail(QStringLiteral("Ошибка записи на диск папки"), m_folder);
        const int fd = ::open(native(m_folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return fail(QStringLiteral("Ошибка записи на диск папки"), m_folder);
        const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync a folder
        const int e = errno;
        ::close(fd);
        errno = e;
        return ok || fail(QStringLiteral("Ошибка записи на диск папки"), m_folder);
    }
    bool remove(const QString &path)
    {
        if (!allowed(SaveStep::Remove, path) || (::unlink(native(path).c_str()) != 0 && errno != ENOENT))
            return fail(QStringLiteral("Невозможно удалить файл"), path);
        return true;
    }
    // A whole file written, synced and renamed into place.
    bool writeFile(const QString &path, const std::vector<std::string_view> &pieces)
    {
        const QString fresh = path + QStringLiteral(".new");
        int fd = -1;
        if (!create(fresh, fd))
            return false;
        for (std::string_view piece : pieces)
            if (!write(fd, fresh, piece.data(), piece.size())) {
                ::close(fd);
                ::unlink(native(fresh).c_str());
                return false;
            }
        if (!syncAndClose(fd, fresh)) {
            ::unlink(native(fresh).c_str());
            return false;
        }
        if (!rename(fresh, path)) {
            ::unlink(native(fresh).c_str());
            return false;
        }
        return true;
    }
    // `to` becomes another name of `from`, or a copy where links are not possible.
    bool backup(const QString &from, const QString &to)
    {
        const QString doing = QStringLiteral("Невозможно сохранить резервную копию");
        if (!allowed(SaveStep::Link, to))
            return fail(doing, to);
        ::unlink(native(to).c_str());
        if (::link(native(from).c_str(), native(to).c_str()) == 0)
            return true;
        if (errno != EPERM && errno != ENOTSUP && errno != EXDEV && errno != EMLINK)
            return fail(doing, to);
        QFile source(from);
        if (!source.open(QIODevice::ReadOnly)) {
            errno = EIO;
            return fail(doing, from);
        }
        const QByteArray bytes = source.readAll();
        return writeFile(to, {std::string_view(bytes.constData(), size_t(bytes.size()))});
    }

    bool writeSnapshot(const QString &fresh, States &states);
    bool writeBuffers(int fd, const QString &fresh, BlockBuffers &buffers, bool direct);
    bool keepBackup(const struct stat &current);
    bool keepCopy();
    enum class Packed { Yes, No, Failed };
    Packed packCurrent(const struct stat &current, const QString &dated);
    bool writeChecksum(const QString &fresh);
    bool putChecksumInPlace(const QString &fresh);
    void lookForNewestGood();
    bool pruneBackups();
    bool removeLeftovers();

    QString m_path;
    QString m_folder;
    const SaveStepHook &m_hook;
    int m_errno = 0;
    QString m_error;
    QByteArray m_sha; // of the new snapshot, once written
    Pieces m_pieces; // and of its pieces
    std::string m_copy; // its compressed backup's bytes; empty when it could not be made
    // Of the current snapshot and the dated backups, the newest whose checksum
    // matches; looked for while the new file is written, when the save will
    // have backups to prune.
    std::future<std::optional<FileId>> m_newestGood;
};

std::string lengthBytes(size_t total)
{
    std::string s(4, '\0');
    const uint32_t u = uint32_t(total);
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((u >> (8 * i)) & 0xFF);
    return s;
}

// The new file's bytes are copied into a few aligned buffers, used again and
// again, and written from them past the page cache where the file system
// allows it (O_DIRECT): the kernel then prepares no fresh cache memory for
// a file that is next read at the following start, and that preparation
// was most of a large save's time. Elsewhere the same buffers are written
// through the cache.
class BlockBuffers {
public:
    static constexpr size_t kAlign = 4096;
    static constexpr size_t kSize = size_t(8) << 20;
    static constexpr int kCount = 4;

    BlockBuffers()
    {
        for (Buffer &b : m_buffers)
            b.bytes.reset(static_cast<char *>(std::aligned_alloc(kAlign, kSize)));
    }
    bool allocated() const
    {
        return std::all_of(std::begin(m_buffers), std::end(m_buffers), [](const Buffer &b) { return bool(b.bytes); });
    }

    // The filler's side: bytes appended in file order, each full buffer handed on.
    bool append(const char *data, size_t size)
    {
        while (size > 0) {
            Buffer *b = filling();
            if (!b)
                return false;
            const size_t n = std::min(size, kSize - b->used);
            std::memcpy(b->bytes.get() + b->used, data, n);
            b->used += n;
            data += n;
            size -= n;
            if (b->used == kSize)
                handOn(false);
        }
        return true;
    }
    void finish() { handOn(true); }
    void stop()
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

    // The writer's side: the next buffer in order, or null when the filler stopped.
    struct Chunk {
        const char *bytes;
        size_t size;
        bool last;
    };
    std::optional<Chunk> next()
    {
        std::unique_lock lock(m_mutex);
        Buffer &b = m_buffers[m_written % kCount];
        m_changed.wait(lock, [&] { return b.ready || m_stopped; });
        if (!b.ready)
            return std::nullopt;
        return Chunk {b.bytes.get(), b.used, b.last};
    }
    void written()
    {
        const std::lock_guard lock(m_mutex);
        Buffer &b = m_buffers[m_written % kCount];
        b.ready = false;
        b.used = 0;
        ++m_written;
        m_changed.notify_all();
    }

private:
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    struct Buffer {
        std::unique_ptr<char, Free> bytes;
        size_t used = 0;
        bool ready = false; // full (or the last), waiting for the writer
        bool last = false;
    };
    Buffer *filling()
    {
        std::unique_lock lock(m_mutex);
        Buffer &b = m_buffers[m_filled % kCount];
        m_changed.wait(lock, [&] { return !b.ready || m_stopped; });
        return m_stopped ? nullptr : &b;
    }
    void handOn(bool last)
    {
        const std::lock_guard lock(m_mutex);
        Buffer &b = m_buffers[m_filled % kCount];
        b.ready = true;
        b.last = last;
        ++m_filled;
        m_changed.notify_all();
    }

    Buffer m_buffers[kCount];
    size_t m_filled = 0, m_written = 0;
    bool m_stopped = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// The digest of the file the states make, block by block, taken from the
// bytes in memory while the disk works on them rather than read back.
QByteArray digestOf(States &states, const std::atomic<bool> &writing)
{
    Sha256 hash;
    size_t total = 0;
    for (int k = 0; k < states.count(); ++k) {
        if (!writing || !states.wait(k))
            return {};
        total += states.at(k).size();
        const std::string len = lengthBytes(total);
        bool ok = hash.add(len.data(), len.size());
        for (int j = 0; ok && j <= k; ++j)
            ok = hash.add(states.at(j).data(), states.at(j).size());
        if (!ok)
            return {};
    }
    return hash.hex();
}

// The digests of the file's pieces, on a few threads once every state is made.
Pieces piecesOf(States &states, const std::atomic<bool> &writing)
{
    std::vector<std::string> lengths(size_t(states.count()));
    std::vector<std::string_view> parts;
    size_t total = 0;
    for (int k = 0; k < states.count(); ++k) {
        if (!writing || !states.wait(k))
            return {};
        total += states.at(k).size();
        lengths[size_t(k)] = lengthBytes(total);
        parts.push_back(lengths[size_t(k)]);
        for (int j = 0; j <= k; ++j)
            parts.push_back(states.at(j));
    }
    qint64 size = 0;
    for (std::string_view p : parts)
        size += qint64(p.size());
    Pieces made;
    made.bytes = pieceBytesFor(size);
    made.sha = bytePieces(parts, size, made.bytes);
    return made;
}

// The compressed backup of the snapshot the states make, from each state once.
std::string packedCopyOf(States &states, const std::atomic<bool> &writing)
{
    BackupCompressor packer;
    for (int k = 0; k < states.count(); ++k)
        if (!writing || !states.wait(k) || !packer.add(states.at(k)))
            return {};
    return packer.finish();
}

// Each block goes into the buffers as soon as its own state is made: its
// length, then every state up to its own.
void fillBlocks(States &states, BlockBuffers &buffers, std::atomic<bool> &tooLarge)
{
    size_t total = 0;
    for (int k = 0; k < states.count(); ++k) {
        if (!states.wait(k)) {
            buffers.stop();
            return;
        }
        total += states.at(k).size();
        if (total > size_t(INT32_MAX)) {
            tooLarge = true;
            buffers.stop();
            return;
        }
        const std::string len = lengthBytes(total);
        bool ok = buffers.append(len.data(), len.size());
        for (int j = 0; ok && j <= k; ++j)
            ok = buffers.append(states.at(j).data(), states.at(j).size());
        if (!ok)
            return;
    }
    buffers.finish();
}

// The buffers written in turn as the filler hands them on.
bool Saver::writeBuffers(int fd, const QString &fresh, BlockBuffers &buffers, bool direct)
{
    off_t at = 0;
    for (;;) {
        const std::optional<BlockBuffers::Chunk> chunk = buffers.next();
        if (!chunk)
            return false;
        // a direct write is of whole aligned blocks: the last one's tail goes through the cache
        const size_t whole =
            direct && chunk->last ? chunk->size / BlockBuffers::kAlign * BlockBuffers::kAlign : chunk->size;
        if (whole > 0 && !writeAt(fd, fresh, chunk->bytes, whole, at, direct))
            return false;
        if (whole < chunk->size) {
            direct = false;
            if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT) != 0)
                return fail(QStringLiteral("Ошибка записи в файл"), fresh);
            if (!writeAt(fd, fresh, chunk->bytes + whole, chunk->size - whole, at + off_t(whole), direct))
                return false;
        }
        at += off_t(chunk->size);
        if (chunk->last)
            return true;
        buffers.written();
    }
}

bool Saver::writeSnapshot(const QString &fresh, States &states)
{
    int fd = -1;
    bool direct = false;
    if (!create(fresh, fd, &direct))
        return false;
    BlockBuffers buffers;
    if (!buffers.allocated()) {
        ::close(fd);
        ::unlink(native(fresh).c_str());
        errno = ENOMEM;
        return fail(QStringLiteral("Ошибка записи в файл"), fresh);
    }
    states.start();
    std::atomic<bool> writing = true;
    std::future<QByteArray> digest = std::async(std::launch::async, [&] { return digestOf(states, writing); });
    std::future<Pieces> pieces = std::async(std::launch::async, [&] { return piecesOf(states, writing); });
    // The compressed backup of the new snapshot is made meanwhile: the next
    // save keeps it, and need not read this file back.
    std::future<std::string> copy = std::async(std::launch::async, [&] { return packedCopyOf(states, writing); });
    std::atomic<bool> tooLarge = false;
    std::thread filler([&] { fillBlocks(states, buffers, tooLarge); });
    bool ok = writeBuffers(fd, fresh, buffers, direct);
    if (!ok) {
        // nothing more is made or packed
        writing = false;
        buffers.stop();
        states.stop();
    }
    filler.join();
    if (tooLarge) {
        m_error = QStringLiteral("Размер данных превышает 2 ГБ");
        ok = false;
    }
    writing = ok;
    states.stop();
    m_pieces = pieces.get();
    m_sha = digest.get();
    m_copy = copy.get();
    ok = ok && !states.error();
    if (!ok) {
        ::close(fd);
        ::unlink(native(fresh).c_str()); // a cut file only takes room
        return false;
    }
    if (!syncAndClose(fd, fresh)) {
        ::unlink(native(fresh).c_str());
        return false;
    }
    return true;
}

QString backupName(const QString &path, const QDateTime &saved, int n)
{
    QString name = path + QLatin1Char('.') + saved.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (n > 1)
        name += QLatin1Char('-') + QString::number(n);
    return name + QStringLiteral(".bak");
}

bool isDatedBackup(const QString &fileName, const QString &base)
{
    return fileName.endsWith(QStringLiteral(".bak")) && backupDate().match(QStringView(fileName).chopped(4)).hasMatch()
        && snapshotNameOf(fileName) == base;
}

struct DatedBackup {
    int64_t mtime;
    QString path;
    FileId id;
};

// The dated backups of a snapshot, newest first.
std::vector<DatedBackup> datedBackups(const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.fileName();
    QDir dir(info.absolutePath());
    std::vector<DatedBackup> dated;
    for (const QString &name : dir.entryList(QDir::Files)) {
        struct stat st;
        const QString full = dir.filePath(name);
        if (isDatedBackup(name, base) && statRegular(full, st))
            dated.push_back({mtimeMs(st), full, {st.st_dev, st.st_ino}});
    }
    std::sort(dated.begin(), dated.end(), [](const DatedBackup &a, const DatedBackup &b) {
        return a.mtime != b.mtime ? a.mtime > b.mtime : a.path > b.path;
    });
    return dated;
}

// The current snapshot (and its checksum) kept under a dated name, and as
// "<file>.bak", before the new one takes its place. A save interrupted on the
// way left some of it done: what is in place already is kept, the rest made.
bool Saver::keepBackup(const struct stat &current)
{
    const QDateTime saved = QDateTime::fromMSecsSinceEpoch(mtimeMs(current));
    QString dated;
    bool kept = false;
    // The save that wrote the current file kept it compressed already: its
    // checksum names the snapshot it restores.
    if (const std::optional<Recorded> own = ownChecksum(m_path); own && own->size == qint64(current.st_size)) {
        for (const DatedBackup &b : datedBackups(m_path)) {
            const std::optional<Recorded> r = ownChecksum(b.path);
            if (r && r->restoredSize == own->size && r->restoredSha == own->sha) {
                dated = b.path;
                kept = true;
                break;
            }
        }
    }
    for (int n = 1; !kept; ++n) {
        dated = backupName(m_path, saved, n);
        struct stat st;
        if (::lstat(native(dated).c_str(), &st) != 0)
            break;
        if (st.st_ino == current.st_ino && st.st_dev == current.st_dev) {
            kept = true;
            break;
        }
    }
    if (!kept) {
        const Packed packed = packCurrent(current, dated);
        if (packed == Packed::Failed)
            return false;
        kept = packed == Packed::Yes;
    }
    if (!kept && !backup(m_path, dated))
        return false;
    // A dated backup kept already has its own checksum: the current one's may
    // be the new file's by now, put in place by the interrupted save.
    struct stat st;
    const QString sum = checksumPath(m_path), datedSum = checksumPath(dated);
    if ((!kept || !statRegular(datedSum, st)) && statRegular(sum, st) && !backup(sum, datedSum))
        return false;
    const QString latest = m_path + QStringLiteral(".bak");
    if (!sameFile(latest, dated)
        && !(backup(dated, latest + QStringLiteral(".tmp")) && rename(latest + QStringLiteral(".tmp"), latest)))
        return false;
    // ".bak" carries the checksum of what it is now, or none
    const QString latestSum = checksumPath(latest);
    if (!statRegular(datedSum, st))
        return remove(latestSum);
    return sameFile(latestSum, datedSum)
        || (backup(datedSum, latestSum + QStringLiteral(".tmp"))
            && rename(latestSum + QStringLiteral(".tmp"), latestSum));
}

// A current file without a compressed backup (saved by an earlier version,
// or its backup lost) is packed from its last block when that restores it
// exactly, as its own checksum tells; otherwise it is kept by a link as it is.
Saver::Packed Saver::packCurrent(const struct stat &current, const QString &dated)
{
    const std::optional<Recorded> own = ownChecksum(m_path);
    OpenFile file(m_path);
    if (!own || own->size != qint64(current.st_size) || file.fd < 0)
        return Packed::No;
    auto readAt = [&](char *to, size_t size, off_t at) {
        while (size > 0) {
            const ssize_t n = ::pread(file.fd, to, size, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            to += n;
            size -= size_t(n);
            at += n;
        }
        return true;
    };
    std::vector<uint32_t> lengths;
    off_t at = 0;
    while (at < current.st_size) {
        unsigned char len[4];
        if (!readAt(reinterpret_cast<char *>(len), 4, at))
            return Packed::No;
        const uint32_t l = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24;
        if (l > uint32_t(INT32_MAX) || (!lengths.empty() && l < lengths.back()) || lengths.size() >= 64)
            return Packed::No;
        lengths.push_back(l);
        at += 4 + off_t(l);
    }
    if (lengths.empty() || at != current.st_size)
        return Packed::No;
    std::string content(lengths.back(), '\0');
    if (!readAt(content.data(), content.size(), at - off_t(lengths.back())))
        return Packed::No;
    Sha256 restored;
    BackupCompressor packer;
    uint32_t previous = 0;
    for (uint32_t l : lengths) {
        const std::string len = lengthBytes(l);
        if (!restored.add(len.data(), len.size()) || !restored.add(content.data(), l)
            || !packer.add(std::string_view(content).substr(previous, l - previous)))
            return Packed::No;
        previous = l;
    }
    if (restored.hex() != own->sha)
        return Packed::No;
    const std::string packed = packer.finish();
    Sha256 hash;
    const QByteArray sha = !packed.empty() && hash.add(packed.data(), packed.size()) ? hash.hex() : QByteArray();
    struct stat st;
    if (sha.isEmpty())
        return Packed::No;
    if (!writeFile(dated, {std::string_view(packed)}))
        return Packed::Failed;
    if (!statRegular(dated, st)) {
        errno = EIO;
        fail(QStringLiteral("Невозможно сохранить резервную копию"), dated);
        return Packed::Failed;
    }
    const QByteArray text = checksumLines(st, sha, {}, own->size, own->sha);
    if (!writeFile(checksumPath(dated), {std::string_view(text.constData(), size_t(text.size()))})) {
        ::unlink(native(dated).c_str());
        return Packed::Failed;
    }
    return Packed::Yes;
}

// The new snapshot's compressed backup under the dated name of the new file,
// with a checksum of its own bytes and of the snapshot it restores.
bool Saver::keepCopy()
{
    struct stat st;
    if (m_copy.empty() || !statRegular(m_path, st))
        return true; // nothing packed: the next save keeps this file by a link
    const QDateTime saved = QDateTime::fromMSecsSinceEpoch(mtimeMs(st));
    QString dated;
    for (int n = 1;; ++n) {
        dated = backupName(m_path, saved, n);
        struct stat other;
        if (::lstat(native(dated).c_str(), &other) != 0)
            break;
    }
    Sha256 hash;
    const QByteArray sha = hash.add(m_copy.data(), m_copy.size()) ? hash.hex() : QByteArray();
    if (sha.isEmpty() || !writeFile(dated, {std::string_view(m_copy)}))
        return sha.isEmpty() ? (errno = EIO, fail(QStringLiteral("Невозможно сохранить резервную копию"), dated))
                             : false;
    struct stat packed;
    if (!statRegular(dated, packed)) {
        errno = EIO;
        return fail(QStringLiteral("Невозможно сохранить резервную копию"), dated);
    }
    const QByteArray text = checksumLines(packed, sha, {}, qint64(st.st_size), m_sha);
    return writeFile(checksumPath(dated), {std::string_view(text.constData(), size_t(text.size()))});
}

// The checksum of the new file, beside it under its name, before anything else
// happens to it: a new file without one was cut short.
bool Saver::writeChecksum(const QString &fresh)
{
    struct stat st;
    if (m_sha.isEmpty() || !statRegular(fresh, st)) {
        errno = EIO;
        return fail(QStringLiteral("Невозможно прочитать записанный файл"), fresh);
    }
    const QByteArray text = checksumLines(st, m_sha, m_pieces);
    return writeFile(checksumPath(fresh), {std::string_view(text.constData(), size_t(text.size()))});
}

// What interrupted saves left and this one did not take up: temporary names
// and the new file's checksum, now under the snapshot's name.
bool Saver::removeLeftovers()
{
    const QFileInfo info(m_path);
    const QString base = info.fileName();
    QDir dir(info.absolutePath());
    for (const QString &name :
         dir.entryList({base + QStringLiteral(".*")}, QDir::Files | QDir::System | QDir::Hidden)) {
        const bool left = name.endsWith(QStringLiteral(".tmp")) || name.endsWith(QStringLiteral(".tmp.new"))
            || name.endsWith(QStringLiteral(".sum.new")) || name.endsWith(QStringLiteral(".bak.new"))
            || name == base + QStringLiteral(".new.sum");
        if (left && !remove(dir.filePath(name)))
            return false;
    }
    return true;
}

// After the save the current snapshot is the newest dated backup; when there
// will be more than the generations kept, the files are opened now and
// checked on another thread while the new snapshot is written.
void Saver::lookForNewestGood()
{
    struct Candidate {
        int64_t mtime;
        std::shared_ptr<OpenFile> file;
        std::vector<Recorded> sums;
    };
    std::vector<Candidate> candidates;
    struct stat current;
    const bool hasCurrent = statRegular(m_path, current);
    if (hasCurrent)
        candidates.push_back({mtimeMs(current), std::make_shared<OpenFile>(m_path), recordedChecksums(m_path)});
    size_t count = hasCurrent ? 1 : 0;
    for (const DatedBackup &b : datedBackups(m_path)) {
        if (hasCurrent && b.id == FileId {current.st_dev, current.st_ino})
            continue; // the current one, kept already
        candidates.push_back({b.mtime, std::make_shared<OpenFile>(b.path), recordedChecksums(b.path)});
        ++count;
    }
    if (count + 1 <= size_t(kBackupGenerations)) // the new file's compressed backup is one more
        return; // nothing will be pruned
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.mtime > b.mtime; });
    m_newestGood = std::async(std::launch::async, [candidates = std::move(candidates)]() -> std::optional<FileId> {
        for (const Candidate &c : candidates) {
            struct stat st;
            if (verdictOf(c.file->fd, c.sums) == ChecksumVerdict::Matches && ::fstat(c.file->fd, &st) == 0)
                return FileId {st.st_dev, st.st_ino};
        }
        return std::nullopt;
    });
}

// The newest dated backups stay, and in any case the newest one whose
// checksum still matches.
bool Saver::pruneBackups()
{
    const std::vector<DatedBackup> dated = datedBackups(m_path);
    if (dated.size() <= size_t(kBackupGenerations))
        return true;
    const bool looked = m_newestGood.valid();
    const std::optional<FileId> newestGood = looked ? m_newestGood.get() : std::nullopt;
    bool goodKept = false;
    for (size_t i = 0; i < dated.size(); ++i) {
        const QString &file = dated[i].path;
        const bool good =
            !goodKept && (looked ? newestGood == dated[i].id : checkChecksum(file) == ChecksumVerdict::Matches);
        if (i < size_t(kBackupGenerations) || good) {
            goodKept = goodKept || good;
            continue;
        }
        if (!remove(file) || !remove(checksumPath(file)))
            return false;
    }
    return true;
}

// The new file's checksum becomes the snapshot's, while it stays under the new
// file's name too: at every instant each of the two files has its own.
bool Saver::putChecksumInPlace(const QString &fresh)
{
    const QString sum = checksumPath(m_path);
    return backup(checksumPath(fresh), sum + QStringLiteral(".tmp")) && rename(sum + QStringLiteral(".tmp"), sum);
}

SaveResult Saver::run(States &states)
{
    const QString fresh = m_path + QStringLiteral(".new");
    const QString sum = checksumPath(m_path);
    auto dropFresh = [&] {
        ::unlink(native(fresh).c_str());
        ::unlink(native(checksumPath(fresh)).c_str());
        ::unlink(native(sum + QStringLiteral(".tmp")).c_str());
    };
    lookForNewestGood();
    if (!writeSnapshot(fresh, states)) {
        if (states.error())
            std::rethrow_exception(states.error());
        return {false, m_error};
    }
    if (!writeChecksum(fresh)) {
        dropFresh();
        return {false, m_error};
    }
    struct stat current;
    if (statRegular(m_path, current) && !keepBackup(current)) {
        dropFresh();
        return {false, m_error};
    }
    // the new file's checksum and the backups are on the disk before any name changes
    if (!syncFolder() || !putChecksumInPlace(fresh)) {
        dropFresh();
        return {false, m_error};
    }
    if (!rename(fresh, m_path)) {
        // the current file keeps its checksum under its own name too, where its
        // dated backup is a copy rather than another name of it
        const QString latestSum = checksumPath(m_path + QStringLiteral(".bak"));
        ::unlink(native(sum + QStringLiteral(".tmp")).c_str());
        if (QFile::copy(latestSum, sum + QStringLiteral(".tmp")))
            ::rename(native(sum + QStringLiteral(".tmp")).c_str(), native(sum).c_str());
        dropFresh();
        return {false, m_error};
    }
    // From here on the new snapshot is in place: what fails is told, but the save stands.
    const QString warning = QStringLiteral("Данные сохранены в файл \"%1\", но: ").arg(shown(m_path));
    if (!keepCopy() || !syncFolder() || !pruneBackups() || !removeLeftovers())
        return {true, warning + m_error, m_sha};
    return {true, {}, m_sha};
}

} // namespace

SaveResult saveSnapshotFile(const QString &path, const std::vector<std::string> &states, const SaveStepHook &hook)
{
    States made(int(states.size()), [&states](int k) { return std::string_view(states[size_t(k)]); });
    return Saver(path, hook).run(made);
}

SaveResult saveSnapshotFile(const QString &path, int count, const std::function<std::string(int k)> &state,
                            const SaveStepHook &hook)
{
    std::vector<std::string> kept(size_t(std::max(count, 0)));
    States made(count, [&](int k) {
        kept[size_t(k)] = state(k);
        return std::string_view(kept[size_t(k)]);
    });
    return Saver(path, hook).run(made);
}

ChecksumVerdict checkChecksum(const QString &path)
{
    OpenFile file(path);
    return verdictOf(file.fd, recordedChecksums(path));
}

ChecksumVerdict checkChecksum(const QString &path, QByteArray &digest)
{
    OpenFile file(path);
    const std::vector<Recorded> recorded = recordedChecksums(path);
    digest = matchByPieces(file.fd, recorded, kHashThreadsBesideLoad);
    if (!digest.isEmpty())
        return ChecksumVerdict::Matches;
    digest = file.fd < 0 ? QByteArray() : fileSha256(file.fd);
    return verdictOf(file.fd, recorded, &digest);
}

QByteArray fileChecksum(const QString &path)
{
    OpenFile file(path);
    return file.fd < 0 ? QByteArray() : fileSha256(file.fd);
}

QString openSnapshot(QFile &file, const QString &path, int *errnum)
{
    if (errnum)
        *errnum = 0;
    // Without O_NONBLOCK the open of a named pipe would wait for a writer for ever.
    const int fd = ::open(native(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errnum)
            *errnum = errno;
        return errno == ENOENT ? QStringLiteral("файл не найден") : readErrorText(errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("это не обычный файл");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
}

std::vector<SnapshotCopy> recoveryCandidates(const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.fileName();
    QDir dir(info.absolutePath());
    std::set<std::pair<dev_t, ino_t>> seen;
    struct stat st;
    if (statRegular(path, st))
        seen.insert({st.st_dev, st.st_ino}); // the snapshot itself is not a copy of it
    std::vector<SnapshotCopy> out;
    auto add = [&](const QString &file) {
        struct stat s;
        if (!statRegular(file, s) || !seen.insert({s.st_dev, s.st_ino}).second)
            return;
        out.push_back({file, QDateTime::fromMSecsSinceEpoch(mtimeMs(s))});
    };
    std::vector<SnapshotCopy> backups;
    for (const QString &name : dir.entryList(QDir::Files))
        if (name == base + QStringLiteral(".new") || name == base + QStringLiteral(".bak")
            || isDatedBackup(name, base)) {
            struct stat s;
            if (statRegular(dir.filePath(name), s))
                backups.push_back({dir.filePath(name), QDateTime::fromMSecsSinceEpoch(mtimeMs(s))});
        }
    // newest first; of one date the new file, then ".bak", then the dated name
    auto rank = [](const QString &p) {
        return p.endsWith(QStringLiteral(".new")) ? 0 : p.endsWith(QStringLiteral(".bin.bak")) ? 1 : 2;
    };
    std::stable_sort(backups.begin(), backups.end(), [&](const SnapshotCopy &a, const SnapshotCopy &b) {
        return a.saved != b.saved ? a.saved > b.saved : rank(a.path) < rank(b.path);
    });
    for (const SnapshotCopy &b : backups)
        add(b.path);
    return out;
}

bool isCompressedCopy(const QString &path)
{
    OpenFile file(path);
    char head[kBackupHeadBytes];
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const ssize_t n = ::pread(file.fd, head, sizeof head, 0);
    return n > 0 && isCompressedBackup(std::string_view(head, size_t(n)));
}

UnpackedCopy unpackCopy(const QString &path, uint64_t maxContent)
{
    UnpackedCopy out;
    QFile file;
    int errnum = 0;
    if (QString refused = openSnapshot(file, path, &errnum); !refused.isEmpty()) {
        out.error = refused;
        return out;
    }
    // packed data is never larger than what it packs, give or take zstd's framing
    if (uint64_t(file.size()) > maxContent + maxContent / 64 + (1 << 20)) {
        out.error = QStringLiteral("файл слишком велик для сжатой резервной копии (%1 байт)").arg(file.size());
        return out;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size()) {
        out.error = readErrorText(EIO);
        return out;
    }
    out.unpacked = unpackBackup(std::string_view(bytes.constData(), size_t(bytes.size())), maxContent, 64);
    if (!out.unpacked.error.empty()) {
        out.error = QString::fromStdString(out.unpacked.error);
        return out;
    }
    // the digest of the snapshot it restores, block by block as the file holds them
    Sha256 hash;
    bool ok = true;
    for (size_t k = 0; ok && k < out.unpacked.count(); ++k) {
        const std::string len = lengthBytes(out.unpacked.lengths[k]);
        ok = hash.add(len.data(), len.size()) && hash.add(out.unpacked.content.data(), out.unpacked.lengths[k]);
    }
    out.sha256 = ok ? hash.hex() : QByteArray();
    const std::vector<Recorded> recorded = recordedChecksums(path);
    const bool named =
        std::any_of(recorded.begin(), recorded.end(), [](const Recorded &r) { return r.restoredSize >= 0; });
    const bool matches = std::any_of(recorded.begin(), recorded.end(), [&](const Recorded &r) {
        return r.restoredSize == qint64(out.unpacked.snapshotBytes()) && r.restoredSha == out.sha256;
    });
    if (out.sha256.isEmpty() || (named && !matches)) {
        out.unpacked = {};
        out.error = QStringLiteral("распакованный снимок не совпадает с контрольной суммой");
    }
    return out;
}

SaveResult restoreCopy(const QString &backup, const QString &path, const SaveStepHook &hook)
{
    const UnpackedCopy copy = unpackCopy(backup);
    if (!copy.error.isEmpty())
        return {false, QStringLiteral("Резервная копия \"%1\": %2.").arg(shown(backup), copy.error), {}};
    const UnpackedBackup &u = copy.unpacked;
    States made(int(u.count()), [&u](int k) { return u.state(size_t(k)); });
    SaveResult result = Saver(path, hook).run(made);
    // what is in place is what the backup held
    if (result.saved && result.sha256 != copy.sha256)
        return {false,
                QStringLiteral("Восстановленный файл \"%1\" не совпадает с резервной копией \"%2\".")
                    .arg(shown(path), shown(backup)),
                {}};
    return result;
}

} // namespace data
