/*
 * Puts a version record into the executable and reads such a record back out of a program's file.
 * The record is built at compile time behind a marker; reading scans the file for that marker,
 * copies the bytes found there into the same struct and accepts them only if format, counts and
 * checksum agree. The result is turned into the text to show, which is empty when nothing usable
 * was found. Writing and reading share one raw layout and one checksum, so both must change
 * together.
 */
#include "versioninfo.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdint>
#include <cstring>

namespace app {

namespace {

constexpr int kMaxTranslations = 4;
constexpr int kMaxStrings = 8;
constexpr int kKeySize = 32;
constexpr int kValueSize = 128;
constexpr std::uint32_t kFormat = 1;

// Kept reversed so that the only forward copy of the marker in the
// executable is the record's own.
constexpr char kReversedMagic[] = "DROCERNOISREVKTF";
constexpr int kMagicSize = 16;

struct StoredString {
    std::uint32_t translation;
    char key[kKeySize];
    char value[kValueSize];
};

struct StoredRecord {
    char magic[kMagicSize];
    std::uint32_t format;
    std::uint32_t hasFixedPart;
    std::uint32_t fileVersionMS;
    std::uint32_t fileVersionLS;
    std::uint32_t productVersionMS;
    std::uint32_t productVersionLS;
    std::uint32_t translationCount;
    std::uint32_t translations[kMaxTranslations];
    std::uint32_t stringCount;
    StoredString strings[kMaxStrings];
    std::uint32_t checksum;
};

// Records are copied as raw bytes in both directions, so the struct must have no padding. With
// these limits the sum is 16 + 28 + 16 + 4 + 8 * 164 + 4 = 1380 bytes.
static_assert(sizeof(StoredRecord)
              == 16 + 4 * 7 + 4 * kMaxTranslations + 4 + kMaxStrings * (4 + kKeySize + kValueSize) + 4);

// Feeds the value in byte by byte, lowest first, with xor and then multiply as in FNV-1a; unsigned
// overflow simply wraps.
constexpr void mix(std::uint32_t &hash, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        hash ^= (value >> (8 * i)) & 0xffu;
        hash *= 16777619u;
    }
}

// Stops at the first zero byte, so the padding behind a text does not count. The cast to uint8_t
// keeps bytes above 127 from being sign-extended.
constexpr void mixText(std::uint32_t &hash, const char *text, int size)
{
    for (int i = 0; i < size && text[i]; ++i)
        mix(hash, std::uint8_t(text[i]));
}

// Over the meaningful fields only, so that it can be computed at compile
// time and a stray copy of the marker never passes for a record.
constexpr std::uint32_t checksumOf(const StoredRecord &r)
{
    std::uint32_t hash = 2166136261u;
    mix(hash, r.format);
    mix(hash, r.hasFixedPart);
    mix(hash, r.fileVersionMS);
    mix(hash, r.fileVersionLS);
    mix(hash, r.productVersionMS);
    mix(hash, r.productVersionLS);
    mix(hash, r.translationCount);
    for (std::uint32_t i = 0; i < r.translationCount && i < kMaxTranslations; ++i)
        mix(hash, r.translations[i]);
    mix(hash, r.stringCount);
    for (std::uint32_t i = 0; i < r.stringCount && i < kMaxStrings; ++i) {
        mix(hash, r.strings[i].translation);
        mixText(hash, r.strings[i].key, kKeySize);
        // Separates key from value: without it "ab" + "c" and "a" + "bc" would give the same hash.
        mix(hash, 0);
        mixText(hash, r.strings[i].value, kValueSize);
    }
    return hash;
}

// Keeps at most N - 1 bytes and zeroes the rest, so the field always ends in a zero: a key holds
// up to 31 bytes, a value 127.
template<int N>
constexpr void copyText(char (&target)[N], const char *text)
{
    int i = 0;
    for (; text[i] && i < N - 1; ++i)
        target[i] = text[i];
    for (; i < N; ++i)
        target[i] = 0;
}

constexpr StoredRecord programRecord()
{
    StoredRecord r {};
    for (int i = 0; i < kMagicSize; ++i)
        r.magic[i] = kReversedMagic[kMagicSize - 1 - i];
    r.format = kFormat;
    r.hasFixedPart = 1;
    // The first number goes in the high 16 bits and the second in the low ones: 1.4 becomes
    // 0x00010004.
    r.fileVersionMS = (1u << 16) | 4u;
    r.fileVersionLS = 0;
    r.productVersionMS = (1u << 16) | 4u;
    r.productVersionLS = 0;
    r.translationCount = 1;
    r.translations[0] = (0x0419u << 16) | 1251u; // Russian, Windows-1251
    const char *const pairs[][2] = {
        {"CompanyName", ""},         {"FileDescription", ""},         {"FileVersion", "1.4"},
        {"InternalName", "faultek"}, {"OriginalFilename", "faultek"}, {"ProductName", "faultek"},
        {"ProductVersion", "1.4"},
    };
    r.stringCount = sizeof(pairs) / sizeof(pairs[0]);
    for (std::uint32_t i = 0; i < r.stringCount; ++i) {
        // An index into translations, not a language code; firstTranslationString looks for 0.
        r.strings[i].translation = 0;
        copyText(r.strings[i].key, pairs[i][0]);
        copyText(r.strings[i].value, pairs[i][1]);
    }
    r.checksum = checksumOf(r);
    return r;
}

#if defined(__ELF__)
// No code refers to the record by name, so without "used" the compiler could drop it from the
// executable.
[[gnu::used, gnu::section(".faultek_version")]]
#endif
const StoredRecord embeddedRecord = programRecord();

QByteArray magic()
{
    QByteArray m(kMagicSize, Qt::Uninitialized);
    for (int i = 0; i < kMagicSize; ++i)
        m[i] = kReversedMagic[kMagicSize - 1 - i];
    return m;
}

QString textOf(const char *field, int size)
{
    // The length is capped by the field's size, so a field filled to its last byte without a zero
    // is still read within its bounds.
    return QString::fromUtf8(field, qsizetype(qstrnlen(field, size_t(size))));
}

std::optional<VersionInfo> decode(const StoredRecord &r)
{
    // The counts are checked first because the loops below use them as limits on fixed arrays.
    if (r.format != kFormat || r.translationCount > kMaxTranslations || r.stringCount > kMaxStrings)
        return std::nullopt;
    if (checksumOf(r) != r.checksum)
        return std::nullopt;
    VersionInfo info;
    info.hasFixedPart = r.hasFixedPart != 0;
    info.fileVersionMS = r.fileVersionMS;
    info.fileVersionLS = r.fileVersionLS;
    info.productVersionMS = r.productVersionMS;
    info.productVersionLS = r.productVersionLS;
    for (std::uint32_t i = 0; i < r.translationCount; ++i)
        info.translations.append(r.translations[i]);
    for (std::uint32_t i = 0; i < r.stringCount; ++i) {
        const StoredString &s = r.strings[i];
        info.strings.append({int(s.translation), textOf(s.key, kKeySize), textOf(s.value, kValueSize)});
    }
    return info;
}

} // namespace

