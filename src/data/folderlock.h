#pragma once

#include <QString>

#include <memory>

namespace data {

// Keeps a second copy of the program off a data folder: a lock file held
// locked (flock) while the program runs and naming its process and computer.
// The system frees the lock of a process that ends in any way, so a file
// that nobody holds is stale whatever it contains; only a file naming another
// computer is left alone, since a copy running there may not be seen from here.
class FolderLock {
public:
    enum class Outcome {
        Taken,
        Held, // a running copy holds it: holder says which
        OtherComputer, // not held here, but names a copy on another computer
        NotAFile, // something else is in its place (a folder with files in it, a link)
        Failed, // the file cannot be made or written: errnum says why
    };
    struct Attempt {
        Outcome outcome = Outcome::Failed;
        qint64 pid = 0; // the holder, when its file says
        QString host;
        int errnum = 0;
        // Taken over a stale file that named no copy: what was there
        // ("был пуст", "был испорчен", "был пустой папкой"); empty after a copy that ended.
        QString replaced;
    };

    // Takes the lock at path; nullptr when it cannot, attempt says why.
    static std::unique_ptr<FolderLock> take(const QString &path, Attempt &attempt);
    // Frees the lock and removes its file.
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // What this computer is called in lock files.
    static QString hostName();

private:
    FolderLock(const QString &path, int fd)
        : m_path(path)
        , m_fd(fd)
    {
    }
    QString m_path;
    int m_fd;
};

} // namespace data
