#include "sqliteutil.h"

#include <platform/db/dataset.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

void exec(sqlite3 *db, const std::string &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n%s\n", err, sql.c_str());
        std::exit(1);
    }
}

long long rows(sqlite3 *db, const std::string &sql, bool plan)
{
    if (plan) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            std::printf("    plan: %s\n", reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
        sqlite3_finalize(st);
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    long long n = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        ++n;
    sqlite3_finalize(st);
    return n;
}

void copyTable(sqlite3 *db, db::DataSet &ds, const std::string &table, const std::vector<std::string> &columns)
{
    std::string create = "CREATE TABLE " + table + "(", insert = "INSERT INTO " + table + " VALUES(";
    for (size_t i = 0; i < columns.size(); ++i) {
        create += (i ? ", " : "") + columns[i];
        insert += i ? ",?" : "?";
    }
    exec(db, create + ")");
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
    std::vector<const db::Field *> fields;
    for (const std::string &c : columns)
        fields.push_back(&ds.fieldByName(c));
    for (int pos = 0, n = ds.recordCount(); pos < n; ++pos) {
        for (size_t i = 0; i < fields.size(); ++i) {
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

} // namespace bench
