#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// The version record compiled into the executable: a fixed version part,
// a list of translations and named strings per translation.
struct VersionInfo {
    struct String {
        int translation = 0; // index into translations
        QString key;
        QString value;
    };

    bool hasFixedPart = false;
    quint32 fileVersionMS = 0; // major << 16 | minor
    quint32 fileVersionLS = 0; // release << 16 | build
    quint32 productVersionMS = 0;
    quint32 productVersionLS = 0;
    QList<quint32> translations; // language << 16 | code page
    QList<String> strings;

    // The string under the first translation; empty when missing.
    QString firstTranslationString(const QString &key) const;
};

// Finds the record inside an executable file's bytes.
std::optional<VersionInfo> parseVersionRecord(QByteArrayView fileBytes);
std::optional<VersionInfo> readVersionRecord(const QString &executablePath);
// The record as it is stored; for writing test files. Nothing beyond the
// record's capacity (4 translations, 8 strings, keys of 31 and values of 127
// bytes) is kept.
QByteArray encodeVersionRecord(const VersionInfo &info);

// "FileVersion" of the first translation, else the fixed file version as
// four numbers joined by points, else empty.
QString versionText(const std::optional<VersionInfo> &info);
// The version text of the executable file at that path.
QString versionTextOf(const QString &executablePath);
// The running executable's version text.
QString applicationVersionText();

} // namespace app
