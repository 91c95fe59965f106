#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace db {
class DataSet;
}

namespace bench {

// Runs SQL that returns nothing; ends the benchmark on an error.
void exec(sqlite3 *db, const std::string &sql);
// Steps through every row of a query and counts them; with plan, prints its query plan first.
long long rows(sqlite3 *db, const std::string &sql, bool plan = false);
// The first column of every row of a query, as integers.
std::vector<long long> ids(sqlite3 *db, const std::string &sql);
// A new table holding the given columns of every visible row of a dataset;
// text columns use the collation registered by useEngineCollation. With
// firstIsKey the first column is the table's INTEGER PRIMARY KEY (its rowid).
void copyTable(sqlite3 *db, db::DataSet &ds, const std::string &table, const std::vector<std::string> &columns,
               bool firstIsKey = false);
// Registers the engine's own text comparison as the collation "RU", so SQLite
// sorts and compares text in the same Russian order as the engine, with the
// common prefix of two texts skipped first as a competent user writes it;
// "RU_WHOLE" is the same order compared from the first character, as the
// earlier benchmarks did (for printing the old reference beside the new).
void useEngineCollation(sqlite3 *db);
// SQLite's own way to save a database whole: the backup API into a new file,
// synced. Returns the milliseconds.
double backupTo(sqlite3 *db, const std::string &path);

// The given integer field of every row of a dataset's view, in view order.
std::vector<long long> viewIds(db::DataSet &ds, const std::string &field);
// Prints whether two result orders are the same row by row; false when not.
bool sameOrder(const std::string &what, const std::vector<long long> &engine, const std::vector<long long> &sqlite);

// Writes bytes to path in one write, then syncs the file when asked; returns
// the milliseconds it took (the physical limit of a save of that size).
double rawWrite(const std::string &path, size_t bytes, bool sync);
// Syncs an existing file to disk (what an equally durable save pays).
void syncFile(const std::string &path);

} // namespace bench
