/*
 * Builds and upgrades the failure register's PostgreSQL schema and moves table contents in and out
 * of it as binary COPY streams. The SQL is generated from the model's lists of tables, keys,
 * columns and references, and initSchema runs the migrations a database still lacks. On reading,
 * copyOut hands byte pieces to a CopyReader, which cuts them into rows whose cells become values
 * for a sink, a load stretch or a state. On writing, pushStates encodes packets cell by cell with
 * putCell. Binary COPY carries no column names, so both directions rely on columnList and
 * storedDefinition giving the same order. Failures are thrown as Error, and an open Transaction
 * then rolls back.
 */
#include "pgregister.h"

#include "integrity.h"
#include "model.h"
#include "newsnapshot.h"
#include "pgconnection.h"

#include "platform/db/packet.h"
#include "platform/db/value.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace data::pg {

namespace {

// The signature is 11 bytes long and ends in a zero byte. The literal spells 10, and its own
// terminator supplies the last, so the size is given apart and must not be taken with strlen.
constexpr char kCopySignature[] = "PGCOPY\n\377\r\n";
constexpr size_t kCopySignatureSize = 11;

// Changes only A to Z, whatever the locale; the bytes of any other letter pass through as they
// are.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// The key column of a table, or nullptr for the four suggestion lists, which
// have none and get a row number of the database's own.
const char *keyOf(std::string_view table)
{
    // The match is exact, so the name must be spelled as in keyColumns(), not in its lowercased
    // SQL form. A misspelt name gives nullptr too and would pass for a suggestion list.
    for (const KeyColumn &k : keyColumns())
        if (table == k.table)
            return k.key;
    return nullptr;
}

// The types chosen here fix the byte widths that putCell, readCell and loadCell expect: 4 bytes
// for integer, 8 for timestamp. A new type has to be added in all four places.
std::string sqlType(const db::FieldDef &f)
{
    switch (f.type) {
    case db::DataType::Int32: return "integer";
    // PostgreSQL refuses varchar(0), so a field without a size gets length 1.
    case db::DataType::String: return "varchar(" + std::to_string(f.size > 0 ? f.size : 1) + ")";
    case db::DataType::DateTime: return "timestamp(3)";
    default: throw Error("Столбец «" + f.name + "» такого типа не хранится в базе данных");
    }
}

// For example "cliFaultek" gives "faultek_key_seq". The name is lowercase, so it means the same
// sequence whether quoted in SQL or bare inside nextval('...').
std::string sequenceOf(std::string_view table)
{
    return sqlTable(table) + "_key_seq";
}

// The day 2000-01-01 from which the server counts its dates.
double msAt2000()
{
    // In milliseconds on the same day count as db::Value's date-times, so subtracting it gives
    // server time and adding it leads back.
    return double(db::dayNumber(2000, 1, 1)) * db::kMsPerDay;
}

// ---- the schema, one migration per version

std::string firstSchema()
{
    // The version row must exist from the start, since initSchema only updates it. It begins at 0
    // and becomes 1 in the same transaction once this migration has run.
    std::string sql = "create table faultek_schema (version integer not null);"
                      "insert into faultek_schema values (0);";
    // Every change tells the other workstations which row it was; every
    // update counts the row's version up, so a change made meanwhile is seen.
    sql += "create function faultek_notify() returns trigger language plpgsql as $f$ "
           "declare r record; begin "
           "if tg_op = 'DELETE' then r := old; else r := new; end if; "
           "perform pg_notify('faultek', tg_table_name || ' ' || tg_op || ' ' || "
           "coalesce(to_jsonb(r) ->> tg_argv[0], '')); return null; end $f$;";
    // The number is taken from the old row, so whatever an update itself writes into row_version
    // is replaced. This works only in a before trigger, where the new row can still be altered.
    sql += "create function faultek_next_version() returns trigger language plpgsql as $f$ "
           "begin new.row_version := old.row_version + 1; return new; end $f$;";
    // The order inside the loop matters: the sequence is owned by a column of the table, so the
    // table comes first, and the default names the sequence, so it comes after that.
    for (const std::string &table : tableNames()) {
        const std::string t = quoted(sqlTable(table));
        const char *key = keyOf(table);
        std::string columns;
        for (const db::FieldDef &f : storedDefinition(table)) {
            columns += quoted(sqlColumn(f.name)) + " " + sqlType(f);
            if (key && f.name == key)
                columns += " not null";
            columns += ", ";
        }
        // A table without a key of its own gets the extra column row_id, so that the primary key,
        // sequence and triggers below are built alike for both kinds.
        const std::string keyColumn = key ? sqlColumn(key) : std::string("row_id");
        if (!key)
            columns += "\"row_id\" bigint not null, ";
        // row_version is no part of storedDefinition, so columnList leaves it out and readers that
        // need it ask for it by name. Inserted rows start at 1 by the default.
        columns += "\"row_version\" bigint not null default 1, primary key (" + quoted(keyColumn) + ")";
        sql += "create table " + t + " (" + columns + ");";
        // new keys come from the server, so two workstations never take the same
        sql += "create sequence " + quoted(sequenceOf(table)) + " owned by " + t + "." + quoted(keyColumn) + ";";
        sql += "alter table " + t + " alter column " + quoted(keyColumn) + " set default nextval('" + sequenceOf(table)
            + "');";
        // The key column's name goes to the trigger as its argument, so one function serves tables
        // with different keys. Inserting row 17 of table faultek sends "faultek INSERT 17" on the
        // channel, which listeners receive once the transaction commits.
        sql += "create trigger faultek_notify after insert or update or delete on " + t
            + " for each row execute function faultek_notify('" + keyColumn + "');";
        sql += "create trigger faultek_next_version before update on " + t
            + " for each row execute function faultek_next_version();";
    }
    // The references the delete rules keep whole; a failure's parameter
    // values stay when the failure goes, so that one is none.
    for (const Reference &r : references()) {
        if (r.leftByDelete)
            continue;
        // Added after the loop that creates the tables, so a table may refer to one that comes
        // later in tableNames(). Being deferrable, the check runs at each statement unless a
        // transaction asks to postpone it to its end.
        sql += "alter table " + quoted(sqlTable(r.table)) + " add constraint "
            + quoted(sqlTable(r.table) + "_" + sqlColumn(r.column) + "_ref") + " foreign key ("
            + quoted(sqlColumn(r.column)) + ") references " + quoted(sqlTable(r.target)) + " ("
            + quoted(sqlColumn(r.targetKey)) + ") deferrable initially immediate;";
    }
    // A reader may only read; a writer may change rows, never the schema.
    sql += "do $r$ begin "
           "if not exists (select from pg_roles where rolname = 'faultek_reader') then create role faultek_reader; end "
           "if; "
           "if not exists (select from pg_roles where rolname = 'faultek_writer') then create role faultek_writer; end "
           "if; "
           "end $r$;";
    std::string tables, sequences;
    for (const std::string &table : tableNames()) {
        tables += (tables.empty() ? "" : ", ") + quoted(sqlTable(table));
        sequences += (sequences.empty() ? "" : ", ") + quoted(sequenceOf(table));
    }
    // Roles belong to the whole server, not to one database, so another register there may have
    // made them already; hence the block above creates only those that are lacking. The grants
    // need both the roles and the tables to exist.
    sql += "grant select on faultek_schema, " + tables + " to faultek_reader, faultek_writer;";
    sql += "grant insert, update, delete on " + tables + " to faultek_writer;";
    // A key's default calls nextval with the rights of whoever inserts, so without this grant a
    // writer could not insert a row that leaves its key to the server.
    sql += "grant usage, select on sequence " + sequences + " to faultek_writer;";
    return sql;
}

// Changes made while the server could not be reached are sent later, each in
// a transaction that also notes here, for the workstation's file (its
// origin), the number of the last change the server took or refused: a
// change found at or below it is not sent again.
std::string sentChanges()
{
    // The primary key on origin leaves one row per workstation file, so noting a later change
    // means updating that row, not adding another.
    return "create table faultek_sent (origin text primary key, seq bigint not null, "
           "sent_at timestamptz not null default now());"
           "grant select on faultek_sent to faultek_reader, faultek_writer;"
           "grant insert, update, delete on faultek_sent to faultek_writer;";
}

// Every action's rows as they were and became, written in the action's own
// transaction. Its time and the database role are the server's, whatever the
// workstation says; nobody changes or removes what it holds, so the writer
// may only add to it.
std::string historySchema()
{
    // bigserial creates the sequence faultek_history_id_seq, which the grant at the end names.
    std::string sql = "create table faultek_history ("
                      "\"id\" bigserial primary key, "
                      "\"action_id\" bigint not null, " // the action's transaction
                      "\"table_name\" text not null, "
                      "\"row_key\" bigint, "
                      "\"owner_table\" text, "
                      "\"owner_key\" bigint, "
                      "\"kind\" smallint not null check (\"kind\" between 1 and 3), "
                      "\"cells\" bytea not null, "
                      "\"old_cells\" bytea not null, "
                      "\"changed_at\" timestamptz not null default now(), "
                      "\"os_user\" text not null, "
                      "\"os_host\" text not null, "
                      "\"db_role\" text not null default session_user);";
    sql += "create index faultek_history_row on faultek_history (\"table_name\", \"row_key\");";
    // A partial index: entries without an owner take no room in it, and a search for a given
    // owner_key can still use it.
    sql += "create index faultek_history_owner on faultek_history (\"owner_table\", \"owner_key\") "
           "where \"owner_key\" is not null;";
    // The column defaults fill only what an insert leaves out. The trigger also overwrites values
    // the insert did give. session_user is the role that logged in, and SET ROLE does not change
    // it.
    sql += "create function faultek_history_stamp() returns trigger language plpgsql as $f$ "
           "begin new.changed_at := now(); new.db_role := session_user; return new; end $f$;";
    sql += "create trigger faultek_history_stamp before insert on faultek_history "
           "for each row execute function faultek_history_stamp();";
    // Raising an exception fails the whole statement, so the function needs no return.
    sql += "create function faultek_history_kept() returns trigger language plpgsql as $f$ "
           "begin raise exception 'История изменений не изменяется и не удаляется'; end $f$;";
    sql += "create trigger faultek_history_kept before update or delete on faultek_history "
           "for each row execute function faultek_history_kept();";
    // Row triggers do not fire on truncate, so emptying the table at one stroke needs this
    // statement trigger as well.
    sql += "create trigger faultek_history_whole before truncate on faultek_history "
           "for each statement execute function faultek_history_kept();";
    sql += "grant select on faultek_history to faultek_reader, faultek_writer;";
    sql += "grant insert on faultek_history to faultek_writer;";
    // Needed for the id default, as with the key sequences of the first migration.
    sql += "grant usage on sequence faultek_history_id_seq to faultek_writer;";
    return sql;
}

// The position is the version: entry v takes a schema from version v to v + 1. New steps go at the
// end, since an alteration to an earlier entry reaches only databases that have not passed it yet.
const std::vector<std::string> &migrations()
{
    static const std::vector<std::string> all = {firstSchema(), sentChanges(), historySchema()};
    return all;
}

// ---- binary COPY

void putCell(std::string &out, const db::FieldDef &f, const db::Value &v)
{
    // In binary COPY a cell is its length in bytes and then the bytes. Length -1 stands for null
    // and nothing follows it, which keeps null apart from an empty text of length 0.
    if (v.isNull()) {
        putInt32(out, -1);
        return;
    }
    switch (f.type) {
    case db::DataType::Int32:
        putInt32(out, 4);
        putInt32(out, int32_t(v.toInt()));
        return;
    case db::DataType::String: {
        const std::string text = v.toText();
        // The length counts bytes, not characters.
        putInt32(out, int32_t(text.size()));
        out += text;
        return;
    }
    case db::DataType::DateTime: {
        // The server keeps whole microseconds since 2000, so 1.5 seconds after its start is 1500
        // ms and goes out as 1500000. Earlier times are negative. Rounding comes before the cast,
        // which would otherwise cut a product lying just under a whole number down by one.
        const double us = std::round((v.dateTimeMs() - msAt2000()) * 1000.0);
        putInt32(out, 8);
        putInt64(out, int64_t(us));
        return;
    }
    default: throw Error("Столбец «" + f.name + "» такого типа не хранится в базе данных");
    }
}

// The reverse of putCell. For a null the length alone decides and p is not read; a fixed-width
// type whose length does not fit falls out of the switch to the error at the end.
db::Value readCell(const db::FieldDef &f, const char *p, int32_t length)
{
    if (length < 0)
        return db::Value::null();
    switch (f.type) {
    case db::DataType::Int32:
        if (length != 4)
            break;
        return db::Value::fromInt(getInt32(p));
    case db::DataType::String: return db::Value::fromText(std::string_view(p, size_t(length)));
    case db::DataType::DateTime:
        if (length != 8)
            break;
        return db::Value::fromDateTimeMs(msAt2000() + double(getInt64(p)) / 1000.0);
    default: break;
    }
    throw Error("Столбец «" + f.name + "»: сервер прислал значение не того вида");
}

// Rows of a binary COPY as they arrive, header and trailer checked. A
// piece is read where it is; only a row cut between pieces is gathered.
class CopyReader {
public:
    using Cells = std::vector<std::pair<const char *, int32_t>>;
    // The count must match the COPY's select list exactly. The cells handed to the callback point
    // into the piece or the gathered bytes and are reused for the next row, so the callback has to
    // use or copy them before it returns.
    CopyReader(size_t columns, std::function<void(const Cells &)> row)
        : m_columns(columns)
        , m_row(std::move(row))
        , m_cells(columns)
    {
    }
    void take(std::string_view piece)
    {
        // With nothing held over, the piece is parsed where it lies and only its unfinished tail
        // is copied. If a 40-byte row arrives as 30 bytes and then 10, the 30 wait in m_pending
        // until the next piece completes them.
        if (m_pending.empty()) {
            const size_t used = parse(piece);
            if (used < piece.size())
                m_pending.assign(piece.substr(used));
            return;
        }
        m_pending.append(piece);
        // parse sees the held bytes and the new ones as one run. What it used is dropped only
        // after it returns, because the cells point into this string while the callback runs.
        m_pending.erase(0, parse(m_pending));
    }
    // True only after the trailer. An empty table sends one too, so false after copyOut means the
    // stream was cut short, not that there were no rows.
    bool ended() const { return m_ended; }

private:
    // The whole rows at the start of bytes; returns how many bytes they take.
    size_t parse(std::string_view bytes)
    {
        size_t at = 0;
        if (!m_headerSeen) {
            // The fixed header is 11 signature bytes, 4 of flags and 4 giving the length of an
            // extension: 19 in all. Returning 0 keeps what has come until the rest arrives.
            if (bytes.size() < kCopySignatureSize + 8)
                return 0;
            if (std::memcmp(bytes.data(), kCopySignature, kCopySignatureSize) != 0)
                throw Error("Сервер прислал данные не в двоичном виде COPY");
            // The extension's length stands at byte 15. The extension itself is skipped unread,
            // and rows start right after it.
            const int32_t extension = getInt32(bytes.data() + kCopySignatureSize + 4);
            if (extension < 0 || bytes.size() < kCopySignatureSize + 8 + size_t(extension))
                return 0;
            at = kCopySignatureSize + 8 + size_t(extension);
            m_headerSeen = true;
        }
        while (!m_ended) {
            // at never passes the end of bytes, so the unsigned subtraction cannot wrap round; the
            // same holds for p below, which moves only after a length check.
            if (bytes.size() - at < 2)
                break;
            const int16_t count = getInt16(bytes.data() + at);
            // A count of -1 in place of a row's column count is the trailer. It has to be tested
            // before the comparison with m_columns, which it would fail.
            if (count == -1) {
                m_ended = true;
                at += 2;
                break;
            }
            if (size_t(count) != m_columns)
                throw Error("Сервер прислал строку с другим числом столбцов");
            // p runs ahead through the row while at stays at its start. A row that proves cut is
            // therefore left whole in the remainder and read again from its first byte.
            size_t p = at + 2;
            bool whole = true;
            for (size_t c = 0; c < m_columns; ++c) {
                if (bytes.size() - p < 4) {
                    whole = false;
                    break;
                }
                const int32_t length = getInt32(bytes.data() + p);
                p += 4;
                // Null and empty cells have no bytes to wait for, so only a positive length is
                // checked and skipped.
                if (length > 0 && bytes.size() - p < size_t(length)) {
                    whole = false;
                    break;
                }
                // For a null the pointer already stands on what follows the cell, so the length
                // must be looked at first.
                m_cells[c] = {bytes.data() + p, length};
                if (length > 0)
                    p += size_t(length);
            }
            if (!whole)
                break;
            // Called only for a complete row. An integer and a null, for example, take 2 + 4 + 4 +
            // 4 = 14 bytes, and at then moves on by 14.
            m_row(m_cells);
            at = p;
        }
        return at;
    }

