// Saving is atomic: a failed export leaves an existing file as it was and
// says which file could not be written and why.

#include "exportfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace exporttest;

namespace {

// Rows enough to pass any small write limit.
class ManyRows final : public SheetSource {
public:
    explicit ManyRows(std::size_t rows)
        : m_rows(rows)
    {
    }
    const std::vector<Column> &columns() const override { return m_columns; }
    std::size_t rowCount() const override { return m_rows; }
    void fillRow(std::size_t index, Row &row) const override
    {
        row.kind = RowKind::Data;
        row.cells.resize(2);
        row.cells[0] = text(QString::number(index));
        row.cells[1] = text("Строка с кириллицей для объёма файла");
    }

private:
    std::vector<Column> m_columns {{"Номер"}, {"Текст"}};
    std::size_t m_rows;
};

const QByteArray oldContents("старое содержимое");

QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs `save` as an ordinary user when this process is the superuser, whom
// folder permissions do not stop; gives its result and message.
std::pair<bool, QString> saveAsUser(const std::function<bool(QString *)> &save)
{
    if (geteuid() != 0) {
        QString error;
        const bool saved = save(&error);
        return {saved, error};
    }
    int fds[2];
    if (pipe(fds) != 0)
        return {true, "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        QString error;
        const bool saved = setgid(65534) == 0 && setuid(65534) == 0 && save(&error);
        const QByteArray bytes = error.toUtf8();
        [[maybe_unused]] const auto n = ::write(fds[1], bytes.constData(), std::size_t(bytes.size()));
        _exit(saved ? 1 : 0);
    }
    close(fds[1]);
    QByteArray bytes;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {!WIFEXITED(status) || WEXITSTATUS(status) != 0, QString::fromUtf8(bytes)};
}

} // namespace

TEST(SaveSheet, ReplacesAnExistingFileWhenComplete)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    writeFile(path, oldContents);
    saveTo(dir, "out.txt", Format::Text, sampleSheet());
    EXPECT_TRUE(readFile(path).startsWith("\xEF\xBB\xBF"
                                          "Дата\t"));
    EXPECT_EQ(entries(dir), QStringList {"out.txt"});
}

TEST(SaveSheet, MissingFolderNamesTheFileAndTheCause)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("нет/out.csv");
    QString error;
    EXPECT_FALSE(saveSheet(Format::Csv, sampleSheet(), path, &error));
    EXPECT_TRUE(error.startsWith("Could not write file \"" + QDir::toNativeSeparators(path) + "\": "))
        << error.toStdString();
    EXPECT_TRUE(error.contains("does not exist")) << error.toStdString();
    EXPECT_TRUE(entries(dir).isEmpty());
}

TEST(SaveSheet, FolderInPlaceOfTheFileOrNoName)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(saveSheet(Format::Html, sampleSheet(), dir.path(), &error));
    EXPECT_TRUE(error.contains("there is a folder")) << error.toStdString();
    EXPECT_FALSE(saveSheet(Format::Html, sampleSheet(), "", &error));
    EXPECT_EQ(error, "Could not write the file: no file name given");
}

// A folder that exists but takes no files (the system's /proc) is named as
// such, not as a missing folder.
TEST(SaveSheet, FolderThatTakesNoFilesIsNamed)
{
    if (!QFileInfo(QStringLiteral("/proc")).isDir())
        GTEST_SKIP() << "no /proc here";
    QString error;
    EXPECT_FALSE(saveSheet(Format::Html, sampleSheet(), QStringLiteral("/proc/report.txt"), &error));
    EXPECT_TRUE(error.startsWith("Could not write file \"/proc/report.txt\": ")) << error.toStdString();
    EXPECT_FALSE(error.contains("does not exist")) << error.toStdString();
    EXPECT_TRUE(error.contains("no files can be created") || error.contains("no permission")) << error.toStdString();
}

