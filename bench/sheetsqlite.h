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
void check(int rc, sqlite3* db, int want = SQLITE_OK);

// Table t(n, c0, c1, ...): row n holds text(n, c) in UTF-8 for each column.
sqlite3* sqliteOfTexts(std::size_t rows, int columns, const std::function<std::string(std::size_t, int)>& text);

// SELECT every row of t in order and write it as `format` (text, CSV, HTML,
// XML or RTF) with stdio, synced and renamed into place as saveSheet does;
// the time in ms. Another query may stand in for t; with titles, they come
// first and the query gives the cells alone (no leading row number).
double sqliteWrite(sqlite3* db, exporting::Format format, const QString& path, int columns,
                   const char* query = nullptr, const std::vector<std::string>* titles = nullptr);

}  // namespace bench