    size_t m_columns;
    std::function<void(const Cells &)> m_row;
    Cells m_cells;
    // Bytes of a header or row that is not whole yet, beginning at its first byte.
    std::string m_pending;
    bool m_headerSeen = false;
    bool m_ended = false;
};

// The order is that of storedDefinition. The cell loops index by the same list, so a different
// order here would put values into the wrong columns.
std::string columnList(std::string_view table)
{
    std::string list;
    for (const db::FieldDef &f : storedDefinition(table))
        list += (list.empty() ? "" : ", ") + quoted(sqlColumn(f.name));
    return list;
}

// A transaction rolled back unless committed.
class Transaction {
public:
    // If begin throws, the object was never made and its destructor sends no rollback. The server
    // does not nest transactions, so one connection holds one of these at a time.
    explicit Transaction(Connection &db)
        : m_db(db)
    {
        m_db.exec("begin");
    }
    ~Transaction()
    {
        // An exception leaving a destructor while another is under way would end the program, so
        // an Error from the rollback stops here.
        if (!m_done) {
            try {
                m_db.exec("rollback");
            } catch (const Error &) {
                // the connection is gone: the server rolls back by itself
            }
        }
    }
    void commit()
    {
        m_db.exec("commit");
        // Set only once the server has accepted the commit; if that throws, the destructor still
        // sends a rollback.
        m_done = true;
    }

private:
    Connection &m_db;
    bool m_done = false;
};

} // namespace