// Folder and file permissions that forbid the save, each leaving the old file.
TEST(SaveSheet, PermissionsKeepTheExistingFile)
{
    const struct {
        QFile::Permissions folder, file;
        const char *cause;
    } cases[] = {
        {QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther,
         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther, "no permission"},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther
             | QFile::ExeOther,
         QFile::ReadOwner | QFile::ReadOther, "the file is write-protected"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cause);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.txt");
        writeFile(path, oldContents);
        QFile::setPermissions(path, c.file);
        QFile::setPermissions(dir.path(), c.folder);
        const auto [saved, error] =
            saveAsUser([&](QString *e) { return saveSheet(Format::Text, sampleSheet(), path, e); });
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_FALSE(saved);
        EXPECT_EQ(readFile(path), oldContents);
        EXPECT_TRUE(error.startsWith("Could not write file \"" + QDir::toNativeSeparators(path) + "\": "))
            << error.toStdString();
        EXPECT_TRUE(error.contains(c.cause)) << error.toStdString();
        EXPECT_EQ(entries(dir), QStringList {"out.txt"});
    }
}

// A write that fails half way (here: past the process's file size limit)
// leaves the old file whole and no temporary file behind, for every format.
TEST(SaveSheet, FailureHalfWayKeepsTheExistingFile)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    for (Format format : {Format::Text, Format::Csv, Format::Html, Format::Rtf, Format::Xls, Format::Xml}) {
        SCOPED_TRACE(int(format));
        QTemporaryDir dir;
        const QString path = dir.filePath("out");
        writeFile(path, oldContents);
        rlimit small = old;
        small.rlim_cur = 256 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        const bool saved = saveSheet(format, ManyRows(200000), path, &error);
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(saved);
        EXPECT_EQ(readFile(path), oldContents);
        EXPECT_EQ(error, "Could not write file \"" + QDir::toNativeSeparators(path) + "\": the file is too large");
        EXPECT_EQ(entries(dir), QStringList {"out"});
    }
}

TEST(WriteSheet, FullDiskSaysSo)
{
    QFile full("/dev/full");
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        GTEST_SKIP() << "no /dev/full here";
    QString error;
    EXPECT_FALSE(writeSheet(Format::Csv, ManyRows(100000), full, &error));
    EXPECT_EQ(error, "Could not write the data: no space left on the disk");
}

// A long export tells how far it is; stopped half-way in any format it
// leaves no file behind, an old one as it was, and no error text.
TEST(SaveSheet, ProgressCountsTheRowsAndStoppingLeavesNoFile)
{
    const ManyRows sheet(10000);
    for (Format format : {Format::Text, Format::Csv, Format::Html, Format::Rtf, Format::Xls, Format::Xml}) {
        SCOPED_TRACE(int(format));
        QTemporaryDir dir;
        std::vector<std::size_t> told;
        WriteOptions options;
        options.progress = [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, 10000u);
            told.push_back(done);
            return true;
        };
        const QString whole = dir.filePath("whole");
        QString error;
        ASSERT_TRUE(saveSheet(format, sheet, whole, &error, options)) << error.toStdString();
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(told.back(), 10000u) << "the progress ends at the whole";

        // stopped at the third report: the new file is not made
        const QString fresh = dir.filePath("fresh");
        int reports = 0;
        options.progress = [&](std::size_t, std::size_t) { return ++reports < 3; };
        error = "not touched";
        EXPECT_FALSE(saveSheet(format, sheet, fresh, &error, options));
        EXPECT_EQ(error, QString()) << "a stop is no error";
        EXPECT_FALSE(QFile::exists(fresh));
        // and an old file at the path stays as it was
        writeFile(fresh, "old");
        reports = 0;
        EXPECT_FALSE(saveSheet(format, sheet, fresh, &error, options));
        EXPECT_EQ(readFile(fresh), QByteArray("old"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";

        // stopped at the last word, when everything is written: still no new file
        options.progress = [&](std::size_t done, std::size_t total) { return done < total; };
        EXPECT_FALSE(saveSheet(format, sheet, fresh, &error, options));
        EXPECT_EQ(error, QString());
        EXPECT_EQ(readFile(fresh), QByteArray("old"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";
    }
}
