/*
 * Checks how a version text is found in an executable's bytes. Records are built in memory,
 * encoded, placed in a file or a byte array, and read back by the parser. The FileVersion string
 * of the first translation wins, then the four numbers of the fixed part, and with neither the
 * text is empty. The last test reads the record in the running test executable itself.
 */
#include <app/versioninfo.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

app::VersionInfo record(const QString &fileVersion, quint32 ms, quint32 ls, bool fixedPart = true)
{
    app::VersionInfo info;
    info.hasFixedPart = fixedPart;
    info.fileVersionMS = ms;
    info.fileVersionLS = ls;
    info.translations = {(0x0419u << 16) | 1251u};
    // Both strings belong to translation 0, the only one here. With an empty fileVersion the entry
    // is still present, but blank.
    info.strings = {{0, QStringLiteral("FileDescription"), QString()}, {0, QStringLiteral("FileVersion"), fileVersion}};
    return info;
}

// An executable-like file: some bytes, the record, some more bytes.
QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    // The cases reuse one name. WriteOnly truncates the file, so nothing of a longer earlier case
    // remains, and the file is closed on return, before it is read.
    const QString path = dir.filePath(QStringLiteral("program.exe"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

} // namespace

TEST(VersionText, FromFileRecords)
{
    // The padding makes the reader search for the record instead of finding it at the start. In
    // the second case 0x00020000 and 0x00030007 split into 16-bit halves 2, 0, 3 and 7.
    const QByteArray padding(5000, 'x');
    const struct {
        const char *name;
        QByteArray content;
        QString expected;
    } cases[] = {
        {"FileVersion string", padding + app::encodeVersionRecord(record("1.4", 0x00010004, 0)) + padding, "1.4"},
        {"empty FileVersion: fixed version", padding + app::encodeVersionRecord(record("", 0x00020000, 0x00030007)),
         "2.0.3.7"},
        {"no fixed part, no string", app::encodeVersionRecord(record("", 0x00020000, 0x00030007, false)), ""},
        {"no record at all", padding, ""},
        {"empty file", QByteArray(), ""},
        {"record cut short", app::encodeVersionRecord(record("1.4", 0x00010004, 0)).left(100), ""},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::versionTextOf(writeFile(dir, c.content)), c.expected);
    }
    EXPECT_EQ(app::versionTextOf(dir.filePath(QStringLiteral("missing.exe"))), QString());
}

TEST(VersionText, DamagedRecordIsSkipped)
{
    QByteArray broken = app::encodeVersionRecord(record("9.9", 0x00090009, 0));
    broken[40] = char(broken[40] ^ 0x55); // a changed byte breaks the checksum
    const QByteArray good = app::encodeVersionRecord(record("1.4", 0x00010004, 0));
    // The damaged record stands first, so getting 1.4 and not 9.9 proves that the search went on
    // past it.
    const std::optional<app::VersionInfo> info = app::parseVersionRecord(broken + good);
    ASSERT_TRUE(info);
    EXPECT_EQ(app::versionText(info), QStringLiteral("1.4"));
    EXPECT_FALSE(app::parseVersionRecord(broken));
}

TEST(VersionText, StringsOfTheFirstTranslationOnly)
{
    app::VersionInfo info = record("", 0x00010002, 0x00030004);
    info.translations.append((0x0409u << 16) | 1252u);
    // This string belongs to translation 1, so 7.7 is passed over and the fixed numbers give
    // 1.2.3.4.
    info.strings = {{1, QStringLiteral("FileVersion"), QStringLiteral("7.7")}};
    EXPECT_EQ(app::versionText(app::parseVersionRecord(app::encodeVersionRecord(info))), QStringLiteral("1.2.3.4"));
}

TEST(VersionText, RunningExecutableCarriesItsRecord)
{
    const std::optional<app::VersionInfo> info = app::readVersionRecord(QCoreApplication::applicationFilePath());
    ASSERT_TRUE(info);
    EXPECT_EQ(app::applicationVersionText(), QStringLiteral("1.4"));
    EXPECT_EQ(info->fileVersionMS, 0x00010004u);
    EXPECT_EQ(info->fileVersionLS, 0u);
    ASSERT_EQ(info->translations.size(), 1);
    EXPECT_EQ(info->firstTranslationString(QStringLiteral("FileDescription")), QString());
}