std::string sqlKey(std::string_view tableName)
{
    const char *key = keyOf(tableName);
    return key ? sqlColumn(key) : std::string("row_id");
}

bool hasOwnKey(std::string_view tableName)
{
    return keyOf(tableName) != nullptr;
}

std::string sqlSequence(std::string_view tableName)
{
    return sequenceOf(tableName);
}

// where goes into the SQL as it stands, so it must be a finished condition on the SQL column
// names; when empty, the whole table is read. Rows come in key order, and the sink gets the
// values, then the row's version, then its key.
void readRows(Connection &db, std::string_view tableName, const std::string &where, const RowSink &sink)
{
    const std::vector<db::FieldDef> &defs = storedDefinition(tableName);
    const std::string key = quoted(sqlKey(tableName));
    // The two cells after the stored columns are the row's version and its key.
    CopyReader reader(defs.size() + 2, [&](const std::vector<std::pair<const char *, int32_t>> &cells) {
        std::vector<db::Value> values;
        values.reserve(defs.size());
        for (size_t c = 0; c < defs.size(); ++c)
            values.push_back(readCell(defs[c], cells[c].first, cells[c].second));
        // Both numbers are bigint, 8 bytes long; the query casts the key, since a table's own key
        // may be a 4-byte integer. A null has length -1 and is refused here as well.
        const auto number = [&](size_t c) {
            if (cells[c].second != 8)
                throw Error("Таблица «" + sqlTable(tableName) + "»: сервер прислал номер строки не того вида");
            return getInt64(cells[c].first);
        };
        sink(std::move(values), number(defs.size()), number(defs.size() + 1));
    });
    db.copyOut("copy (select " + columnList(tableName) + ", \"row_version\", " + key
                   + "::bigint as \"faultek_key\" from " + quoted(sqlTable(tableName))
                   + (where.empty() ? std::string() : " where " + where) + " order by " + key
                   + ") to stdout (format binary)",
               [&](std::string_view piece) { reader.take(piece); });
    // Rows before the break have already gone to the sink, so an Error from here does not mean
    // that it received nothing.
    if (!reader.ended())
        throw Error("Таблица «" + sqlTable(tableName) + "» прочитана не полностью: связь с сервером прервалась");
}

