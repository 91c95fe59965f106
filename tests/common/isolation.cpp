#include "isolation.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

namespace {

bool writeText(const char *file, const QByteArray &text)
{
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

// Runs body in a child process and gives back what it returned; the child's
// own file system view may be changed by body without touching this one.
ChildResult inChild(const std::function<QString()> &body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const QByteArray text = body().toUtf8();
        (void)!::write(fds[1], text.constData(), size_t(text.size()));
        ::_exit(text.startsWith("unavailable:") ? 77 : 0);
    }
    ::close(fds[1]);
    QByteArray all;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        all.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), QString::fromUtf8(all)};
}

// In a child: a mount namespace of its own (in a user namespace when not
// root), so that folders can be made read-only or small there.
bool ownMounts()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        if (!writeText("/proc/self/setgroups", "deny")
            || !writeText("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !writeText("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool makeReadOnly(const QString &folder)
{
    const QByteArray f = QFile::encodeName(folder);
    return ::mount(f.constData(), f.constData(), nullptr, MS_BIND, nullptr) == 0
        && ::mount(nullptr, f.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

namespace {
constexpr uid_t kNobody = 65534;
}

bool giveToPlainUser(const QString &folder)
{
    if (::geteuid() != 0)
        return true;
    if (::chown(QFile::encodeName(folder).constData(), kNobody, kNobody) != 0)
        return false;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (::lchown(QFile::encodeName(it.next()).constData(), kNobody, kNobody) != 0)
            return false;
    return true;
}

bool becomePlainUser()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// In a child: a user without the rights of root, owning the test's folder.
bool asPlainUser(const QString &folder)
{
    return giveToPlainUser(folder) && becomePlainUser();
}

} // namespace testenv
