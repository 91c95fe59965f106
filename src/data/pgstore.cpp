#include "pgstore.h"

#include "changerecorder.h"
#include "model.h"
#include "newsnapshot.h"
#include "pgregister.h"

#include "platform/db/dataset.h"
#include "platform/db/errors.h"
#include "platform/db/packet.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>
#include <sys/select.h>

namespace data {

namespace {

constexpr int kRetryMs = 300; // rows waiting for an edit to end are tried again
constexpr int kParts = 10; // connections reading the tables at start
constexpr int kMostStretches = 32; // of one table: short enough to spread over the connections evenly
constexpr int64_t kRowsPerPart = 100000;
constexpr int kReconnectMs = 2000;
// The start's connections already share the work out; helper processes of
// the server for each short count or range would only cost their start.
constexpr const char *kOneProcessEach = "set local max_parallel_workers_per_gather = 0";

double msAt2000()
{
    return double(db::dayNumber(2000, 1, 1)) * db::kMsPerDay;
}

// A value as the text of a query's parameter.
std::optional<std::string> parameter(const db::FieldDef &f, const db::Value &v)
{
    if (v.isNull() || v.isUnassigned())
        return std::nullopt;
    switch (f.type) {
    case db::DataType::DateTime: {
        char text[40];
        std::snprintf(text, sizeof text, "%.0f", std::round(v.dateTimeMs() - msAt2000()));
        return std::string(text);
    }
    case db::DataType::Int32: return std::to_string(v.toInt());
    default: return v.toText();
    }
}

// How the parameter is written in SQL: a date goes as milliseconds since 2000.
std::string placeholder(const db::FieldDef &f, int n)
{
    std::string p = "$" + std::to_string(n);
    if (f.type == db::DataType::DateTime)
        return "(timestamp '2000-01-01' + " + p + "::float8 * interval '1 millisecond')";
    return p;
}

QString fromStd(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

PgStore::PgStore(std::string conninfo, pg::Connection::PasswordPrompt prompt)
    : m_conninfo(std::move(conninfo))
    , m_prompt(std::move(prompt))
    , m_rowsPerPart(kRowsPerPart)
{
}

PgStore::~PgStore()
{
    m_notifier.reset();
    m_retry.reset();
}

// Each large table is read in stretches by key range, every stretch on a
// connection of its own in the same picture of the database (the exported
// snapshot of the main connection's transaction), so the server and this
// side share the work. The stretches' rows are counted first in that
// picture, on the same connections at once, so each stretch then decodes the
// server's bytes straight into its own records of the table's store while
// the next rows are still coming (and other tables are still counted).
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the start's reading plan: each table split into stretches counted and read on connections of one picture
std::vector<PgStore::Loaded> PgStore::readAllTables(const std::vector<std::string> &names)
{
    struct Job {
        size_t table;
        std::string where;
        size_t count = 0;
        db::ColumnStore::Part *part = nullptr;
        int64_t largest = 0;
    };
    std::vector<Job> jobs;
    std::vector<Loaded> loaded(names.size());
    std::vector<int64_t> spans(names.size(), 0); // of each table's keys
    {
        // every table's lowest and highest key, from their indexes, in one question
        std::string sql;
        for (const std::string &name : names) {
            const std::string key = pg::quoted(pg::sqlKey(name));
            const std::string from = pg::quoted(pg::sqlTable(name));
            sql += std::string(sql.empty() ? "select " : ", ") + "(select min(" + key + ")::bigint from " + from
                + "), (select max(" + key + ")::bigint from " + from + ")";
        }
        const pg::Rows range = m_db->query(sql);
        for (size_t i = 0; i < names.size(); ++i) {
            if (!range.at(0, int(2 * i)))
                continue; // no rows
            const std::string key = pg::quoted(pg::sqlKey(names[i]));
            const int64_t low = std::stoll(range.text(0, int(2 * i))), high = std::stoll(range.text(0, int(2 * i + 1)));
            // keys are distinct, so a range holds at most as many rows as it spans
            const int64_t span = high - low + 1;
            spans[i] = span;
            const int parts =
                span < m_rowsPerPart ? 1 : int(std::min<int64_t>(kMostStretches, span / m_rowsPerPart + 1));
            const int64_t step = span / parts + 1;
            for (int k = 0; k < parts; ++k) {
                const int64_t first = low + k * step;
                jobs.push_back({i,
                                parts == 1 ? std::string()
                                           : key + " >= " + std::to_string(first)
                                        + (k + 1 < parts ? " and " + key + " < " + std::to_string(first + step) : "")});
            }
        }
    }
    const std::string snapshot = m_db->query("select pg_export_snapshot()").text(0, 0);
    for (char c : snapshot)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-')
            throw pg::Error("Сервер назвал снимок данных странно: " + snapshot);

    // Each connection takes the next job: the counts first; a table whose
    // stretches are all counted gets its store, and its stretches join the
    // jobs (the longest first, so the connections end at about the same
    // time), read while the other tables are still being counted.
    std::vector<size_t> uncounted(names.size(), 0);
    for (const Job &job : jobs)
        ++uncounted[job.table];
    const auto makeStore = [&](size_t i) {
        Loaded &l = loaded[i];
        size_t records = 0;
        for (const Job &job : jobs)
            if (job.table == i)
                records += job.count;
        l.cells = std::make_unique<db::ColumnStore>();
        l.cells->beginLoad(storedDefinition(names[i]), records);
        l.keys.assign(records, 0);
        l.versions.assign(records, 0);
        size_t first = 0;
        for (Job &job : jobs)
            if (job.table == i && job.count > 0) {
                l.parts.push_back(l.cells->beginPart(first, job.count));
                job.part = l.parts.back().get();
                first += job.count;
            }
    };
    for (size_t i = 0; i < names.size(); ++i)
        if (uncounted[i] == 0)
            makeStore(i); // no rows
    std::mutex mutex;
    std::condition_variable more;
    // the largest tables counted first, so their long reading starts first
    std::deque<size_t> counts(jobs.size());
    std::iota(counts.begin(), counts.end(), size_t(0));
    std::stable_sort(counts.begin(), counts.end(),
                     [&](size_t a, size_t b) { return spans[jobs[a].table] > spans[jobs[b].table]; });
    std::vector<size_t> reads; // a heap, the longest stretch on top
    const auto longer = [&](size_t a, size_t b) { return jobs[a].count < jobs[b].count; };
    size_t pending = jobs.size(); // jobs not done yet, counts and reads
    std::string failure;
    bool cut = false;
    std::vector<std::unique_ptr<pg::Connection>> helpers(std::min<size_t>(kParts, std::max<size_t>(jobs.size(), 1))
                                                         - 1);
    // The next job for a connection: false when there is none left (or one failed).
    const auto take = [&](size_t &j, bool &counting) {
        std::unique_lock<std::mutex> lock(mutex);
        more.wait(lock, [&] { return !failure.empty() || pending == 0 || !counts.empty() || !reads.empty(); });
        if (!failure.empty() || pending == 0)
            return false;
        counting = !counts.empty();
        if (counting) {
            j = counts.front();
            counts.pop_front();
        } else {
            std::pop_heap(reads.begin(), reads.end(), longer);
            j = reads.back();
            reads.pop_back();
        }
        return true;
    };
    // A table whose stretches are all read: joined and made a table, on the
    // thread of the last, while the other connections go on reading.
    std::vector<char> plain(names.size(), 0); // a value the typed store cannot hold: read again the plain way
    const auto makeTable = [&](size_t i) {
        Loaded &l = loaded[i];
        const bool joined = l.cells->joinParts(l.parts);
        l.parts.clear();
        if (!joined) {
            plain[i] = 1;
            return;
        }
        l.cells->endLoad();
        db::Packet header;
        header.fields = storedDefinition(names[i]);
        header.status.assign(l.cells->recordCount(), 0);
        for (const db::FieldDef &f : header.fields)
            if (f.isAutoInc()) {
                int64_t largest = 0;
                for (const Job &job : jobs)
                    if (job.table == i)
                        largest = std::max(largest, job.largest);
                const uint32_t next = uint32_t(largest + 1);
                std::string value(4, '\0');
                std::memcpy(value.data(), &next, 4); // as the snapshot keeps it, little-endian
                header.properties.push_back(db::PacketProperty {"AUTOINCVALUE", 0x00010004u, value});
                break;
            }
        l.table = std::make_shared<db::Table>();
        l.table->loadCells(std::move(header), std::move(*l.cells));
        l.cells.reset();
    };
    std::vector<size_t> unread(names.size(), 0); // each table's stretches still to be read, once counted
    // Counts a stretch's rows; the jobs that reading the table becomes once it is the last.
    const auto count = [&](pg::Connection &db, Job &job) {
        job.count = size_t(std::stoll(db.query("select count(*) from " + pg::quoted(pg::sqlTable(names[job.table]))
                                               + (job.where.empty() ? std::string() : " where " + job.where))
                                          .text(0, 0)));
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (--uncounted[job.table] != 0)
                return std::vector<size_t>();
        }
        makeStore(job.table); // the table's other stretches are counted: nobody writes them now
        std::vector<size_t> ready;
        for (size_t r = 0; r < jobs.size(); ++r)
            if (jobs[r].table == job.table && jobs[r].count > 0)
                ready.push_back(r);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            unread[job.table] = ready.size();
        }
        if (ready.empty())
            makeTable(job.table);
        return ready;
    };
    const auto read = [&](pg::Connection &db, Job &job) {
        Loaded &l = loaded[job.table];
        pg::LoadStretch into {*l.cells, *job.part, l.versions, l.keys};
        if (pg::readRowsInto(db, names[job.table], job.where, into) != job.count)
            throw pg::Error("Таблица «" + pg::sqlTable(names[job.table])
                            + "»: сервер прислал меньше строк, чем насчитал в том же снимке данных");
        job.largest = into.largestAutoInc;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (--unread[job.table] != 0)
                return;
        }
        makeTable(job.table);
    };
    const auto run = [&](size_t k) {
        pg::Connection *own = k == 0 ? m_db.get() : nullptr;
        if (!own) {
            // A server that takes no more connections (many workstations
            // starting at once) leaves the jobs to the connections it took.
            try {
                auto made = std::make_unique<pg::Connection>(m_db->options());
                made->exec("begin isolation level repeatable read, read only");
                made->exec("set transaction snapshot '" + snapshot + "'");
                made->exec(kOneProcessEach);
                own = made.get();
                helpers[k - 1] = std::move(made);
            } catch (const std::exception &) {
                return;
            }
        }
        size_t j = 0;
        bool counting = false;
        while (take(j, counting)) {
            try {
                std::vector<size_t> ready;
                if (counting)
                    ready = count(*own, jobs[j]);
                else
                    read(*own, jobs[j]);
                const std::lock_guard<std::mutex> lock(mutex);
                --pending;
                for (size_t r : ready) {
                    ++pending;
                    reads.push_back(r);
                    std::push_heap(reads.begin(), reads.end(), longer);
                }
                more.notify_all();
            } catch (const std::exception &e) {
                const std::lock_guard<std::mutex> lock(mutex);
                if (failure.empty()) {
                    failure = e.what();
                    cut = !own->alive();
                }
                more.notify_all();
                return;
            }
        }
    };
    {
        std::vector<std::thread> threads;
        for (size_t k = 1; k <= helpers.size(); ++k)
            threads.emplace_back(run, k);
        run(0);
        for (std::thread &t : threads)
            t.join();
    }
    for (std::unique_ptr<pg::Connection> &c : helpers)
        if (c && c->alive()) {
            try {
                c->exec("commit");
            } catch (const std::exception &) {
                // a read-only transaction: nothing to keep
            }
        }
    if (!failure.empty()) {
        if (cut)
            throw Cut(failure);
        throw pg::Error(failure);
    }
    if (m_phase)
        m_phase("tables read");
    for (size_t i = 0; i < loaded.size(); ++i)
        if (!loaded[i].table && !plain[i])
            makeTable(i); // no rows
    for (size_t i = 0; i < loaded.size(); ++i) {
        Loaded &l = loaded[i];
        if (l.table)
            continue;
        // the rows once more, as values, into a state the packet reader takes as it can
        StateBuilder builder(names[i]);
        l.keys.clear();
        l.versions.clear();
        pg::readRows(*m_db, names[i], {}, [&](std::vector<db::Value> &&values, int64_t version, int64_t key) {
            builder.addRow(std::move(values));
            l.keys.push_back(key);
            l.versions.push_back(version);
        });
        l.table = db::DataSet::tableFromBytes(builder.bytes());
    }
    if (m_phase)
        m_phase("tables made");
    return loaded;
}