namespace {

// One cell of a binary COPY row into record's column c of the stretch:
// returns an integer cell's value (0 for any other).
int64_t loadCell(const db::FieldDef &f, const char *p, int32_t length, LoadStretch &into, size_t record, size_t c)
{
    // Worked out once, as this function runs for each cell of a load.
    static const double at2000 = msAt2000();
    if (length < 0) {
        into.cells.loadCell(into.part, record, c, db::Value());
        return 0;
    }
    switch (f.type) {
    case db::DataType::Int32:
        if (length != 4)
            break;
        {
            // The value is stored and also returned, so readRowsInto can follow the largest
            // automatic key without reading the cell back.
            const int32_t v = getInt32(p);
            into.cells.loadCell(into.part, record, c, db::Value::fromInt(v));
            return v;
        }
    case db::DataType::String:
        // the text goes from the server's bytes into the column's own form
        into.cells.loadCell(into.part, record, c,
                            db::InPlaceValue::borrowed(db::Value::Kind::Text, std::string_view(p, size_t(length))));
        return 0;
    case db::DataType::DateTime:
        if (length != 8)
            break;
        into.cells.loadCell(into.part, record, c, db::Value::fromDateTimeMs(at2000 + double(getInt64(p)) / 1000.0));
        return 0;
    default: break;
    }
    throw Error("Столбец «" + f.name + "»: сервер прислал значение не того вида");
}

} // namespace

