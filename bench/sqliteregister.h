#pragma once

#include <sqlite3.h>

namespace data {
class TDM;
}

namespace bench {

// The register's four large tables copied into SQLite in one transaction, with
// every key an INTEGER PRIMARY KEY and the covering index of the parameter
// condition (the link, the parameter and its value), as a competent user
// declares them. Detach the parameter values from their master first, so that
// every row is copied.
void copyRegister(sqlite3 *db, data::TDM &dm);

} // namespace bench