QString PgStore::loadTables(const std::vector<db::DataSet *> &tables)
{
    const std::vector<std::string> &names = tableNames();
    if (tables.size() != names.size())
        return QStringLiteral("набор таблиц не тот");
    try {
        m_db = std::make_unique<pg::Connection>(m_conninfo, m_prompt);
        pg::requireSchema(*m_db);
        m_backend = m_db->backend();
        // Listening first: a change made while the tables are read comes as a
        // notice too, and reading a row again changes nothing.
        m_db->exec("listen faultek");
        m_mayWrite =
            m_db->query("select has_table_privilege('faultek', 'insert') and "
                        "has_table_privilege('faultek', 'update') and has_table_privilege('faultek', 'delete')")
                .text(0, 0)
            == "t";
        m_db->exec("begin isolation level repeatable read, read only");
        m_db->exec(kOneProcessEach);
        if (m_phase)
            m_phase("connected");
        m_tables.clear();
        m_tables.resize(names.size());
        std::vector<Loaded> loaded = readAllTables(names);
        for (size_t i = 0; i < names.size(); ++i) {
            TableInfo &t = m_tables[i];
            t.name = names[i];
            t.ds = tables[i];
            t.ownKey = pg::hasOwnKey(t.name);
            t.ds->loadTable(std::move(loaded[i].table));
            const std::shared_ptr<db::Table> table = t.ds->table();
            t.keyColumn = t.ownKey ? keyColumnOf(*table) : -1;
            for (const db::FieldDef &f : storedDefinition(t.name))
                t.columns.push_back(table->columnIndex(f.name));
            // a fresh state's rows are the table's rows in key order
            t.versions = std::move(loaded[i].versions);
            if (!t.ownKey)
                for (size_t r = 0; r < loaded[i].keys.size(); ++r) {
                    t.rowOf[loaded[i].keys[r]] = db::RowId(r);
                    t.keyOf[db::RowId(r)] = loaded[i].keys[r];
                }
        }
        if (m_phase)
            m_phase("tables opened");
        m_db->exec("commit");
    } catch (const std::exception &e) {
        m_unreachable = dynamic_cast<const pg::Unreachable *>(&e) != nullptr;
        const bool cut = (m_db && !m_db->alive()) || dynamic_cast<const Cut *>(&e);
        m_db.reset();
        if (cut)
            return QStringLiteral("Связь с сервером базы данных прервалась, пока читались таблицы; в базе данных "
                                  "ничего не изменено. Запустите программу снова, когда сервер будет доступен. (%1)")
                .arg(QString::fromUtf8(e.what()));
        return QString::fromUtf8(e.what());
    }
    return {};
}