// Fills the stretch's records from part.first on, at most part.count of them; cells, versions and
// keys must already have room there, as they are written by index. Returns the number of rows that
// came, which may be smaller than part.count.
size_t readRowsInto(Connection &db, std::string_view tableName, const std::string &where, LoadStretch &into)
{
    const std::vector<db::FieldDef> &defs = storedDefinition(tableName);
    if (into.cells.columnCount() != defs.size())
        throw Error("Таблица «" + sqlTable(tableName) + "»: набор столбцов не тот");
    const std::string key = quoted(sqlKey(tableName));
    // the column whose largest value the table's next key follows
    int autoInc = -1;
    for (size_t c = 0; c < defs.size() && autoInc < 0; ++c)
        if (defs[c].isAutoInc())
            autoInc = int(c);
    // a table's own key is one of its columns already; the suggestion lists' row number comes after them
    int keyColumn = -1;
    // Names are compared in SQL form, so letter case does not matter. A key that is not Int32 is
    // not taken from its column; it is then asked for separately as a bigint, like the row number
    // of a suggestion list.
    if (const char *own = keyOf(tableName))
        for (size_t c = 0; c < defs.size() && keyColumn < 0; ++c)
            if (sqlColumn(defs[c].name) == sqlColumn(own) && defs[c].type == db::DataType::Int32)
                keyColumn = int(c);
    size_t n = 0;
    CopyReader reader(defs.size() + (keyColumn < 0 ? 2 : 1), [&](const CopyReader::Cells &cells) {
        // Checked before anything is written, because one row too many would land outside the
        // stretch.
        if (n >= into.part.count)
            throw Error("Таблица «" + sqlTable(tableName)
                        + "»: сервер прислал больше строк, чем насчитал в том же снимке данных");
        // With part.first at 1000, the third row to arrive (n is 2) becomes record 1002.
        const size_t record = into.part.first + n;
        for (size_t c = 0; c < defs.size(); ++c) {
            const int64_t v = loadCell(defs[c], cells[c].first, cells[c].second, into, record, c);
            // Without an automatic column autoInc is -1, which no column index equals, so the
            // maximum stays as the caller set it.
            if (int(c) == autoInc)
                into.largestAutoInc = std::max(into.largestAutoInc, v);
        }
        const auto number = [&](size_t c) {
            if (cells[c].second != 8)
                throw Error("Таблица «" + sqlTable(tableName) + "»: сервер прислал номер строки не того вида");
            return getInt64(cells[c].first);
        };
        into.versions[record] = number(defs.size());
        // The key comes from the extra bigint cell or from the table's own 4-byte column. A null
        // key has length -1, fits neither and is refused.
        if (keyColumn < 0)
            into.keys[record] = number(defs.size() + 1);
        else if (cells[size_t(keyColumn)].second == 4)
            into.keys[record] = getInt32(cells[size_t(keyColumn)].first);
        else
            throw Error("Таблица «" + sqlTable(tableName) + "»: сервер прислал строку без ключа");
        ++n;
    });
    // ordered by the key column itself, whose index gives the order (by its cast the server would sort)
    db.copyOut("copy (select " + columnList(tableName) + ", \"row_version\""
                   + (keyColumn < 0 ? ", " + key + "::bigint as \"faultek_key\"" : std::string()) + " from "
                   + quoted(sqlTable(tableName)) + (where.empty() ? std::string() : " where " + where) + " order by "
                   + key + ") to stdout (format binary)",
               [&](std::string_view piece) { reader.take(piece); });
    if (!reader.ended())
        throw Error("Таблица «" + sqlTable(tableName) + "» прочитана не полностью: связь с сервером прервалась");
    return n;
}

