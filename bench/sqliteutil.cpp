/*
 * Runs SQLite beside the engine's own datasets so that the two can be compared on the same rows.
 * copyTable builds a table from a dataset, ids and viewIds read an id list from each side, and
 * sameOrder compares the lists. Text columns are declared with the RU collation, so
 * useEngineCollation must have run on the connection before copyTable creates them. A failure in
 * exec, prepare, useEngineCollation or backupTo prints a message and ends the process, so callers
 * get no error code.
 */
#include "sqliteutil.h"

#include "benchutil.h"

#include <platform/db/collation.h>
#include <platform/db/dataset.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace bench {

void exec(sqlite3 *db, const std::string &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n%s\n", err, sql.c_str());
        std::exit(1);
    }
}

namespace {

// The caller owns the statement and has to finalize it.
sqlite3_stmt *prepare(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n%s\n", sqlite3_errmsg(db), sql.c_str());
        std::exit(1);
    }
    return st;
}

// The engine's comparison as a competent SQLite user would register it: the
// common prefix of the two texts (to the start of the character the first
// difference is in) is skipped before the weights are compared. The weights
// are per character, so the order is the same as the whole comparison's.
int compareRu(void *, int na, const void *a, int nb, const void *b)
{
    const auto *pa = static_cast<const unsigned char *>(a);
    const auto *pb = static_cast<const unsigned char *>(b);
    const size_t n = size_t(std::min(na, nb));
    size_t i = 0;
    while (i < n && pa[i] == pb[i])
        ++i;
    // The bytes can part in the middle of a character. й is D0 B9 and к is D0 BA: they differ at i
    // = 1, where both are continuation bytes (10xxxxxx), so i goes back to 0 and whole characters
    // are compared. When i == n the shorter text is a prefix of the longer, and its remaining view
    // is empty.
    if (i < n)
        while (i > 0 && ((pa[i] & 0xC0) == 0x80 || (pb[i] & 0xC0) == 0x80))
            --i;
    return db::compareText(std::string_view(reinterpret_cast<const char *>(pa) + i, size_t(na) - i),
                           std::string_view(reinterpret_cast<const char *>(pb) + i, size_t(nb) - i));
}

// The comparison the earlier benchmarks registered: the whole texts every time.
int compareRuWhole(void *, int na, const void *a, int nb, const void *b)
{
    return db::compareText(std::string_view(static_cast<const char *>(a), size_t(na)),
                           std::string_view(static_cast<const char *>(b), size_t(nb)));
}

} // namespace