SaveResult PgStore::saveTables(const std::vector<db::DataSet *> &tables, const db::DataSet **making)
{
    SaveResult result;
    result.saved = true; // the register itself is on the server
    if (m_localCopy.isEmpty())
        return result;
    SaveResult copy;
    QDir().mkpath(QFileInfo(m_localCopy).absolutePath());
    try {
        copy = saveSnapshotFile(m_localCopy, int(tables.size()), [&](int k) {
            if (making)
                *making = tables[size_t(k)];
            return tables[size_t(k)]->saveToBytes();
        });
    } catch (const std::exception &e) {
        copy = {false, QString::fromUtf8(e.what()), {}};
    }
    if (!copy.saved)
        result.error = QStringLiteral("Реестр сохранён на сервере, но его локальная копия \"%1\" не записана: %2")
                           .arg(m_localCopy, copy.error);
    return result;
}

Store::Started PgStore::start(const QByteArray &, const Apply &)
{
    return {};
}
QString PgStore::startAfresh(const QByteArray &)
{
    return {};
}
QString PgStore::snapshotSaved(const QByteArray &)
{
    return {};
}
std::vector<ChangeRecord> PgStore::historyOf(uint8_t, int64_t)
{
    return {};
}

pg::Connection &PgStore::connection()
{
    if (!m_db)
        throw StoreError(QStringLiteral("Нет связи с сервером базы данных."));
    if (m_lost || !m_db->alive()) {
        if (!m_db->reconnect()) {
            connectionLost(std::string());
            throw StoreError(QStringLiteral("Нет связи с сервером базы данных: изменение не записано и осталось в "
                                            "окне. Сохраните его ещё раз, когда связь восстановится."));
        }
        m_lost = false;
        m_backend = m_db->backend();
        m_db->exec("listen faultek");
        watchSocket();
        if (m_status)
            m_status(QStringLiteral("Связь с сервером базы данных восстановлена."));
    }
    return *m_db;
}