QString VersionInfo::firstTranslationString(const QString &key) const
{
    if (translations.isEmpty())
        return QString();
    for (const String &s : strings) {
        if (s.translation == 0 && s.key == key)
            return s.value;
    }
    return QString();
}

// Tries the marker's occurrences in turn until one decodes. A hit with too few bytes left ends the
// search, since later hits would have even fewer.
std::optional<VersionInfo> parseVersionRecord(QByteArrayView fileBytes)
{
    const QByteArray marker = magic();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = fileBytes.indexOf(marker, from);
        if (at < 0 || fileBytes.size() - at < qsizetype(sizeof(StoredRecord)))
            return std::nullopt;
        StoredRecord record;
        // A record may start at any offset in the file, so it is copied into an aligned struct
        // instead of being read in place.
        std::memcpy(&record, fileBytes.data() + at, sizeof record);
        if (std::optional<VersionInfo> info = decode(record))
            return info;
        // Moves on by a single byte, so that a marker overlapping the rejected hit is not skipped.
        from = at + 1;
    }
}

std::optional<VersionInfo> readVersionRecord(const QString &executablePath)
{
    QFile file(executablePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The mapping lasts while the file object does, and the parsed info keeps its own copies of
    // the texts. If mapping fails, the whole file is read into memory instead.
    if (const uchar *data = file.map(0, file.size()))
        return parseVersionRecord(QByteArrayView(data, file.size()));
    return parseVersionRecord(file.readAll());
}

// Entries beyond 4 translations or 8 strings are dropped, and long texts are cut by copyText.
QByteArray encodeVersionRecord(const VersionInfo &info)
{
    StoredRecord r {};
    const QByteArray m = magic();
    std::memcpy(r.magic, m.constData(), kMagicSize);
    r.format = kFormat;
    r.hasFixedPart = info.hasFixedPart ? 1 : 0;
    r.fileVersionMS = info.fileVersionMS;
    r.fileVersionLS = info.fileVersionLS;
    r.productVersionMS = info.productVersionMS;
    r.productVersionLS = info.productVersionLS;
    r.translationCount = std::uint32_t(qMin<qsizetype>(info.translations.size(), kMaxTranslations));
    for (std::uint32_t i = 0; i < r.translationCount; ++i)
        r.translations[i] = info.translations[i];
    r.stringCount = std::uint32_t(qMin<qsizetype>(info.strings.size(), kMaxStrings));
    for (std::uint32_t i = 0; i < r.stringCount; ++i) {
        r.strings[i].translation = std::uint32_t(info.strings[i].translation);
        copyText(r.strings[i].key, info.strings[i].key.toUtf8().constData());
        copyText(r.strings[i].value, info.strings[i].value.toUtf8().constData());
    }
    // Computed last, because it covers the fields filled in above.
    r.checksum = checksumOf(r);
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

QString versionText(const std::optional<VersionInfo> &info)
{
    if (!info)
        return QString();
    // The embedded record answers here with "1.4"; an empty text counts as missing and leads to
    // the numeric form.
    QString fileVersion = info->firstTranslationString(QStringLiteral("FileVersion"));
    if (!fileVersion.isEmpty())
        return fileVersion;
    if (!info->hasFixedPart)
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(info->fileVersionMS >> 16)
        .arg(info->fileVersionMS & 0xffff)
        .arg(info->fileVersionLS >> 16)
        .arg(info->fileVersionLS & 0xffff);
}

QString versionTextOf(const QString &executablePath)
{
    return versionText(readVersionRecord(executablePath));
}

// Reads the program's own file again at each call; nothing is cached.
QString applicationVersionText()
{
    return versionTextOf(QCoreApplication::applicationFilePath());
}

} // namespace app
