/*
 * Loads the records of a dataset into one SQLite table, f, when the object is made, and then
 * answers each query method with a single SELECT over it. The query texts are put together from
 * shared fragments for the column, the measure and the period, so a change to one fragment can
 * reach several figures. Later changes to the dataset are not seen, because nothing reads it after
 * the constructor.
 */
#include "sqlreference.h"

#include <platform/db/collation.h>
#include <platform/db/dataset.h>
#include <platform/db/value.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

void exec(sqlite3 *db, const std::string &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << (error ? error : "?");
        sqlite3_free(error);
    }
}

// On an error st stays null and the caller goes on: stepping it yields no row and sqlite3_finalize
// accepts null.
sqlite3_stmt *prepare(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return st;
}

// A NULL column becomes an empty string, so the caller cannot tell the two apart.
std::string text(sqlite3_stmt *st, int c)
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
    return t ? std::string(t, size_t(sqlite3_column_bytes(st, c))) : std::string();
}

std::string column(charts::Dimension d)
{
    return charts::dimensionInfo(d).field;
}

// TOTAL gives 0 for a group whose NCount values are all NULL, where SUM would give NULL.
std::string measure(charts::Measure m)
{
    return m == charts::Measure::Count ? "COUNT(*)" : "TOTAL(NCount)";
}

// Numbers the periods so that neighbours differ by 1, across year ends too. March 2024 is month
// 2024 * 12 + 3 - 1 = 24290 and quarter 2024 * 4 + (3 - 1) / 3 = 8096; the division is between
// integers and drops the remainder, so May gives 8097.
std::string period(charts::Period p)
{
    const std::string y = "CAST(strftime('%Y', d) AS INTEGER)";
    const std::string mo = "CAST(strftime('%m', d) AS INTEGER)";
    switch (p) {
    case charts::Period::Month: return "(" + y + " * 12 + " + mo + " - 1)";
    case charts::Period::Quarter: return "(" + y + " * 4 + (" + mo + " - 1) / 3)";
    case charts::Period::Year: return y;
    }
    return {};
}

} // namespace