int programSchemaVersion()
{
    return int(migrations().size());
}

std::string sqlTable(std::string_view tableName)
{
    std::string_view name = tableName;
    // "cliFaultek" becomes "faultek". The prefix counts only in lower case, and a name shorter
    // than three letters is simply compared as it is.
    if (name.substr(0, 3) == "cli")
        name.remove_prefix(3);
    return lower(name);
}

std::string sqlColumn(std::string_view fieldName)
{
    return lower(fieldName);
}

int schemaVersion(Connection &db)
{
    // to_regclass gives null for a table that does not exist. Selecting from it straight away
    // would raise an error and spoil the transaction initSchema has open.
    Rows exists = db.query("select to_regclass('faultek_schema') is not null");
    if (exists.text(0, 0) != "t")
        return 0;
    Rows rows = db.query("select version from faultek_schema");
    // The table holds exactly one row; with none or several the version cannot be told.
    if (rows.count() != 1)
        throw Error("Таблица версии схемы базы данных повреждена");
    return std::stoi(rows.text(0, 0));
}

// Returns the version found before the work: 0 for a new database, the program's own when there
// was nothing to do. PostgreSQL rolls back table definitions like rows, so a step that fails
// leaves the schema and its version as they were.
int initSchema(Connection &db)
{
    Transaction transaction(db);
    // one initialisation at a time
    db.exec("select pg_advisory_xact_lock(7306482190)");
    // Read only after the lock is held. A workstation that waited for another's initialisation
    // then sees the finished version and does not run the same steps again. The lock goes with the
    // end of the transaction.
    const int found = schemaVersion(db);
    if (found > programSchemaVersion())
        throw Error("База данных создана более новой версией программы (схема " + std::to_string(found)
                    + ", программа знает схему " + std::to_string(programSchemaVersion()) + "): обновите программу");
    if (found == 0) {
        Rows tables = db.query("select count(*) from pg_tables where schemaname = current_schema()");
        if (tables.text(0, 0) != "0")
            throw Error("В базе данных уже есть таблицы другой программы: регистр создаётся только в пустой базе");
    }
    // From version 1, for example, entries 1 and 2 run and leave version 3. A new database starts
    // at 0 and runs the whole list.
    for (int v = found; v < programSchemaVersion(); ++v) {
        db.exec(migrations()[size_t(v)]);
        db.exec("update faultek_schema set version = " + std::to_string(v + 1));
    }
    transaction.commit();
    return found;
}

