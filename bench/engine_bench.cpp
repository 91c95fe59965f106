// The dataset engine against SQLite in memory on a failure-like table of
// N rows (default 1,000,000) and a detail table of 5 N rows.
// Usage: bench_engine [rows]

#include "benchutil.h"
#include "sqliteutil.h"

#include <platform/db/dataset.h>
#include <platform/db/packet.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace db;
using bench::Stopwatch;

namespace {

const char *kWords[] = {"насос",      "Насосный",    "агрегат",          "клапан",        "Задвижка",    "обратный",
                        "давление",   "датчик",      "реактор",          "теплообменник", "трубопровод", "охлаждения",
                        "первого",    "контура",     "вибрация",         "Нарушение",     "режима",      "течь",
                        "уплотнения", "питательный", "электродвигатель", "отказ",         "Нас",         "сальник",
                        "привод",     "арматура",    "система",          "защиты",        "подшипник",   "перегрев"};

std::string phrase(std::mt19937 &rng, int minChars, int maxChars)
{
    std::uniform_int_distribution<int> len(minChars, maxChars);
    std::uniform_int_distribution<int> word(0, int(std::size(kWords)) - 1);
    const int target = len(rng);
    std::string s;
    int chars = 0;
    while (chars < target) {
        std::string w = kWords[word(rng)];
        if (!s.empty()) {
            s += ' ';
            ++chars;
        }
        s += w;
        chars += int(w.size() / 2); // Cyrillic letters are two bytes in UTF-8
    }
    return s;
}

const char *kTextCols[] = {"Naimen", "ExectNaimen", "BriefCase", "Action", "Podpis", "Reactor"};

// The packets' cells made as the writer asks for them, in record order, so a
// run of millions of rows never holds them twice.
class MasterCells : public CellSource {
public:
    InPlaceValue cell(size_t, size_t field) const override
    {
        switch (field) {
        case 0: return Value::fromInt(int64_t(++m_id));
        case 1: return Value::fromDateTime(dayNumber(2000, 1, 1) + m_days(m_rng), 0);
        case 8: return Value::fromInt(m_count(m_rng));
        default: return Value::fromText(phrase(m_rng, 20, 60));
        }
    }

private:
    mutable std::mt19937 m_rng {20261220};
    mutable std::uniform_int_distribution<int> m_days {0, 365 * 20};
    mutable std::uniform_int_distribution<int> m_count {1, 9};
    mutable size_t m_id = 0;
};

class DetailCells : public CellSource {
public:
    explicit DetailCells(int rows)
        : m_master(1, rows)
    {
    }
    InPlaceValue cell(size_t record, size_t field) const override
    {
        switch (field) {
        case 0: return Value::fromInt(int64_t(record) + 1);
        case 1: return Value::fromInt(m_master(m_rng));
        case 2: return Value::fromInt(m_param(m_rng));
        default: return Value::fromText(std::to_string(m_value(m_rng)));
        }
    }

private:
    mutable std::mt19937 m_rng {20261221};
    mutable std::uniform_int_distribution<int> m_master;
    mutable std::uniform_int_distribution<int> m_param {1, 40};
    mutable std::uniform_int_distribution<int> m_value {0, 99999};
};

std::string masterPacket(int rows)
{
    Packet p;
    p.fields.push_back({.name = "ID_Faultek", .type = DataType::Int32});
    p.fields.push_back({.name = "NDate", .type = DataType::DateTime});
    for (const char *c : kTextCols)
        p.fields.push_back({.name = c, .type = DataType::String, .size = 120});
    p.fields.push_back({.name = "NCount", .type = DataType::Int32});
    p.status.assign(size_t(rows), 0);
    return writeBinaryPacket(p, MasterCells());
}

std::string detailPacket(int rows)
{
    Packet p;
    p.fields.push_back({.name = "ID_FaultekParVal", .type = DataType::Int32});
    p.fields.push_back({.name = "IFaultek", .type = DataType::Int32});
    p.fields.push_back({.name = "IParam", .type = DataType::Int32});
    p.fields.push_back({.name = "Value", .type = DataType::String, .size = 10});
    p.status.assign(size_t(rows) * 5, 0);
    return writeBinaryPacket(p, DetailCells(rows));
}

// A file the packets are written to as the engine hands them over.
class FileSink : public ByteSink {
public:
    explicit FileSink(const std::string &path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644))
    {
    }
    ~FileSink() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void write(std::string_view bytes) override
    {
        while (m_fd >= 0 && !bytes.empty()) {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n <= 0)
                break;
            bytes.remove_prefix(size_t(n));
            m_written += size_t(n);
        }
    }
    void sync() const
    {
        if (m_fd >= 0)
            ::fsync(m_fd);
    }
    size_t written() const { return m_written; }