long long rows(sqlite3 *db, const std::string &sql, bool plan)
{
    if (plan) {
        // Column 3 of the plan's rows is the readable detail. This statement only describes the
        // query; the run that counts comes below.
        sqlite3_stmt *st = prepare(db, "EXPLAIN QUERY PLAN " + sql);
        while (sqlite3_step(st) == SQLITE_ROW)
            std::printf("    plan: %s\n", reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
        sqlite3_finalize(st);
    }
    sqlite3_stmt *st = prepare(db, sql);
    long long n = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        ++n;
    sqlite3_finalize(st);
    return n;
}

std::vector<long long> ids(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *st = prepare(db, sql);
    std::vector<long long> out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return out;
}

void useEngineCollation(sqlite3 *db)
{
    // Collations belong to one connection, so each connection that uses these names needs this
    // call. SQLITE_UTF8 makes SQLite hand over UTF-8, which the byte test in compareRu relies on.
    if (sqlite3_create_collation(db, "RU", SQLITE_UTF8, nullptr, compareRu) != SQLITE_OK
        || sqlite3_create_collation(db, "RU_WHOLE", SQLITE_UTF8, nullptr, compareRuWhole) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

double backupTo(sqlite3 *db, const std::string &path)
{
    ::unlink(path.c_str());
    const auto start = std::chrono::steady_clock::now();
    sqlite3 *file = nullptr;
    if (sqlite3_open(path.c_str(), &file) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: cannot open %s\n", path.c_str());
        std::exit(1);
    }
    // a whole copy at once, synced as SQLite syncs a commit
    exec(file, "PRAGMA synchronous=FULL");
    // The destination comes first, and backup errors are kept on that connection, hence
    // errmsg(file) below.
    sqlite3_backup *backup = sqlite3_backup_init(file, "main", db, "main");
    // -1 copies all remaining pages in a single step, so anything but SQLITE_DONE means the copy
    // is not complete.
    if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: backup: %s\n", sqlite3_errmsg(file));
        std::exit(1);
    }
    sqlite3_backup_finish(backup);
    sqlite3_close(file);
    syncFile(path);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void copyTable(sqlite3 *db, db::DataSet &ds, const std::string &table, const std::vector<std::string> &columns,
               bool firstIsKey)
{
    std::vector<const db::Field *> fields;
    for (const std::string &c : columns)
        fields.push_back(&ds.fieldByName(c));
    std::string create = "CREATE TABLE " + table + "(", insert = "INSERT INTO " + table + " VALUES(";
    // every column with the type of what it holds: an integer key compared
    // with a column of no type would take that column's values as numbers
    // first, and no index of the column could serve the comparison
    for (size_t i = 0; i < columns.size(); ++i) {
        // The key test comes first, so it wins over the field's own type. For table "reactor" with
        // ID_Reactor as key and a text field Name_Reactor this gives "reactor(ID_Reactor INTEGER
        // PRIMARY KEY, Name_Reactor TEXT COLLATE RU", and insert ends in "VALUES(?,?".
        create += (i ? ", " : "") + columns[i]
            + (i == 0 && firstIsKey                                  ? " INTEGER PRIMARY KEY"
                   : fields[i]->isTextField()                        ? " TEXT COLLATE RU"
                   : fields[i]->dataType() == db::DataType::DateTime ? " REAL"
                                                                     : " INTEGER");
        insert += i ? ",?" : "?";
    }
    exec(db, create + ")");
    sqlite3_stmt *st = prepare(db, insert + ")");
    for (int pos = 0, n = ds.recordCount(); pos < n; ++pos) {
        for (size_t i = 0; i < fields.size(); ++i) {
            // Parameters count from 1, hence i + 1. sqlite3_reset keeps old bindings, so nulls are
            // bound too; otherwise the previous row's value would stay. SQLITE_TRANSIENT has
            // SQLite take its own copy of the text. A DateTime is divided by 86400000, so
            // 129600000 is stored as 1.5.
            const db::Value &v = ds.valueAt(pos, *fields[i]);
            if (v.isNull())
                sqlite3_bind_null(st, int(i + 1));
            else if (v.isText())
                sqlite3_bind_text(st, int(i + 1), v.rawString().data(), int(v.rawString().size()), SQLITE_TRANSIENT);
            else if (v.kind() == db::Value::Kind::DateTime)
                sqlite3_bind_double(st, int(i + 1), v.rawDouble() / 86400000.0);
            else
                sqlite3_bind_int64(st, int(i + 1), v.toInt());
        }
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

std::vector<long long> viewIds(db::DataSet &ds, const std::string &field)
{
    const db::Field &f = ds.fieldByName(field);
    std::vector<long long> out;
    out.reserve(size_t(ds.recordCount()));
    // Walks the positions in the dataset's current order, which is the order sameOrder checks.
    for (int pos = 0, n = ds.recordCount(); pos < n; ++pos)
        out.push_back(ds.valueAt(pos, f).toInt());
    return out;
}

bool sameOrder(const std::string &what, const std::vector<long long> &engine, const std::vector<long long> &sqlite)
{
    size_t i = 0;
    // Stops at the first difference or the end of the shorter list. For {1, 2, 3} and {1, 2} i
    // ends at 2, which is not the first list's size, so they differ at row 2, counted from 0.
    while (i < engine.size() && i < sqlite.size() && engine[i] == sqlite[i])
        ++i;
    if (i == engine.size() && i == sqlite.size()) {
        std::printf("    %s: the same %zu rows in the same order\n", what.c_str(), i);
        return true;
    }
    std::printf("    %s: ORDERS DIFFER at row %zu (engine %zu rows, sqlite %zu rows)\n", what.c_str(), i, engine.size(),
                sqlite.size());
    return false;
}

double rawWrite(const std::string &path, size_t bytes, bool sync)
{
    // Filled before the stopwatch starts, so only the file work is timed.
    std::string data(bytes, '\x5a');
    Stopwatch t;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    while (fd >= 0 && done < bytes) {
        // write may take fewer bytes than asked, so the next round goes on from done.
        const ssize_t n = ::write(fd, data.data() + done, bytes - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    if (fd >= 0 && sync)
        ::fsync(fd);
    if (fd >= 0)
        ::close(fd);
    const double ms = t.ms();
    ::unlink(path.c_str());
    return ms;
}

void syncFile(const std::string &path)
{
    // fsync flushes the file's data whichever descriptor wrote it, so a read-only one opened after
    // SQLite has closed the file will do.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace bench