// Accepts the program's exact version only and changes nothing itself.
void requireSchema(Connection &db)
{
    const int found = schemaVersion(db);
    if (found == programSchemaVersion())
        return;
    if (found == 0)
        throw Error("В базе данных нет регистра отказов: создайте его командой «faultek-data db init»");
    if (found > programSchemaVersion())
        throw Error("База данных создана более новой версией программы (схема " + std::to_string(found)
                    + ", программа знает схему " + std::to_string(programSchemaVersion()) + "): обновите программу");
    throw Error("Схема базы данных устарела (версия " + std::to_string(found)
                + "): обновите её командой «faultek-data db init»");
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass over each table's rows into its COPY stream, in the order the server takes them
std::vector<size_t> pushStates(Connection &db, const std::vector<std::string> &states)
{
    // States are matched to tables by position: states[i] fills tables[i].
    const std::vector<std::string> &tables = tableNames();
    if (states.size() != tables.size())
        throw Error("Снимок должен содержать " + std::to_string(tables.size()) + " наборов данных");
    requireSchema(db);
    Transaction transaction(db);
    for (const std::string &table : tables) {
        Rows any = db.query("select exists (select from " + quoted(sqlTable(table)) + ")");
        if (any.text(0, 0) == "t")
            throw Error("Таблица «" + sqlTable(table)
                        + "» в базе данных не пуста: регистр переносится только в пустую базу");
    }
    // A bulk load tells no workstation row by row and checks the references
    // once at the end, by one join each, not one look-up per row.
    std::string tableList;
    // The names in SQL form as quoted literals, to pick out just the constraints of the register's
    // tables.
    for (const std::string &table : tables)
        tableList += std::string(tableList.empty() ? "" : ", ") + "'" + sqlTable(table) + "'";
    // The definitions are read from the server before anything is dropped, and the same text puts
    // them back after the load. They are held only in these rows in the meantime.
    Rows keys = db.query("select conrelid::regclass::text, conname, pg_get_constraintdef(oid) from pg_constraint "
                         "where contype = 'f' and conrelid::regclass::text in ("
                         + tableList + ")");
    // Dropping the constraints and turning off the trigger below are part of the transaction, so
    // an Error later on restores both.
    for (int i = 0; i < keys.count(); ++i)
        db.exec("alter table " + quoted(keys.text(i, 0)) + " drop constraint " + quoted(keys.text(i, 1)));
    for (const std::string &table : tables)
        db.exec("alter table " + quoted(sqlTable(table)) + " disable trigger faultek_notify");
    std::vector<size_t> written;
    for (size_t i = 0; i < tables.size(); ++i) {
        const std::string &table = tables[i];
        const std::vector<db::FieldDef> &defs = storedDefinition(table);
        db::Packet packet;
        try {
            packet = db::compactPacket(db::readPacket(states[i]));
        } catch (const std::exception &e) {
            // Thrown again as an Error so that the message names the table whose state could not
            // be read.
            throw Error("Набор данных «" + table + "»: " + e.what());
        }
        // the state's columns by name; one the schema does not know is refused
        std::vector<int> from(defs.size(), -1);
        for (size_t k = 0; k < packet.fields.size(); ++k) {
            // Transient fields are not stored, so their absence from the definition is no reason
            // to refuse the state.
            if (packet.fields[k].transient)
                continue;
            bool known = false;
            for (size_t d = 0; d < defs.size(); ++d)
                if (db::equalNames(defs[d].name, packet.fields[k].name)) {
                    // from maps a stored column to its place in the packet. A column the state
                    // lacks keeps -1 and is sent as null below.
                    from[d] = int(k);
                    known = true;
                }
            if (!known)
                throw Error("Набор данных «" + table + "»: столбца «" + packet.fields[k].name + "» нет в базе данных");
        }
        // Suggestion lists have no key in the packet, so their rows are numbered here and each
        // carries one more cell.
        const bool rowNumbers = keyOf(table) == nullptr;
        const size_t columns = defs.size() + (rowNumbers ? 1 : 0);
        size_t next = 0;
        bool headerDone = false;
        // Calls to the function each add a portion of the stream; true asks for another call,
        // false says that the trailer has been written. row_version is not in the column list, so
        // loaded rows take its default of 1.
        db.copyIn("copy " + quoted(sqlTable(table)) + " (" + columnList(table) + (rowNumbers ? ", \"row_id\"" : "")
                      + ") from stdin (format binary)",
                  [&](std::string &out) {
                      // Sent once, before the first row: the signature, no flags and an extension
                      // of length 0. A table without rows gets header and trailer in the same
                      // call.
                      if (!headerDone) {
                          out.append(kCopySignature, kCopySignatureSize);
                          putInt32(out, 0);
                          putInt32(out, 0);
                          headerDone = true;
                      }
                      // A portion ends once it reaches 1 MiB (1048576 bytes). The size is tested
                      // between rows, so a row is never split and the last may run past the mark.
                      while (next < packet.recordCount() && out.size() < (1u << 20)) {
                          putInt16(out, int16_t(columns));
                          for (size_t d = 0; d < defs.size(); ++d)
                              putCell(out, defs[d],
                                      from[d] < 0 ? db::Value::null() : packet.cell(next, size_t(from[d])));
                          if (rowNumbers) {
                              putInt32(out, 8);
                              // Numbers run from 1 in the packet's order, and pullStates sorts by
                              // them, so a list comes back in the order it was sent.
                              putInt64(out, int64_t(next + 1));
                          }
                          ++next;
                      }
                      if (next < packet.recordCount())
                          return true;
                      putInt16(out, -1);
                      return false;
                  });
        written.push_back(packet.recordCount());
        const std::string keyColumn = keyOf(table) ? sqlColumn(keyOf(table)) : std::string("row_id");
        // a failure's key also passes the failures its parameter values name: a
        // deleted failure leaves them, and a new one must not take them over
        std::string greatest = "(select max(" + quoted(keyColumn) + ") from " + quoted(sqlTable(table)) + ")";
        if (table == "cliFaultek")
            greatest = "greatest(" + greatest + ", (select max(\"ifaultek\") from \"faultekparamvalue\"))";
        // The false makes the next nextval return this very number: with a greatest key of 57 the
        // next is 58, and an empty table, whose max is null, starts at 1. A rollback does not undo
        // setval.
        db.exec("select setval('" + sequenceOf(table) + "', coalesce(" + greatest + ", 0) + 1, false)");
    }
    // Done once the tables are filled, as a row may refer to a table loaded after its own. Adding
    // a constraint checks the existing rows, so one broken reference fails the whole transfer.
    for (int i = 0; i < keys.count(); ++i)
        db.exec("alter table " + quoted(keys.text(i, 0)) + " add constraint " + quoted(keys.text(i, 1)) + " "
                + keys.text(i, 2));
    // Must precede the commit; otherwise the tables would stay without notifications for later
    // changes.
    for (const std::string &table : tables)
        db.exec("alter table " + quoted(sqlTable(table)) + " enable trigger faultek_notify");
    transaction.commit();
    return written;
}

std::vector<std::string> pullStates(Connection &db)
{
    requireSchema(db);
    // The schema is checked before the transaction opens because its isolation level can be set
    // only before its first query. At the default level each COPY would see its own moment, and a
    // table read later could refer to rows missing from one read earlier.
    Transaction transaction(db);
    // one consistent picture of every table
    db.exec("set transaction isolation level repeatable read, read only");
    std::vector<std::string> states;
    for (const std::string &table : tableNames()) {
        const std::vector<db::FieldDef> &defs = storedDefinition(table);
        const std::string keyColumn = keyOf(table) ? sqlColumn(keyOf(table)) : std::string("row_id");
        StateBuilder builder(table);
        // A reader serves one stream, so each table gets its own. Only the stored columns are
        // asked for: a state carries neither row_version nor row_id.
        CopyReader reader(defs.size(), [&](const std::vector<std::pair<const char *, int32_t>> &cells) {
            std::vector<db::Value> values;
            values.reserve(defs.size());
            for (size_t c = 0; c < defs.size(); ++c)
                values.push_back(readCell(defs[c], cells[c].first, cells[c].second));
            builder.addRow(std::move(values));
        });
        db.copyOut("copy (select " + columnList(table) + " from " + quoted(sqlTable(table)) + " order by "
                       + quoted(keyColumn) + ") to stdout (format binary)",
                   [&](std::string_view piece) { reader.take(piece); });
        if (!reader.ended())
            throw Error("Таблица «" + sqlTable(table) + "» прочитана не полностью: связь с сервером прервалась");
        // Reached only after the trailer was seen, so a state cut short is never returned.
        states.push_back(builder.bytes());
    }
    // Nothing was written; this only ends the snapshot.
    transaction.commit();
    return states;
}

} // namespace data::pg