private:
    int m_fd;
    size_t m_written = 0;
};

class CountingSink : public ByteSink {
public:
    void write(std::string_view bytes) override { m_bytes += bytes.size(); }
    size_t m_bytes = 0;
};

double sqliteDays(double ms)
{
    return ms / 86400000.0;
}

// SQLite gets the rows the engine loaded, read from its table in their stored
// order; bind false only reads them (to take the reading out of SQLite's time).
size_t insertRows(sqlite3 *db, DataSet &ds, const std::string &sql, bool bind)
{
    const Table &t = *ds.table();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    size_t sink = 0;
    std::vector<Value> row(t.storedColumnCount()); // bound in place: kept until the row is stepped
    for (RowId r = 0; r < t.rowSlots(); ++r) {
        if (!t.rowAlive(r))
            continue;
        for (size_t c = 0; c < t.storedColumnCount(); ++c) {
            row[c] = t.value(r, int(c));
            const Value &v = row[c];
            const int param = int(c) + 1;
            if (!bind)
                sink += v.rawString().size() + size_t(v.kind());
            else if (v.isText())
                sqlite3_bind_text(st, param, v.rawString().data(), int(v.rawString().size()), SQLITE_STATIC);
            else if (v.kind() == Value::Kind::DateTime)
                sqlite3_bind_double(st, param, sqliteDays(v.rawDouble()));
            else
                sqlite3_bind_int64(st, param, v.toInt());
        }
        if (bind) {
            sqlite3_step(st);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    return sink;
}

sqlite3 *loadSqlite(DataSet &faultek, DataSet &parval)
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    bench::useEngineCollation(db);
    bench::exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    bench::exec(db,
                "CREATE TABLE faultek(id_faultek INTEGER PRIMARY KEY, ndate REAL, naimen TEXT COLLATE RU, "
                "exectnaimen TEXT COLLATE RU, briefcase TEXT COLLATE RU, action TEXT COLLATE RU, "
                "podpis TEXT COLLATE RU, reactor TEXT COLLATE RU, ncount INTEGER)");
    bench::exec(db,
                "CREATE TABLE parval(id INTEGER PRIMARY KEY, ifaultek INTEGER, iparam INTEGER, value TEXT COLLATE RU)");
    bench::exec(db, "BEGIN");
    insertRows(db, faultek, "INSERT INTO faultek VALUES(?,?,?,?,?,?,?,?,?)", true);
    insertRows(db, parval, "INSERT INTO parval VALUES(?,?,?,?)", true);
    bench::exec(db, "COMMIT");
    // what a competent user would index: the link and the date (the searched
    // name's index is built in the locate step, where the engine builds its own)
    bench::exec(db, "CREATE INDEX parval_ifaultek ON parval(ifaultek)");
    bench::exec(db, "CREATE INDEX faultek_ndate ON faultek(ndate)");
    return db;
}

} // namespace

