#pragma once

// A small sheet with the cases that break writers (Cyrillic, quotes,
// semicolons, tabs, line breaks, empty cells, numbers, dates, a group row and a
// footer), a temporary folder, and readers run as separate programs.

#include "platform/export/writers.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace exporttest {

using namespace exporting;

Cell text(const QString &s);
Cell number(double value, const QString &shown, int decimals = -1);
Cell date(int y, int m, int d);
Cell dateTime(int y, int m, int d, int h, int min, int s);
Row row(RowKind kind, std::vector<Cell> cells, int level = 0);

// Columns "Дата", "Название", "Количество", "Примечание"; a title row, two
// data rows, a group row and a footer.
VectorSheet sampleSheet();
// The texts of sampleSheet() row by row, as the grid shows them.
std::vector<QStringList> sampleTexts();

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// What writeSheet puts on a buffer, failing the test on error.
QByteArray written(Format format, const SheetSource &sheet);
// Writes `sheet` to `dir/name` with saveSheet, failing the test on error.
QString saveTo(const QTemporaryDir &dir, const QString &name, Format format, const SheetSource &sheet);

// A python3 that can import `module` (empty for the standard library only).
std::optional<QString> python(const QString &module = {});
// Runs `program` with `args`; its standard output, or nothing when it failed
// (the failure is added to the test's messages).
std::optional<QByteArray> run(const QString &program, const QStringList &args, int timeoutMs = 120000);
// LibreOffice, if installed.
std::optional<QString> libreOffice();
// Converts `path` with LibreOffice (a profile of its own in `dir`) to
// `filter`, whose file gets the extension `extension`; the converted file's text.
QString convertWithLibreOffice(const QString &soffice, const QTemporaryDir &dir, const QString &path,
                               const QString &filter, const QString &extension);
// Runs a python script with the file as its argument and parses its JSON output.
std::optional<QJsonDocument> pythonJson(const QString &interpreter, const char *script, const QString &file);

} // namespace exporttest

#define SKIP_WITHOUT(reader, what)                                                                                     \
    if (!(reader))                                                                                                     \
    GTEST_SKIP() << "reader not installed: " << (what) << " (tools/setup installs it)"