std::optional<int64_t> PgStore::nextKey(uint8_t table)
{
    if (table >= m_tables.size() || !m_tables[table].ownKey)
        return std::nullopt;
    try {
        pg::Connection &db = connection();
        return std::stoll(db.query("select nextval('" + pg::sqlSequence(m_tables[table].name) + "')").text(0, 0));
    } catch (const pg::Error &e) {
        connectionLost(e.what());
        throw StoreError(QStringLiteral("Новый ключ не получен от сервера базы данных: ")
                         + QString::fromUtf8(e.what()));
    }
}

std::optional<db::RowId> PgStore::rowOfKey(TableInfo &t, int64_t key)
{
    if (!t.ownKey) {
        const auto it = t.rowOf.find(key);
        return it == t.rowOf.end() ? std::nullopt : std::optional<db::RowId>(it->second);
    }
    const std::shared_ptr<db::Table> table = t.ds->table();
    std::vector<db::RowId> found;
    if (table && t.keyColumn >= 0 && table->findRows(t.keyColumn, db::Value::fromInt(key), false, found)
        && !found.empty())
        return found.front();
    return std::nullopt;
}

std::optional<int64_t> PgStore::keyRead(uint8_t table, db::RowId row)
{
    if (table >= m_tables.size())
        return std::nullopt;
    TableInfo &t = m_tables[table];
    if (!t.ownKey) {
        const auto it = t.keyOf.find(row);
        return it == t.keyOf.end() ? std::nullopt : std::optional<int64_t>(it->second);
    }
    const std::shared_ptr<db::Table> tab = t.ds ? t.ds->table() : nullptr;
    if (!tab || t.keyColumn < 0 || !tab->rowAlive(row))
        return std::nullopt;
    const db::Value key = tab->value(row, t.keyColumn);
    return key.isNull() ? std::nullopt : std::optional<int64_t>(key.toInt());
}

