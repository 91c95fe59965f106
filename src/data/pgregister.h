#pragma once

// The register's fifteen tables in a PostgreSQL database: the schema with its
// numbered migrations, and the moves of a whole register in (from a
// snapshot's states) and out (to states a snapshot file is made of).

#include "platform/db/columnstore.h"
#include "platform/db/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace data::pg {

class Connection;

// The schema version this program makes and reads.
int programSchemaVersion();

// The database's name of a table ("cliFaultek" -> "faultek") and of a column
// ("ID_Faultek" -> "id_faultek"): lower case, so they need no quotes in SQL.
std::string sqlTable(std::string_view tableName);
std::string sqlColumn(std::string_view fieldName);

// The key column of a table in the database: its own key, or "row_id" for
// the four suggestion lists, which have none; and the sequence it comes from.
std::string sqlKey(std::string_view tableName);
bool hasOwnKey(std::string_view tableName);
std::string sqlSequence(std::string_view tableName);

// The rows of a table (those matching where, an SQL condition on its
// columns, or all), read by binary COPY in key order: each row's values in
// the order of the table's stored definition, its version and its key in
// the database. Throws Error, also when the server stops sending midway.
using RowSink = std::function<void(std::vector<db::Value> &&values, int64_t version, int64_t key)>;
void readRows(Connection &db, std::string_view tableName, const std::string &where, const RowSink &sink);

// Where readRowsInto puts a stretch of a table's rows: the cells of the
// table's store being loaded (beginLoad done), the part of it the stretch
// fills, and the versions and keys of its records (sized for every record).
struct LoadStretch {
    db::ColumnStore &cells;
    db::ColumnStore::Part &part;
    std::vector<int64_t> &versions;
    std::vector<int64_t> &keys;
    int64_t largestAutoInc = 0; // the largest value of the table's auto-increment column met
};
// The rows readRows gives, decoded from the server's bytes straight into
// records part.first, part.first + 1, ... (key order). Returns how many came;
// more than part.count is an Error, and so is a value of another type.
size_t readRowsInto(Connection &db, std::string_view tableName, const std::string &where, LoadStretch &into);

// The schema version the database holds; 0 when it holds none.
int schemaVersion(Connection &db);
// Creates the schema or brings it up to this program's version, in one
// transaction, with the reader and writer roles ("faultek_reader",
// "faultek_writer"). Returns the version it found. Throws Error when the
// database was made by a newer program.
int initSchema(Connection &db);
// Throws Error unless the database holds this program's schema.
void requireSchema(Connection &db);

// Copies the visible rows of the fifteen states into the tables, which must
// be empty, in one transaction; the key sequences then go on after the
// largest keys. Returns the rows written per table. Throws Error.
std::vector<size_t> pushStates(Connection &db, const std::vector<std::string> &states);
// The fifteen tables as states of a new snapshot (every row original), in
// key order.
std::vector<std::string> pullStates(Connection &db);

} // namespace data::pg
