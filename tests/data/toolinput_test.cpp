// faultek-data holds at most what its input formats allow, and never more of
// a file than it needs: huge sparse files are refused or read in pieces.

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    std::string err;
    long maxRssKb = 0;
};

// The tool run on its own, with what it said on stderr and the most memory it held.
ToolRun runTool(const std::vector<std::string> &args)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        std::vector<char *> argv {const_cast<char *>(FAULTEK_DATA_TOOL)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(FAULTEK_DATA_TOOL, argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    ToolRun r;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        r.err.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage usage { };
    ::wait4(child, &status, 0, &usage);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

// A file of the given size whose first bytes are given and the rest a hole.
void sparseFile(const QString &path, const QByteArray &head, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(head);
    ASSERT_TRUE(f.resize(size)) << "the file system holds no sparse file of " << size << " bytes";
}

} // namespace

TEST(DataToolInput, HugeSparseFilesAreRefusedOrReadInPieces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr qint64 kGiB = qint64(1) << 30;
    struct Case {
        const char *what;
        QByteArray head;
        qint64 size;
        const char *command;
        int exitCode;
        const char *says; // on stderr
    };
    const Case cases[] = {
        // fifteen empty blocks and then 3 GB of nothing: read as a snapshot, the rest never held
        {"3 GB of zeros, checked", {}, 3 * kGiB, "check", 1, "лишние байты после последнего блока: 3221225412"},
        {"3 GB of zeros, shown", {}, 3 * kGiB, "dump", 0, ""},
        {"a packet over 2 GB", QByteArray("\x96\x19\xE0\xBD", 4), 2 * kGiB + 1, "dump", 1,
         "файл слишком велик (2147483649 байт): пакет данных не бывает больше 2147483647 байт"},
        {"an XML packet over 2 GB", QByteArray("<?xml version=\"1.0\"?>"), 2 * kGiB + 1, "check", 1,
         "пакет данных не бывает больше"},
        {"a snapshot over fifteen blocks of 2 GB",
         {},
         33 * kGiB,
         "check",
         1,
         "файл снимка не бывает больше 32212254765 байт"},
        // a first block longer than the file: refused before anything is read
        {"a block longer than the file", QByteArray("\xF0\xFF\xFF\x7F", 4), kGiB, "dump", 1,
         "обрывается: нужно 2147483632 байт"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.path() + "/input.bin";
        sparseFile(file, c.head, c.size);
        const ToolRun r = runTool({c.command, file.toStdString()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
        // what it held is nowhere near the file's size
        EXPECT_LT(r.maxRssKb, 300 * 1024) << r.maxRssKb << " KB";
        QFile::remove(file);
    }
}