std::optional<int64_t> PgStore::databaseKey(TableInfo &t, const ChangeEntry &change)
{
    if (t.ownKey)
        return change.key;
    const auto it = t.keyOf.find(change.row);
    return it == t.keyOf.end() ? std::nullopt : std::optional<int64_t>(it->second);
}

QString PgStore::describeRow(const TableInfo &t, const std::vector<db::Value> &values,
                             const std::vector<bool> &assigned) const
{
    const std::vector<db::FieldDef> &defs = storedDefinition(t.name);
    QStringList parts;
    for (size_t d = 0; d < defs.size(); ++d) {
        const int c = t.columns[d];
        if (c < 0 || size_t(c) >= values.size() || !assigned[size_t(c)])
            continue;
        const db::Value &v = values[size_t(c)];
        parts << fromStd(defs[d].name) + QStringLiteral(" = ")
                + (v.isNull() || v.isUnassigned() ? QStringLiteral("(пусто)") : fromStd(v.toText()));
    }
    return parts.join(QStringLiteral("; "));
}

QString PgStore::serverRowText(uint8_t table, int64_t key)
{
    TableInfo &t = m_tables[table];
    QString text;
    try {
        pg::readRows(*m_db, t.name, pg::quoted(pg::sqlKey(t.name)) + " = " + std::to_string(key),
                     [&](std::vector<db::Value> &&values, int64_t, int64_t) {
                         const std::shared_ptr<db::Table> tab = t.ds->table();
                         std::vector<db::Value> all(tab->columnCount());
                         std::vector<bool> assigned(tab->columnCount());
                         for (size_t d = 0; d < values.size(); ++d)
                             if (t.columns[d] >= 0) {
                                 all[size_t(t.columns[d])] = values[d];
                                 assigned[size_t(t.columns[d])] = true;
                             }
                         text = describeRow(t, all, assigned);
                     });
    } catch (const std::exception &) {
        return QStringLiteral("(не прочитана: нет связи с сервером)");
    }
    return text;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one action's transaction: each row's statement, its version check and the answer, in the order the server sees them
void PgStore::commit(ChangeRecord &record)
{
    if (record.changes.empty())
        return;
    pg::Connection &db = connection();
    struct Done {
        uint8_t table;
        ChangeKind kind;
        int64_t key;
        int64_t version;
        db::RowId row;
    };
    std::vector<Done> done;
    const auto fail = [&](const QString &message) {
        try {
            db.exec("rollback");
        } catch (const std::exception &) {
            // the connection is gone: the server rolls back by itself
        }
        // What the action touched is read again, so the tables show what the
        // server holds; the versions read are forgotten, since the tables may
        // hold part of the action by now.
        for (const ChangeEntry &c : record.changes)
            if (c.table < m_tables.size())
                if (const std::optional<int64_t> key = databaseKey(m_tables[c.table], c)) {
                    m_waiting.insert({c.table, *key});
                    if (const std::optional<db::RowId> row = rowOfKey(m_tables[c.table], *key))
                        m_tables[c.table].setVersion(*row, 0);
                }
        if (m_retry)
            m_retry->start(0);
        throw StoreConflict(message);
    };
    try {
        db.exec("begin");
        // The rows an action deletes are locked first: a row that points at
        // one cannot be added elsewhere until this action is done (and then
        // it is refused), so what the delete's questions counted stays so.
        for (const ChangeEntry &c : record.changes) {
            if (c.kind != ChangeKind::Delete || c.table >= m_tables.size())
                continue;
            TableInfo &t = m_tables[c.table];
            if (const std::optional<int64_t> key = databaseKey(t, c))
                db.query("select 1 from " + pg::quoted(pg::sqlTable(t.name)) + " where "
                             + pg::quoted(pg::sqlKey(t.name)) + " = $1 for update",
                         {std::to_string(*key)});
        }
        for (const ChangeEntry &c : record.changes) {
            if (c.table >= m_tables.size())
                fail(QStringLiteral("Изменение не записано: нет таблицы с номером %1.").arg(c.table));
            TableInfo &t = m_tables[c.table];
            const std::shared_ptr<db::Table> table = t.ds->table();
            const std::vector<db::FieldDef> &defs = storedDefinition(t.name);
            const std::string sqlName = pg::quoted(pg::sqlTable(t.name));
            const std::string keyName = pg::quoted(pg::sqlKey(t.name));
            std::vector<db::Value> values;
            std::vector<bool> assigned;
            if (c.kind != ChangeKind::Delete)
                db::decodeRecordCells(table->fieldDefs(), c.cells, values, assigned);
            std::vector<std::optional<std::string>> params;
            std::string columns, places, sets;
            for (size_t d = 0; d < defs.size(); ++d) {
                const int col = t.columns[d];
                if (c.kind == ChangeKind::Delete || col < 0 || size_t(col) >= values.size() || !assigned[size_t(col)]
                    || values[size_t(col)].isUnassigned())
                    continue;
                params.push_back(parameter(defs[d], values[size_t(col)]));
                const std::string name = pg::quoted(pg::sqlColumn(defs[d].name));
                const std::string place = placeholder(defs[d], int(params.size()));
                columns += (columns.empty() ? "" : ", ") + name;
                places += (places.empty() ? "" : ", ") + place;
                sets += (sets.empty() ? "" : ", ") + name + " = " + place;
            }
            if (c.kind == ChangeKind::Insert) {
                const pg::Rows r =
                    db.query("insert into " + sqlName
                                 + (columns.empty() ? " default values" : " (" + columns + ") values (" + places + ")")
                                 + " returning row_version, " + keyName + "::bigint",
                             params);
                done.push_back({c.table, c.kind, std::stoll(r.text(0, 1)), std::stoll(r.text(0, 0)), c.row});
                continue;
            }
            const std::optional<int64_t> key = databaseKey(t, c);
            const std::optional<db::RowId> row = key ? rowOfKey(t, *key) : std::nullopt;
            if (!row)
                fail(QStringLiteral("Изменение не записано: строка таблицы «%1» не из базы данных.")
                         .arg(fromStd(t.name)));
            params.push_back(std::to_string(*key));
            params.push_back(std::to_string(t.versionOf(*row)));
            const std::string where = " where " + keyName + " = $" + std::to_string(params.size() - 1)
                + " and row_version = $" + std::to_string(params.size());
            const pg::Rows r = c.kind == ChangeKind::Edit
                ? db.query("update " + sqlName + " set " + (sets.empty() ? keyName + " = " + keyName : sets) + where
                               + " returning row_version",
                           params)
                : db.query("delete from " + sqlName + where + " returning row_version", params);
            if (r.count() == 0) {
                // changed or deleted on another workstation since it was read
                const QString server = serverRowText(c.table, *key);
                const QString what =
                    QStringLiteral("таблицы «%1» с ключом %2").arg(fromStd(pg::sqlTable(t.name))).arg(*key);
                QString message;
                if (server.isEmpty())
                    message =
                        QStringLiteral("Запись %1 удалена на другом рабочем месте после того, как вы её прочитали. "
                                       "Ваше изменение не записано.")
                            .arg(what);
                else
                    message = QStringLiteral("Запись %1 изменена на другом рабочем месте после того, как вы её "
                                             "прочитали. Ваше изменение не записано, чтобы не затереть чужое.")
                                  .arg(what);
                if (c.kind == ChangeKind::Edit)
                    message += QStringLiteral("\n\nВаша версия: ") + describeRow(t, values, assigned);
                if (!server.isEmpty())
                    message += QStringLiteral("\nВерсия на сервере: ") + server;
                message += QStringLiteral("\n\nЗапись будет прочитана заново, как только вы закончите её правку "
                                          "(отмените её), после чего её можно изменить снова.");
                fail(message);
            }
            done.push_back({c.table, c.kind, *key, c.kind == ChangeKind::Edit ? std::stoll(r.text(0, 0)) : 0, *row});
        }
        db.exec("commit");
    } catch (const pg::Error &e) {
        if (!db.alive()) {
            connectionLost(e.what());
            fail(QStringLiteral("Нет связи с сервером базы данных: изменение не записано и осталось в окне. "
                                "Сохраните его ещё раз, когда связь восстановится."));
        }
        fail(QStringLiteral("Изменение не записано в базу данных: ") + QString::fromUtf8(e.what()));
    } catch (const db::PacketError &e) {
        fail(QStringLiteral("Изменение не записано: ") + QString::fromUtf8(e.what()));
    }
    // what the server holds now, by our own hand
    for (const Done &d : done) {
        TableInfo &t = m_tables[d.table];
        switch (d.kind) {
        case ChangeKind::Insert:
            t.setVersion(d.row, d.version);
            if (!t.ownKey) {
                t.rowOf[d.key] = d.row;
                t.keyOf[d.row] = d.key;
            }
            break;
        case ChangeKind::Edit: t.setVersion(d.row, d.version); break;
        case ChangeKind::Delete:
            t.setVersion(d.row, 0);
            if (!t.ownKey) {
                t.rowOf.erase(d.key);
                t.keyOf.erase(d.row);
            }
            break;
        }
    }
}

void PgStore::follow(ApplyRemote apply, RowEditing editing, Status status)
{
    m_apply = std::move(apply);
    m_editing = std::move(editing);
    m_status = std::move(status);
    m_retry = std::make_unique<QTimer>();
    m_retry->setSingleShot(true);
    QObject::connect(m_retry.get(), &QTimer::timeout, [this] { poll(); });
    watchSocket();
}

void PgStore::watchSocket()
{
    m_notifier.reset();
    if (!m_db || !m_apply || m_db->socket() < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_db->socket(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { poll(); });
}

void PgStore::connectionLost(const std::string &)
{
    if (!m_lost && m_status)
        m_status(QStringLiteral("Нет связи с сервером базы данных: программа ждёт её и пробует подключиться снова…"));
    m_lost = true;
    m_notifier.reset(); // a closed socket is always readable
    if (m_retry)
        m_retry->start(kReconnectMs);
}

bool PgStore::waitForNotice(int ms)
{
    if (!m_db || m_db->socket() < 0)
        return false;
    fd_set read;
    FD_ZERO(&read);
    FD_SET(m_db->socket(), &read);
    timeval limit {ms / 1000, suseconds_t(ms % 1000) * 1000};
    return ::select(m_db->socket() + 1, &read, nullptr, nullptr, &limit) > 0;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass over the connection's notices: each kind of change applied where it belongs
int PgStore::poll()
{
    if (!m_db)
        return 0;
    if (m_lost) {
        try {
            connection();
        } catch (const StoreError &) {
            return 0;
        }
        // what was missed while away: every row whose version differs is read again
        try {
            for (size_t i = 0; i < m_tables.size(); ++i) {
                TableInfo &t = m_tables[i];
                const pg::Rows r = m_db->query("select " + pg::quoted(pg::sqlKey(t.name))
                                               + "::bigint, row_version from " + pg::quoted(pg::sqlTable(t.name)));
                std::unordered_map<int64_t, int64_t> server;
                server.reserve(size_t(r.count()));
                for (int k = 0; k < r.count(); ++k)
                    server[std::stoll(r.text(k, 0))] = std::stoll(r.text(k, 1));
                const std::shared_ptr<db::Table> table = t.ds->table();
                std::unordered_map<int64_t, int64_t> here;
                for (db::RowId row = 0; table && row < table->rowSlots(); ++row) {
                    if (!table->rowAlive(row))
                        continue;
                    if (t.ownKey) {
                        const db::Value key = table->value(row, t.keyColumn);
                        if (!key.isNull())
                            here[key.toInt()] = t.versionOf(row);
                    } else if (const auto k = t.keyOf.find(row); k != t.keyOf.end()) {
                        here[k->second] = t.versionOf(row);
                    }
                }
                for (const auto &[key, version] : server)
                    if (const auto it = here.find(key); it == here.end() || it->second != version)
                        m_waiting.insert({uint8_t(i), key});
                for (const auto &[key, version] : here)
                    if (!server.count(key))
                        m_waiting.insert({uint8_t(i), key});
            }
        } catch (const pg::Error &e) {
            connectionLost(e.what());
            return 0;
        }
    }
    std::vector<pg::Connection::Notice> notices;
    if (!m_db->consume(notices)) {
        connectionLost("");
        return 0;
    }
    for (const pg::Connection::Notice &n : notices) {
        if (n.backend == m_backend || n.channel != "faultek")
            continue; // our own change: the tables hold it already
        // "<table> <INSERT|UPDATE|DELETE> <key>"
        const size_t a = n.payload.find(' ');
        const size_t b = a == std::string::npos ? a : n.payload.find(' ', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string table = n.payload.substr(0, a);
        int64_t key = 0;
        try {
            key = std::stoll(n.payload.substr(b + 1));
        } catch (const std::exception &) {
            continue;
        }
        for (size_t i = 0; i < m_tables.size(); ++i)
            if (pg::sqlTable(m_tables[i].name) == table)
                m_waiting.insert({uint8_t(i), key});
    }
    int changed = 0;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        bool applied = false;
        try {
            applied = refresh(it->first, it->second);
        } catch (const pg::Error &e) {
            connectionLost(e.what());
            return changed;
        }
        if (applied) {
            it = m_waiting.erase(it);
            ++changed;
        } else {
            ++it;
        }
    }
    if (!m_waiting.empty() && m_retry && !m_retry->isActive())
        m_retry->start(kRetryMs);
    return changed;
}

bool PgStore::refresh(uint8_t index, int64_t key)
{
    TableInfo &t = m_tables[index];
    const std::shared_ptr<db::Table> table = t.ds->table();
    if (!table || !m_apply)
        return true;
    const std::optional<db::RowId> row = rowOfKey(t, key);
    if (row && m_editing && m_editing(index, *row))
        return false; // the local edit goes on; its post is checked against the version read
    std::optional<std::vector<db::Value>> found;
    int64_t version = 0;
    pg::readRows(*m_db, t.name, pg::quoted(pg::sqlKey(t.name)) + " = " + std::to_string(key),
                 [&](std::vector<db::Value> &&values, int64_t v, int64_t) {
                     found = std::move(values);
                     version = v;
                 });
    RemoteChange change;
    change.table = index;
    if (!found) {
        if (!row)
            return true;
        change.kind = ChangeKind::Delete;
        change.row = *row;
        m_apply(change);
        t.setVersion(*row, 0);
        if (!t.ownKey) {
            t.rowOf.erase(key);
            t.keyOf.erase(*row);
        }
        return true;
    }
    if (row && t.versionOf(*row) == version)
        return true; // the tables hold this version already
    change.values.assign(table->columnCount(), db::Value());
    change.assigned.assign(table->columnCount(), false);
    for (size_t d = 0; d < found->size(); ++d)
        if (t.columns[d] >= 0) {
            change.values[size_t(t.columns[d])] = std::move((*found)[d]);
            change.assigned[size_t(t.columns[d])] = true;
        }
    change.kind = row ? ChangeKind::Edit : ChangeKind::Insert;
    change.row = row.value_or(db::kNoRow);
    const db::RowId now = m_apply(change);
    t.setVersion(row.value_or(now), version);
    if (!t.ownKey && !row) {
        t.rowOf[key] = now;
        t.keyOf[now] = key;
    }
    return true;
}

} // namespace data
