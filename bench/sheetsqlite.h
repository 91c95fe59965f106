#pragma once

// SQLite's side of the export benchmarks: a grid's display texts in a table
// in memory, and a SELECT of them written as an export format by a plain loop.

#include <platform/export/writers.h>

#include <QString>

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Ends the benchmark with SQLite's message unless rc is `want`.
void check(int rc, sqlite3 *db, int want = SQLITE_OK);

// Table t(n, c0, c1, ...): row n holds text(n, c) in UTF-8 for each column.
sqlite3 *sqliteOfTexts(std::size_t rows, int columns, const std::function<std::string(std::size_t, int)> &text);

// What SQLite's side knows of the sheet to write the bytes our writers
// write: the columns (titles, widths, alignment), the document's title and
// which columns hold numbers (shown as they are stored) or dates (shown as
// dd.MM.yyyy), which the XML gives as typed values and the markup aligns.
struct SheetLayout {
    enum class Typed { Text, Number, Date };
    std::vector<exporting::Column> columns;
    std::vector<Typed> typed;
    QString title;
};

// SELECT every row of t in order and write it as `format` (text, CSV, HTML,
// XML or RTF) into a buffer written 1 MB at a time, synced and renamed into
// place as saveSheet does; the time in ms. The bytes are the ones our writer
// puts out for the same texts (RTF: but for the column widths, which it
// measures from the texts; see rtfBody). Another query may stand in for t:
// it gives the records' cells alone (no leading row number), the titles
// then come from the layout.
double sqliteWrite(sqlite3 *db, exporting::Format format, const QString &path, const SheetLayout &layout,
                   const char *query = nullptr);

// The loop SQLite's side ran before it wrote our bytes: its own short markup,
// every text escaped by its own rules. Kept to show the old reference beside
// the new one.
double sqliteWriteOwnLayout(sqlite3 *db, exporting::Format format, const QString &path, int columns,
                            const char *query = nullptr, const std::vector<std::string> *titles = nullptr);

// An RTF file without what depends on the widths measured from the texts:
// from its first row on, with the numbers after every \cellx left out.
QByteArray rtfBody(const QByteArray &rtf);

// Whether two files hold the same bytes (RTF: the same rtfBody).
bool sameFiles(const QString &a, const QString &b, bool rtf = false);

} // namespace bench
