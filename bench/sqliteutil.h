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
// A new table holding the given columns of every visible row of a dataset.
void copyTable(sqlite3 *db, db::DataSet &ds, const std::string &table, const std::vector<std::string> &columns);

} // namespace bench
