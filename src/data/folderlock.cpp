#include "folderlock.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace data {

namespace {

std::string native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// What a lock file says of the copy that wrote it: its process, program and
// computer, one a line.
struct Contents {
    bool empty = true;
    bool valid = false;
    qint64 pid = 0;
    QString host;
};

Contents readContents(int fd)
{
    char buffer[1024];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    Contents c;
    if (n <= 0)
        return c;
    c.empty = false;
    const QList<QByteArray> lines = QByteArray(buffer, qsizetype(n)).split('\n');
    if (lines.size() < 3)
        return c;
    bool ok = false;
    c.pid = lines[0].toLongLong(&ok);
    c.host = QString::fromUtf8(lines[2]);
    c.valid = ok && c.pid > 0 && !c.host.isEmpty();
    return c;
}

bool processRuns(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

QString FolderLock::hostName()
{
    return QSysInfo::machineHostName();
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): each state a lock file can be found in is one branch with its own message
std::unique_ptr<FolderLock> FolderLock::take(const QString &path, Attempt &attempt)
{
    attempt = {};
    const std::string name = native(path);
    // Each round sees what is at the path now; another copy may be taking or
    // freeing it at the same moment.
    for (int round = 0; round < 8; ++round) {
        struct stat st;
        const bool existed = ::lstat(name.c_str(), &st) == 0;
        if (existed && !S_ISREG(st.st_mode)) {
            // an empty folder holds nothing; one with files in it is not ours to remove
            if (S_ISDIR(st.st_mode) && ::rmdir(name.c_str()) == 0) {
                attempt.replaced = QStringLiteral("был пустой папкой");
                continue;
            }
            attempt.outcome = Outcome::NotAFile;
            return nullptr;
        }
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int e = errno;
            if (e == ELOOP || e == EISDIR || e == ENXIO)
                continue; // replaced meanwhile: looked at again
            // Another user's lock file: read, it still tells whether its copy runs;
            // one that nobody holds goes, as the folder allows.
            if ((e == EACCES || e == EPERM) && existed) {
                const int reader = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (reader >= 0) {
                    const bool held = ::flock(reader, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                    const Contents c = readContents(reader);
                    ::close(reader);
                    if (held) {
                        attempt.outcome = Outcome::Held;
                        if (c.valid) {
                            attempt.pid = c.pid;
                            attempt.host = c.host;
                        }
                        return nullptr;
                    }
                    if (c.valid && c.host != hostName()) {
                        attempt.outcome = Outcome::OtherComputer;
                        attempt.pid = c.pid;
                        attempt.host = c.host;
                        return nullptr;
                    }
                    if (::unlink(name.c_str()) == 0)
                        continue;
                }
            }
            attempt.outcome = Outcome::Failed;
            attempt.errnum = e;
            return nullptr;
        }
        bool locks = true;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            if (e == EWOULDBLOCK) {
                const Contents c = readContents(fd);
                ::close(fd);
                attempt.outcome = Outcome::Held;
                if (c.valid) {
                    attempt.pid = c.pid;
                    attempt.host = c.host;
                }
                return nullptr;
            }
            if (e != ENOLCK && e != EOPNOTSUPP && e != EINVAL) {
                ::close(fd);
                attempt.outcome = Outcome::Failed;
                attempt.errnum = e;
                return nullptr;
            }
            locks = false; // a file system without locks: only the file's contents tell
        }
        // The copy that held it may have removed it meanwhile: then a lock on
        // this file keeps nobody off, and the round starts again.
        struct stat held, now;
        if (::fstat(fd, &held) != 0 || ::lstat(name.c_str(), &now) != 0 || held.st_dev != now.st_dev
            || held.st_ino != now.st_ino) {
            ::close(fd);
            continue;
        }
        const Contents c = readContents(fd);
        if (c.valid && c.host != hostName()) {
            ::close(fd);
            attempt.outcome = Outcome::OtherComputer;
            attempt.pid = c.pid;
            attempt.host = c.host;
            return nullptr;
        }
        if (!locks && c.valid && processRuns(c.pid)) {
            ::close(fd);
            attempt.outcome = Outcome::Held;
            attempt.pid = c.pid;
            attempt.host = c.host;
            return nullptr;
        }
        if (!c.valid && (existed || !c.empty))
            attempt.replaced = c.empty ? QStringLiteral("был пуст") : QStringLiteral("был испорчен");
        const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
            + QCoreApplication::applicationName().toUtf8() + '\n' + hostName().toUtf8() + '\n';
        ssize_t written = -1;
        if (::ftruncate(fd, 0) == 0) {
            do
                written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
            while (written < 0 && errno == EINTR);
            if (written >= 0 && written < text.size())
                errno = ENOSPC;
        }
        if (written != text.size()) {
            const int e = errno;
            ::unlink(name.c_str()); // it names nobody now
            ::close(fd);
            attempt.outcome = Outcome::Failed;
            attempt.errnum = e;
            return nullptr;
        }
        attempt.outcome = Outcome::Taken;
        return std::unique_ptr<FolderLock>(new FolderLock(path, fd));
    }
    attempt.outcome = Outcome::Failed;
    attempt.errnum = EAGAIN;
    return nullptr;
}

FolderLock::~FolderLock()
{
    // removed while still held, so that nobody takes a file about to go
    ::unlink(native(m_path).c_str());
    ::close(m_fd);
}

} // namespace data