int main(int argc, char **argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::printf("generating %d failures and %d parameter values...\n", rows, rows * 5);
    std::string masterBytes = masterPacket(rows);
    std::string detailBytes = detailPacket(rows);
    const size_t packetBytes = masterBytes.size() + detailBytes.size();
    std::printf("packets %.1f MB\n", packetBytes / 1e6);
    bool same = true;

    // ---- load, with the orders each side keeps from the start: SQLite its
    // indexes, the engine the detail's order on its link (as the program has it)
    const size_t before = bench::heldResidentBytes(), allocatedBefore = bench::allocatedBytes();
    Stopwatch t1;
    DataSet faultek("cliFaultek"), parval("cliFaultekParamValue");
    faultek.loadFromBytes(masterBytes);
    parval.loadFromBytes(detailBytes);
    const double engineLoadOnly = t1.ms();
    const size_t engineAllocated = bench::allocatedBytes() - allocatedBefore;
    const size_t engineMemory = bench::heldResidentBytes() - before; // outside the timed load
    std::string().swap(masterBytes);
    std::string().swap(detailBytes);
    Stopwatch t1b;
    parval.setIndexFieldNames("IFaultek");
    const double engineLoad = engineLoadOnly + t1b.ms();
    Stopwatch t2a;
    size_t readSink = insertRows(nullptr, faultek, "", false) + insertRows(nullptr, parval, "", false);
    const double readMs = t2a.ms();
    Stopwatch t2;
    sqlite3 *sql = loadSqlite(faultek, parval);
    const double sqliteLoad = t2.ms() - readMs; // its own work only
    bench::report("load + the steps' indexes (engine load alone " + std::to_string(int(engineLoadOnly)) + " ms)",
                  engineLoad, sqliteLoad);

    // ---- sort on two keys, one text key descending, both in Russian order
    Stopwatch t3;
    faultek.addIndexDef({.name = "sort2", .fields = "Reactor;NDate", .descFields = "Reactor"});
    faultek.setIndexName("sort2");
    faultek.first();
    const double engineSort = t3.ms();
    // the engine keeps an order of the text column from its first sort on it
    // (kept up as rows change), so SQLite builds its index on it here too
    // The earlier reference beside the new one, once: the same sort without an
    // index, with the whole-text comparison and with the prefix skipped.
    {
        Stopwatch whole;
        const size_t n = bench::ids(sql,
                                    "SELECT id_faultek FROM faultek ORDER BY reactor COLLATE RU_WHOLE DESC, ndate, "
                                    "id_faultek")
                             .size();
        const double wholeMs = whole.ms();
        Stopwatch skip;
        bench::ids(sql, "SELECT id_faultek FROM faultek ORDER BY reactor DESC, ndate, id_faultek");
        std::printf("    SQLite's sort of %zu rows without an index: whole-text comparison %.1f ms, common prefix "
                    "skipped %.1f ms\n",
                    n, wholeMs, skip.ms());
    }
    // both keys in one index, as a competent user makes it for this order
    Stopwatch t4;
    bench::exec(sql, "CREATE INDEX faultek_reactor ON faultek(reactor DESC, ndate)");
    const double sqliteSortIndex = t4.ms();
    std::vector<long long> sqliteOrder =
        bench::ids(sql, "SELECT id_faultek FROM faultek ORDER BY reactor DESC, ndate, id_faultek");
    const double sqliteSort = t4.ms();
    // the statistics a competent user gathers once the indexes exist (not timed)
    bench::exec(sql, "ANALYZE");
    bench::report("sort Reactor desc, NDate (" + std::to_string(sqliteOrder.size()) + " rows; SQLite's index "
                      + std::to_string(int(sqliteSortIndex)) + " ms)",
                  engineSort, sqliteSort);
    same = bench::sameOrder("sort", bench::viewIds(faultek, "ID_Faultek"), sqliteOrder) && same;
    sqliteOrder.clear();
    faultek.setIndexFieldNames("ID_Faultek");

    // ---- the same sort again, both with the order of the text column kept
    Stopwatch t3b;
    faultek.setIndexName("sort2");
    faultek.first();
    const double engineSort2 = t3b.ms();
    Stopwatch t4b;
    sqliteOrder = bench::ids(sql, "SELECT id_faultek FROM faultek ORDER BY reactor DESC, ndate, id_faultek");
    const double sqliteSort2 = t4b.ms();
    bench::report("the same sort again", engineSort2, sqliteSort2);
    same = bench::sameOrder("sort again", bench::viewIds(faultek, "ID_Faultek"), sqliteOrder) && same;
    sqliteOrder.clear();
    faultek.setIndexFieldNames("ID_Faultek");

    // ---- filter
    Stopwatch t5;
    faultek.setFilterText("Naimen like 'Нас%' and NDate >= '01.02.2005'");
    faultek.setFiltered(true);
    const int engineRows = faultek.recordCount();
    const double engineFilter = t5.ms();
    const double feb2005 = double(dayNumber(2005, 2, 1));
    // the plan printed before the timing: the query runs once on SQLite's side, as on the engine's
    bench::rows(sql,
                "SELECT id_faultek FROM faultek WHERE naimen GLOB 'Нас*' AND ndate >= " + std::to_string(feb2005)
                    + " ORDER BY id_faultek",
                true);
    Stopwatch t6;
    std::vector<long long> sqliteRows = bench::ids(sql,
                                                   "SELECT id_faultek FROM faultek WHERE naimen GLOB 'Нас*' AND "
                                                   "ndate >= "
                                                       + std::to_string(feb2005) + " ORDER BY id_faultek");
    const double sqliteFilter = t6.ms();
    bench::report("filter like 'Нас%' and NDate >= (" + std::to_string(engineRows) + "/"
                      + std::to_string(sqliteRows.size()) + ")",
                  engineFilter, sqliteFilter);
    same = bench::sameOrder("filter", bench::viewIds(faultek, "ID_Faultek"), sqliteRows) && same;
    faultek.setFiltered(false);

    // ---- locate by text: the first one pays for the engine's index
    std::vector<std::string> wanted;
    const Field &naimen = faultek.fieldByName("Naimen");
    for (int i = 0; i < 100; ++i)
        wanted.emplace_back(faultek.valueAt(int((uint64_t(i) * 7919u * 104729u) % uint64_t(rows)), naimen).rawString());
    faultek.first();
    // each locate's row, on both sides, compared in full after the steps
    const Field &faultekId = faultek.fieldByName("ID_Faultek");
    std::vector<long long> engineLocated, sqliteLocated;
    engineLocated.reserve(2 * wanted.size());
    sqliteLocated.reserve(2 * wanted.size());
    const auto locateAll = [&] {
        int n = 0;
        for (const std::string &w : wanted) {
            const bool hit = faultek.locate("Naimen", {Value::fromText(w)});
            engineLocated.push_back(hit ? faultekId.asInteger() : -1);
            n += hit ? 1 : 0;
        }
        return n;
    };
    Stopwatch t7;
    int found = locateAll();
    const double engineLocate = t7.ms();
    Stopwatch t8;
    bench::exec(sql, "CREATE INDEX faultek_naimen ON faultek(naimen)");
    const double sqliteIndex = t8.ms();
    sqlite3_stmt *loc = nullptr;
    sqlite3_prepare_v2(sql, "SELECT id_faultek FROM faultek WHERE naimen = ? ORDER BY id_faultek LIMIT 1", -1, &loc,
                       nullptr);
    const auto sqliteLocateAll = [&] {
        int n = 0;
        for (const std::string &w : wanted) {
            sqlite3_bind_text(loc, 1, w.c_str(), int(w.size()), SQLITE_STATIC);
            const bool hit = sqlite3_step(loc) == SQLITE_ROW;
            sqliteLocated.push_back(hit ? sqlite3_column_int64(loc, 0) : -1);
            n += hit ? 1 : 0;
            sqlite3_reset(loc);
        }
        return n;
    };
    int sqliteFound = sqliteLocateAll();
    const double sqliteLocate = t8.ms();
    bench::report("index on Naimen + 100 locates by text (found " + std::to_string(found) + "/"
                      + std::to_string(sqliteFound) + ")",
                  engineLocate, sqliteLocate);
    // the same again, both indexes kept
    Stopwatch t7b;
    found += locateAll();
    const double engineLocate2 = t7b.ms();
    Stopwatch t8b;
    sqliteFound += sqliteLocateAll();
    const double sqliteLocate2 = t8b.ms();
    bench::report("100 more locates, the indexes kept (SQLite's index " + std::to_string(int(sqliteIndex)) + " ms)",
                  engineLocate2, sqliteLocate2);

    sqlite3_finalize(loc);
    same = bench::sameOrder("locates (the row each found)", engineLocated, sqliteLocated) && same;

    // ---- 100 clones with a range each: every clone's rows read on both sides
    std::vector<long long> engineCloneIds, sqliteCloneIds, reusedIds;
    Stopwatch t9;
    size_t cloneRows = 0;
    for (int i = 0; i < 100; ++i) {
        DataSet clone("clone");
        clone.cloneCursor(parval, false, true);
        clone.setRange({Value::fromInt(rows / 2 + i)}, {Value::fromInt(rows / 2 + i)});
        cloneRows += size_t(clone.recordCount());
        const Field &id = clone.fieldByName("ID_FaultekParVal");
        for (int r = 0; r < clone.recordCount(); ++r)
            engineCloneIds.push_back(clone.valueAt(r, id).toInt());
    }
    const double engineClone = t9.ms();
    // each clone is a new cursor that resolves its fields and order, so on
    // SQLite's side each is a new statement, prepared and finalized
    const char *rangeSql = "SELECT id FROM parval WHERE ifaultek = ? ORDER BY ifaultek, id";
    Stopwatch t10;
    size_t sqliteCloneRows = 0;
    for (int i = 0; i < 100; ++i) {
        sqlite3_stmt *range = nullptr;
        sqlite3_prepare_v2(sql, rangeSql, -1, &range, nullptr);
        sqlite3_bind_int(range, 1, rows / 2 + i);
        while (sqlite3_step(range) == SQLITE_ROW) {
            ++sqliteCloneRows;
            sqliteCloneIds.push_back(sqlite3_column_int64(range, 0));
        }
        sqlite3_finalize(range);
    }
    const double sqliteClone = t10.ms();
    bench::report("100 clones with a range (" + std::to_string(cloneRows) + "/" + std::to_string(sqliteCloneRows)
                      + " rows)",
                  engineClone, sqliteClone);
    // for comparison: one statement prepared before and only re-bound, which
    // no new cursor of the engine can match
    sqlite3_stmt *range = nullptr;
    sqlite3_prepare_v2(sql, rangeSql, -1, &range, nullptr);
    Stopwatch t10b;
    size_t reusedRows = 0;
    for (int i = 0; i < 100; ++i) {
        sqlite3_bind_int(range, 1, rows / 2 + i);
        while (sqlite3_step(range) == SQLITE_ROW) {
            ++reusedRows;
            reusedIds.push_back(sqlite3_column_int64(range, 0));
        }
        sqlite3_reset(range);
    }
    const double sqliteReused = t10b.ms();
    sqlite3_finalize(range);
    bench::report("  the same, SQLite's statement prepared once (" + std::to_string(reusedRows) + " rows)", engineClone,
                  sqliteReused);
    same = bench::sameOrder("clones (every clone's rows in order)", engineCloneIds, sqliteCloneIds) && same;
    same = bench::sameOrder("clones, SQLite's statement prepared once", engineCloneIds, reusedIds) && same;

    // ---- 1000 single posts into a sorted view, reading the record number;
    // the engine's order on the name is built in the step (SQLite's index was built at load)
    Stopwatch t11;
    faultek.setIndexFieldNames("Naimen");
    const double engineOrder = t11.ms();
    long long recSum = 0;
    std::vector<long long> engineRecNos;
    for (int i = 0; i < 1000; ++i) {
        faultek.append();
        faultek.fieldByName("ID_Faultek").setAsInteger(rows + 1 + i);
        faultek.fieldByName("Naimen").setAsString("Насос новый " + std::to_string(i));
        faultek.post();
        recSum += faultek.recNo();
        engineRecNos.push_back(faultek.recNo());
    }
    const double enginePosts = t11.ms();
    // SQLite's side does what a post does: the row stored and the order of
    // the name kept (its index on naimen); the engine's record number comes
    // from the order it keeps, which SQLite has no counterpart of, so it is
    // checked after the timing from SQLite's final order
    const auto names = [](int i) { return "Насос новый " + std::to_string(i); };
    Stopwatch t12;
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(sql, "INSERT INTO faultek(id_faultek, naimen) VALUES(?,?)", -1, &ins, nullptr);
    for (int i = 0; i < 1000; ++i) {
        const std::string name = names(i);
        sqlite3_bind_int(ins, 1, rows + 1 + i);
        sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    const double sqlitePosts = t12.ms();
    {
        // the earlier reference, once beside the new: each insert followed
        // by a count of the names before it, on a copy of the rows inserted
        bench::exec(sql, "DELETE FROM faultek WHERE id_faultek > " + std::to_string(rows));
        Stopwatch old;
        sqlite3_stmt *pos = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO faultek(id_faultek, naimen) VALUES(?,?)", -1, &ins, nullptr);
        sqlite3_prepare_v2(sql, "SELECT count(*) FROM faultek WHERE naimen < ?", -1, &pos, nullptr);
        long long oldSum = 0;
        for (int i = 0; i < 1000; ++i) {
            const std::string name = names(i);
            sqlite3_bind_int(ins, 1, rows + 1 + i);
            sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
            sqlite3_bind_text(pos, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(pos);
            oldSum += sqlite3_column_int64(pos, 0) + 1;
            sqlite3_reset(pos);
        }
        sqlite3_finalize(ins);
        sqlite3_finalize(pos);
        std::printf("    posts' reference: before, insert + count of the names before it %.1f ms (record numbers %s); "
                    "now the insert with its index %.1f ms\n",
                    old.ms(), oldSum == recSum ? "equal" : "DIFFER", sqlitePosts);
    }
    bench::report("order by Naimen + 1000 posts + record number (order " + std::to_string(int(engineOrder)) + " ms)",
                  enginePosts, sqlitePosts);
    // SQLite's order of the name is its index, built and counted in the locate step
    bench::report("  the 1000 posts alone, both orders of the name there", enginePosts - engineOrder, sqlitePosts);
    {
        // the whole order after the posts, and each post's record number:
        // its place among the rows there were when it was posted
        const std::vector<long long> finalOrder =
            bench::ids(sql, "SELECT id_faultek FROM faultek ORDER BY naimen, id_faultek");
        same = bench::sameOrder("order of the name after the posts", bench::viewIds(faultek, "ID_Faultek"), finalOrder)
            && same;
        std::vector<std::size_t> placeOf(1000);
        std::vector<long long> originalsBefore(1000);
        long long originals = 0;
        for (std::size_t p = 0; p < finalOrder.size(); ++p) {
            const long long id = finalOrder[p];
            if (id > rows && id <= rows + 1000) {
                placeOf[std::size_t(id - rows - 1)] = p;
                originalsBefore[std::size_t(id - rows - 1)] = originals;
            } else {
                ++originals;
            }
        }
        std::vector<long long> sqliteRecNos;
        for (std::size_t i = 0; i < 1000; ++i) {
            long long earlier = 0;
            for (std::size_t j = 0; j < i; ++j)
                earlier += placeOf[j] < placeOf[i] ? 1 : 0;
            sqliteRecNos.push_back(originalsBefore[i] + earlier + 1);
        }
        same = bench::sameOrder("each post's record number", engineRecNos, sqliteRecNos) && same;
    }

    // ---- the filter again, now that both sides keep an order of the name
    // (the engine's from its sort above, SQLite's index from the locate step):
    // shown in the name's order, then in the id's; SQLite reads its index's
    // stretch for the prefix ('нас' is its first text in Russian order, 'нат'
    // the first after it) and tests the pattern on it
    const std::string sqlitePrefix =
        "naimen >= 'нас' AND naimen < 'нат' AND naimen GLOB 'Нас*' AND ndate >= " + std::to_string(feb2005);
    for (const bool byName : {true, false}) {
        if (!byName)
            faultek.setIndexFieldNames("ID_Faultek");
        Stopwatch t17;
        faultek.setFilterText("Naimen like 'Нас%' and NDate >= '01.02.2005'");
        faultek.setFiltered(true);
        const int rangeRows = faultek.recordCount();
        const double engineRange = t17.ms();
        Stopwatch t18;
        sqliteRows = bench::ids(sql,
                                "SELECT id_faultek FROM faultek WHERE " + sqlitePrefix + " ORDER BY "
                                    + (byName ? "naimen, id_faultek" : "id_faultek"));
        const double sqliteRange = t18.ms();
        bench::report(std::string("filter like 'Нас%' and NDate >=, name index, ")
                          + (byName ? "name order" : "id order") + " (" + std::to_string(rangeRows) + "/"
                          + std::to_string(sqliteRows.size()) + ")",
                      engineRange, sqliteRange);
        same = bench::sameOrder("filter by index", bench::viewIds(faultek, "ID_Faultek"), sqliteRows) && same;
        faultek.setFiltered(false);
    }

    // ---- delete 10,000 rows
    faultek.setIndexFieldNames("ID_Faultek");
    faultek.first();
    Stopwatch t13;
    for (int i = 0; i < 10000; ++i)
        faultek.deleteRecord();
    const double engineDelete = t13.ms();
    Stopwatch t14;
    bench::exec(sql, "DELETE FROM faultek WHERE id_faultek <= 10000");
    const double sqliteDelete = t14.ms();
    bench::report("delete 10000 rows", engineDelete, sqliteDelete);
    same = bench::sameOrder("after delete", bench::viewIds(faultek, "ID_Faultek"),
                            bench::ids(sql, "SELECT id_faultek FROM faultek ORDER BY id_faultek"))
        && same;

    // ---- save, both synced to disk; against one large synced write of the same bytes
    const std::string folder = "/tmp/bench_engine_" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0755);
    const std::string enginePath = folder + "/faultek.bin", sqlitePath = folder + "/copy.db";
    // what making the packets alone costs, to no file; it gives their size
    Stopwatch t17;
    size_t packetBytesMade = 0;
    {
        CountingSink none;
        faultek.saveTo(none);
        parval.saveTo(none);
        packetBytesMade = none.m_bytes;
    }
    const double makeMs = t17.ms();
    // the disk's pace drifts, and a write from a freshly allocated buffer
    // runs slow at first: the limit is the fastest of three synced writes of
    // the same bytes, one just before the save and two just after
    const double rawBefore = bench::rawWrite(folder + "/raw", packetBytesMade, true);
    // the packets go to the file a block at a time as they are made, then one fsync
    Stopwatch t15;
    size_t savedBytes = 0;
    {
        FileSink file(enginePath);
        faultek.saveTo(file);
        parval.saveTo(file);
        file.sync();
        savedBytes = file.written();
    }
    const double engineSave = t15.ms();
    const double rawAfter = bench::rawWrite(folder + "/raw", savedBytes, true);
    const double rawAgain = bench::rawWrite(folder + "/raw", savedBytes, true);
    Stopwatch t16;
    bench::exec(sql, "VACUUM INTO '" + sqlitePath + "'");
    bench::syncFile(sqlitePath);
    const double vacuumSave = t16.ms();
    const double sqliteSave = bench::backupTo(sql, sqlitePath);
    std::printf("    SQLite's save: the backup API %.1f ms (the earlier reference, VACUUM INTO + fsync: %.1f ms)\n",
                sqliteSave, vacuumSave);
    bench::report("save + fsync / SQLite backup + fsync (packets made alone in " + std::to_string(int(makeMs)) + " ms)",
                  engineSave, sqliteSave);
    const double limit = std::min({rawBefore, rawAfter, rawAgain});
    std::printf("%-52s engine %10.1f ms   raw    %10.1f ms   ratio %6.2f  (%.1f MB; raw %.0f / %.0f / %.0f ms)\n",
                "save against one synced write of its bytes", engineSave, limit, limit > 0 ? engineSave / limit : 0.0,
                savedBytes / 1e6, rawBefore, rawAfter, rawAgain);
    ::unlink(enginePath.c_str());
    ::unlink(sqlitePath.c_str());
    ::rmdir(folder.c_str());

    std::printf("engine memory after load: %.1f MB (%.2f x the packets' %.1f MB), of it allocated %.1f MB (%.2f x); "
                "peak RSS %.1f MB\n",
                engineMemory / 1e6, double(engineMemory) / double(std::max<size_t>(1, packetBytes)), packetBytes / 1e6,
                engineAllocated / 1e6, double(engineAllocated) / double(std::max<size_t>(1, packetBytes)),
                bench::peakResidentBytes() / 1e6);
    std::printf(same ? "all result orders equal\n" : "RESULT ORDERS DIFFER\n");
    sqlite3_close(sql);
    return same || readSink == 0 ? (same ? 0 : 2) : 2;
}