SqlReference::SqlReference(db::DataSet &failures)
{
    sqlite3_open(":memory:", &m_db);
    // Must be registered before the table is created, as its columns name RU. Grouping by such a
    // column also puts texts that compareText finds equal into one group.
    sqlite3_create_collation(m_db, "RU", SQLITE_UTF8, nullptr,
                             [](void *, int la, const void *a, int lb, const void *b) {
                                 return db::compareText(std::string_view(static_cast<const char *>(a), size_t(la)),
                                                        std::string_view(static_cast<const char *>(b), size_t(lb)));
                             });
    std::string create = "CREATE TABLE f (id INTEGER, day INTEGER, d TEXT, NCount INTEGER";
    for (const charts::DimensionInfo &info : charts::dimensions())
        create += std::string(", ") + info.field + " TEXT COLLATE RU";
    exec(m_db, create + ")");
    // The statement names no columns, so the binding order below must follow CREATE TABLE: four
    // fixed columns, then the dimensions.
    std::string insert = "INSERT INTO f VALUES (?, ?, ?, ?";
    for (size_t i = 0; i < charts::dimensions().size(); ++i)
        insert += ", ?";
    sqlite3_stmt *st = prepare(m_db, insert + ")");
    exec(m_db, "BEGIN");
    for (int pos = 0; pos < failures.recordCount(); ++pos) {
        // Bindings survive a reset, so every parameter is bound again in each pass; without the
        // bind_null calls a record without a date would keep the date of the one before.
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, failures.valueAt(pos, failures.fieldByName("ID_Faultek")).toInt());
        const db::Value date = failures.valueAt(pos, failures.fieldByName("NDate"));
        if (date.isNull()) {
            sqlite3_bind_null(st, 2);
            sqlite3_bind_null(st, 3);
        } else {
            // The date is stored twice: day as a number for the subtractions in reliability(), d
            // as text such as 2024-03-05 for strftime in period().
            const db::DateParts p = db::dateFromDayNumber(date.dayNumber());
            char iso[16];
            std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", p.year, p.month, p.day);
            sqlite3_bind_int64(st, 2, date.dayNumber());
            sqlite3_bind_text(st, 3, iso, -1, SQLITE_TRANSIENT);
        }
        const db::Value n = failures.valueAt(pos, failures.fieldByName("NCount"));
        if (n.isNull())
            sqlite3_bind_null(st, 4);
        else
            sqlite3_bind_int64(st, 4, n.toInt());
        int c = 5;
        for (const charts::DimensionInfo &info : charts::dimensions()) {
            const std::string t = failures.valueAt(pos, failures.fieldByName(info.field)).toText();
            sqlite3_bind_text(st, c++, t.c_str(), int(t.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            ADD_FAILURE() << sqlite3_errmsg(m_db);
    }
    exec(m_db, "COMMIT");
    sqlite3_finalize(st);
}

SqlReference::~SqlReference()
{
    sqlite3_close(m_db);
}

long long SqlReference::count()
{
    sqlite3_stmt *st = prepare(m_db, "SELECT COUNT(*) FROM f");
    sqlite3_step(st);
    const long long n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// The inner SELECT makes one row per group; the window sum adds them up in output order. Groups of
// 5, 3 and 2 give 50, 80 and 100 percent. When the values add up to 0, the division gives NULL,
// which is read as 0.
std::vector<SqlReference::Group> SqlReference::pareto(charts::Dimension d, charts::Measure m)
{
    const std::string c = column(d);
    const std::string v = measure(m);
    sqlite3_stmt *st = prepare(m_db,
                               "SELECT g, v, n, 100.0 * SUM(v) OVER (ORDER BY v DESC, g COLLATE RU ROWS UNBOUNDED "
                               "PRECEDING) / SUM(v) OVER () FROM (SELECT "
                                   + c + " AS g, " + v + " AS v, COUNT(*) AS n FROM f GROUP BY " + c
                                   + ") ORDER BY v DESC, g COLLATE RU");
    std::vector<Group> out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back({text(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                       sqlite3_column_type(st, 3) == SQLITE_NULL ? 0.0 : sqlite3_column_double(st, 3)});
    sqlite3_finalize(st);
    return out;
}

// Records without a date are left out, and a pair without records gets no entry rather than a
// zero.
std::map<std::pair<std::string, int>, long long> SqlReference::trend(charts::Dimension series, charts::Period p,
                                                                     charts::Measure m)
{
    const std::string c = column(series);
    sqlite3_stmt *st = prepare(
        m_db, "SELECT " + c + ", " + period(p) + ", " + measure(m) + " FROM f WHERE d IS NOT NULL GROUP BY 1, 2");
    std::map<std::pair<std::string, int>, long long> out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out[{text(st, 0), sqlite3_column_int(st, 1)}] = sqlite3_column_int64(st, 2);
    sqlite3_finalize(st);
    return out;
}

// An aggregate without GROUP BY yields one row even from no records; its NULLs then read as 0, so
// the range is {0, 0}.
std::pair<int, int> SqlReference::periodRange(charts::Period p)
{
    sqlite3_stmt *st =
        prepare(m_db, "SELECT MIN(" + period(p) + "), MAX(" + period(p) + ") FROM f WHERE d IS NOT NULL");
    sqlite3_step(st);
    const std::pair<int, int> r {sqlite3_column_int(st, 0), sqlite3_column_int(st, 1)};
    sqlite3_finalize(st);
    return r;
}

// The span runs from the first to the last dated failure of the whole table, not of one pair. Take
// a span of 360 days and a pair failing 180, 240 and 300 days into it: the gaps average 60, the
// rate is 3 * 365.25 / 360 = 3.04 a year, and the trend figure is (240 - 180) / (360 * sqrt(1 /
// 36)) = 1, positive because the failures lie late in the span.
std::map<std::pair<std::string, std::string>, SqlReference::Pair> SqlReference::reliability(charts::Dimension name)
{
    const std::string c = column(name);
    // the gaps between consecutive failures of the same name at the same
    // location, and the times from the start of the period for the trend test
    sqlite3_stmt *st = prepare(
        m_db,
        "WITH span AS (SELECT MIN(day) AS t0, MAX(day) - MIN(day) AS t FROM f WHERE day IS NOT NULL), "
        "gaps AS (SELECT "
            + c + " AS g, Reactor AS r, day, day - LAG(day) OVER (PARTITION BY " + c
            + ", Reactor ORDER BY day) AS gap FROM f WHERE day IS NOT NULL) "
              "SELECT g, r, COUNT(*), MIN(day), MAX(day), AVG(gap), "
              "CASE WHEN (SELECT t FROM span) > 0 THEN COUNT(*) * 365.25 / (SELECT t FROM span) END, "
              "CASE WHEN (SELECT t FROM span) > 0 THEN (AVG(day - (SELECT t0 FROM span)) - (SELECT t FROM span) / 2.0) "
              "/ ((SELECT t FROM span) * sqrt(1.0 / (12.0 * COUNT(*)))) END "
              "FROM gaps GROUP BY g, r");
    std::map<std::pair<std::string, std::string>, Pair> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Pair p;
        p.failures = sqlite3_column_int64(st, 2);
        p.firstDay = sqlite3_column_int(st, 3);
        p.lastDay = sqlite3_column_int(st, 4);
        // NULL stays NAN here, where sqlite3_column_double would make it 0: a single failure has
        // no gap, and a span of 0 days gives neither rate nor trend figure.
        for (auto [col, to] : {std::pair {5, &p.mtbf}, std::pair {6, &p.perYear}, std::pair {7, &p.laplace}})
            if (sqlite3_column_type(st, col) != SQLITE_NULL)
                *to = sqlite3_column_double(st, col);
        out[{text(st, 0), text(st, 1)}] = p;
    }
    sqlite3_finalize(st);
    return out;
}
