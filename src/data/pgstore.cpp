#include "pgstore.h"

#include "changerecorder.h"
#include "model.h"
#include "newsnapshot.h"
#include "pgregister.h"

#include "platform/db/dataset.h"
#include "platform/db/errors.h"
#include "platform/db/packet.h"

#include <QByteArray>
#include <QDateTime>
#include <QScopeGuard>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>
#include <sys/select.h>

namespace data {

namespace {

// Marks a pass as under way for its whole length.
struct Busy {
    explicit Busy(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~Busy() { m_flag = false; }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
    bool &m_flag;
};

constexpr int kRetryMs = 300; // rows waiting for an edit to end are tried again
constexpr int kParts = 10; // connections reading the tables at start
constexpr int kMostStretches = 32; // of one table: short enough to spread over the connections evenly
constexpr int64_t kRowsPerPart = 100000;
constexpr int kReconnectMs = 500; // the first new try after a loss; each next one waits twice as long
constexpr int kReconnectMaxMs = 15000;
constexpr int kAttemptCheckMs = 100;
constexpr int kSendAtOnce = 64; // waiting changes sent in one go, so the program stays responsive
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
    m_conninfo = pg::withTimeouts(m_conninfo);
    m_user = FileStore::currentUser();
    m_host = FileStore::currentHost();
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
        openPending();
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

// The file where changes wait when the server cannot be reached; what an
// earlier run left there is sent by sendPending. Keys for rows added without
// a connection are taken now.
void PgStore::openPending()
{
    m_pending.reset();
    m_pendingProblem.clear();
    if (m_pendingPath.isEmpty() || !m_mayWrite)
        return;
    auto pending = std::make_unique<PendingJournal>();
    QByteArray oldOrigin;
    const QString why = pending->open(m_pendingPath, &oldOrigin);
    if (!pending->isOpen()) {
        m_pendingProblem = why;
        return;
    }
    m_pendingProblem = why; // a damaged file kept aside is told, the new one is used
    m_pending = std::move(pending);
    m_checkSent = true;
    // the number the server kept for a file now begun anew is not needed any more
    try {
        if (!oldOrigin.isEmpty())
            m_db->query("delete from faultek_sent where origin = $1", {oldOrigin.toStdString()});
    } catch (const pg::Error &) {
        // a row of a few bytes stays on the server: nothing reads it again
    }
    fillReserves();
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
std::vector<ChangeRecord> PgStore::historyOf(uint8_t table, int64_t key)
{
    if (table >= m_tables.size())
        return {};
    std::vector<ChangeRecord> out;
    try {
        pg::Connection &db = connection();
        const std::string name = pg::sqlTable(m_tables[table].name);
        const pg::Rows r = db.query(
            "select action_id, table_name, row_key, owner_table, owner_key, kind, encode(cells, 'hex'), "
            "encode(old_cells, 'hex'), (extract(epoch from changed_at) * 1000)::bigint, os_user, os_host, db_role "
            "from faultek_history where (table_name = $1 and row_key = $2) or (owner_table = $1 and owner_key = $2) "
            "order by id",
            {name, std::to_string(key)});
        const auto indexOf = [this](const std::string &sqlName) -> std::optional<uint8_t> {
            for (size_t i = 0; i < m_tables.size(); ++i)
                if (pg::sqlTable(m_tables[i].name) == sqlName)
                    return uint8_t(i);
            return std::nullopt;
        };
        const auto bytes = [](const std::string &hex) {
            return QByteArray::fromHex(QByteArray::fromStdString(hex)).toStdString();
        };
        for (int k = 0; k < r.count(); ++k) {
            const uint64_t action = std::stoull(r.text(k, 0));
            if (out.empty() || out.back().seq != action) {
                ChangeRecord record;
                record.seq = action;
                record.timeMs = std::stoll(r.text(k, 8));
                record.user = fromStd(r.text(k, 9));
                record.host = fromStd(r.text(k, 10));
                record.role = fromStd(r.text(k, 11));
                out.push_back(std::move(record));
            }
            const std::optional<uint8_t> own = indexOf(r.text(k, 1));
            if (!own)
                continue; // a table this program does not know
            ChangeEntry e;
            e.table = *own;
            e.kind = ChangeKind(std::stoi(r.text(k, 5)));
            if (r.at(k, 2))
                e.key = std::stoll(*r.at(k, 2));
            if (r.at(k, 3) && r.at(k, 4))
                if (const std::optional<uint8_t> owner = indexOf(*r.at(k, 3))) {
                    e.ownerTable = *owner;
                    e.ownerKey = std::stoll(*r.at(k, 4));
                }
            e.cells = bytes(r.text(k, 6));
            e.oldCells = bytes(r.text(k, 7));
            out.back().changes.push_back(std::move(e));
        }
    } catch (const pg::Error &e) {
        if (m_db && !m_db->alive())
            connectionLost(e.what());
        throw StoreError(QStringLiteral("История изменений не прочитана из базы данных: ")
                         + QString::fromUtf8(e.what()));
    }
    return out;
}

void PgStore::writeHistory(pg::Connection &db, const ChangeRecord &record, const std::vector<int64_t> &keys)
{
    const auto hex = [](const std::string &cells) {
        return "\\x" + QByteArray::fromStdString(cells).toHex().toStdString();
    };
    const std::string user = m_user.toStdString(), host = m_host.toStdString();
    // one statement a few hundred rows (a delete's guard may move thousands)
    constexpr size_t kRowsPerStatement = 500;
    for (size_t from = 0; from < record.changes.size(); from += kRowsPerStatement) {
        std::vector<std::optional<std::string>> params {user, host};
        std::string rows;
        for (size_t i = from; i < std::min(record.changes.size(), from + kRowsPerStatement); ++i) {
            const ChangeEntry &c = record.changes[i];
            const auto at = [&](int k) { return "$" + std::to_string(params.size() + size_t(k)); };
            // the action is known by its transaction, which every statement of it shares
            rows += std::string(rows.empty() ? "" : ", ") + "(pg_current_xact_id()::text::bigint, " + at(1) + "::text, "
                + at(2) + "::bigint, " + at(3) + "::text, " + at(4) + "::bigint, " + at(5) + "::smallint, " + at(6)
                + "::bytea, " + at(7) + "::bytea, $1::text, $2::text)";
            const bool owned = c.ownerKey && c.ownerTable < m_tables.size();
            params.push_back(pg::sqlTable(m_tables[c.table].name));
            params.push_back(std::to_string(keys[i]));
            params.push_back(owned ? std::optional<std::string>(pg::sqlTable(m_tables[c.ownerTable].name))
                                   : std::nullopt);
            params.push_back(owned ? std::optional<std::string>(std::to_string(*c.ownerKey)) : std::nullopt);
            params.push_back(std::to_string(int(c.kind)));
            params.push_back(hex(c.cells));
            params.push_back(hex(c.oldCells));
        }
        db.query("insert into faultek_history (action_id, table_name, row_key, owner_table, owner_key, kind, cells, "
                 "old_cells, os_user, os_host) values "
                     + rows,
                 params);
    }
}

pg::Connection &PgStore::connection()
{
    if (!m_db)
        throw StoreError(QStringLiteral("Нет связи с сервером базы данных."));
    if (m_lost || !m_db->alive()) {
        connectionLost(std::string());
        throw StoreError(QStringLiteral("Нет связи с сервером базы данных: изменение не записано и осталось в "
                                        "окне. Сохраните его ещё раз, когда связь восстановится."));
    }
    return *m_db;
}

// A new connection is made on a thread of its own; the program goes on
// meanwhile and takes it once it is there.
struct PgStore::Attempt {
    std::mutex mutex;
    bool done = false;
    std::unique_ptr<pg::Connection> made;
};

bool PgStore::tryReconnect()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_attempt) {
        std::unique_ptr<pg::Connection> made;
        {
            const std::lock_guard<std::mutex> lock(m_attempt->mutex);
            if (!m_attempt->done) {
                if (m_retry)
                    m_retry->start(kAttemptCheckMs);
                return false;
            }
            made = std::move(m_attempt->made);
        }
        m_attempt.reset();
        if (!made) {
            // tried again later, each time a little later, up to a limit
            m_backoffMs = std::min(kReconnectMaxMs, std::max(kReconnectMs, m_backoffMs * 2));
            m_nextAttempt = now + std::chrono::milliseconds(m_backoffMs);
            if (m_retry)
                m_retry->start(m_backoffMs);
            return false;
        }
        m_db = std::move(made);
        try {
            m_backend = m_db->backend();
            m_db->exec("listen faultek");
        } catch (const pg::Error &) {
            m_nextAttempt = now;
            return false;
        }
        m_lost = false;
        m_backoffMs = 0;
        watchSocket();
        tellStatus(QStringLiteral("Связь с сервером базы данных восстановлена."));
        return true;
    }
    if (now < m_nextAttempt) {
        if (m_retry && !m_retry->isActive())
            m_retry->start(int(std::chrono::duration_cast<std::chrono::milliseconds>(m_nextAttempt - now).count()) + 1);
        return false;
    }
    auto attempt = std::make_shared<Attempt>();
    std::thread([attempt, options = m_db->options()] {
        std::unique_ptr<pg::Connection> made;
        try {
            made = std::make_unique<pg::Connection>(options);
        } catch (const std::exception &) {
            // not yet: the next attempt comes later
        }
        const std::lock_guard<std::mutex> lock(attempt->mutex);
        attempt->made = std::move(made);
        attempt->done = true;
    }).detach();
    m_attempt = attempt;
    if (m_retry)
        m_retry->start(kAttemptCheckMs);
    return false;
}

std::optional<int64_t> PgStore::nextKey(uint8_t table)
{
    if (table >= m_tables.size() || !m_tables[table].ownKey)
        return std::nullopt;
    TableInfo &t = m_tables[table];
    if (!m_lost && m_db && m_db->alive()) {
        try {
            return std::stoll(m_db->query("select nextval('" + pg::sqlSequence(t.name) + "')").text(0, 0));
        } catch (const pg::Error &e) {
            if (m_db->alive())
                throw StoreError(QStringLiteral("Новый ключ не получен от сервера базы данных: ")
                                 + QString::fromUtf8(e.what()));
            connectionLost(e.what());
        }
    }
    // without a connection the keys come from those taken while there was one
    if (!m_pending || !m_pending->isOpen() || t.reserved.empty())
        throw StoreError(QStringLiteral("Нет связи с сервером базы данных, а запас ключей для новых записей этой "
                                        "таблицы, взятый у сервера заранее, исчерпан: новую запись можно будет "
                                        "добавить, когда связь восстановится."));
    const int64_t key = t.reserved.front();
    t.reserved.pop_front();
    return key;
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
PgStore::Outcome PgStore::send(const ChangeRecord &record, const PendingChange *pending, uint64_t seq)
{
    pg::Connection &db = *m_db;
    const bool earlier = pending && pending->earlierRun;
    struct Done {
        uint8_t table;
        ChangeKind kind;
        int64_t key;
        int64_t version;
        db::RowId row;
    };
    std::vector<Done> done;
    // the row's key in the database: as the waiting change knew it, else as the tables do now
    const auto keyAt = [&](size_t k) -> std::optional<int64_t> {
        if (pending && k < pending->keys.size() && pending->keys[k])
            return pending->keys[k];
        const ChangeEntry &c = record.changes[k];
        if (earlier || c.table >= m_tables.size())
            return std::nullopt;
        return databaseKey(m_tables[c.table], c);
    };
    struct Refusal {
        QString message;
    };
    const auto refuse = [&](const QString &message) {
        try {
            db.exec("rollback");
        } catch (const std::exception &) {
            // the connection is gone: the server rolls back by itself
        }
        // What the action touched is read again, so the tables show what the
        // server holds; the versions read are forgotten, since the tables may
        // hold part of the action by now.
        for (size_t k = 0; k < record.changes.size(); ++k) {
            const ChangeEntry &c = record.changes[k];
            if (c.table < m_tables.size())
                if (const std::optional<int64_t> key = keyAt(k)) {
                    m_waiting.insert({c.table, *key});
                    if (const std::optional<db::RowId> row = rowOfKey(m_tables[c.table], *key))
                        m_tables[c.table].setVersion(*row, 0);
                }
        }
        if (m_retry)
            m_retry->start(0);
        throw Refusal {message};
    };
    try {
        try {
            db.exec("begin");
            // The rows an action deletes are locked first: a row that points at
            // one cannot be added elsewhere until this action is done (and then
            // it is refused), so what the delete's questions counted stays so.
            for (size_t k = 0; k < record.changes.size(); ++k) {
                const ChangeEntry &c = record.changes[k];
                if (c.kind != ChangeKind::Delete || c.table >= m_tables.size())
                    continue;
                TableInfo &t = m_tables[c.table];
                if (const std::optional<int64_t> key = keyAt(k))
                    db.query("select 1 from " + pg::quoted(pg::sqlTable(t.name)) + " where "
                                 + pg::quoted(pg::sqlKey(t.name)) + " = $1 for update",
                             {std::to_string(*key)});
            }
            for (size_t k = 0; k < record.changes.size(); ++k) {
                const ChangeEntry &c = record.changes[k];
                if (c.table >= m_tables.size())
                    refuse(QStringLiteral("Изменение не записано: нет таблицы с номером %1.").arg(c.table));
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
                    if (c.kind == ChangeKind::Delete || col < 0 || size_t(col) >= values.size()
                        || !assigned[size_t(col)] || values[size_t(col)].isUnassigned())
                        continue;
                    params.push_back(parameter(defs[d], values[size_t(col)]));
                    const std::string name = pg::quoted(pg::sqlColumn(defs[d].name));
                    const std::string place = placeholder(defs[d], int(params.size()));
                    columns += (columns.empty() ? "" : ", ") + name;
                    places += (places.empty() ? "" : ", ") + place;
                    sets += (sets.empty() ? "" : ", ") + name + " = " + place;
                }
                if (c.kind == ChangeKind::Insert) {
                    const pg::Rows r = db.query(
                        "insert into " + sqlName
                            + (columns.empty() ? " default values" : " (" + columns + ") values (" + places + ")")
                            + " returning row_version, " + keyName + "::bigint",
                        params);
                    done.push_back({c.table, c.kind, std::stoll(r.text(0, 1)), std::stoll(r.text(0, 0)), c.row});
                    continue;
                }
                const std::optional<int64_t> key = keyAt(k);
                const std::optional<db::RowId> row = key && !earlier ? rowOfKey(t, *key) : std::nullopt;
                if (!key || (!row && !pending))
                    refuse(QStringLiteral("Изменение не записано: строка таблицы «%1» не из базы данных.")
                               .arg(fromStd(t.name)));
                int64_t expected = 0;
                if (pending)
                    expected = k < pending->versions.size() ? pending->versions[k] : 0;
                else if (row)
                    expected = t.versionOf(*row);
                const db::RowId rowNow = row ? *row : db::kNoRow;
                params.push_back(std::to_string(*key));
                params.push_back(std::to_string(expected));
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
                        message = QStringLiteral("Запись %1 удалена на другом рабочем месте после того, как вы её "
                                                 "прочитали. Ваше изменение не записано.")
                                      .arg(what);
                    else
                        message = QStringLiteral("Запись %1 изменена на другом рабочем месте после того, как вы её "
                                                 "прочитали. Ваше изменение не записано, чтобы не затереть чужое.")
                                      .arg(what);
                    if (c.kind == ChangeKind::Edit)
                        message += QStringLiteral("\n\nВаша версия: ") + describeRow(t, values, assigned);
                    if (!server.isEmpty())
                        message += QStringLiteral("\nВерсия на сервере: ") + server;
                    if (!pending)
                        message += QStringLiteral("\n\nЗапись будет прочитана заново, как только вы закончите её "
                                                  "правку (отмените её), после чего её можно изменить снова.");
                    refuse(message);
                }
                done.push_back(
                    {c.table, c.kind, *key, c.kind == ChangeKind::Edit ? std::stoll(r.text(0, 0)) : 0, rowNow});
            }
            std::vector<int64_t> keys;
            keys.reserve(done.size());
            for (const Done &d : done)
                keys.push_back(d.key);
            writeHistory(db, record, keys);
            // the change's number goes in with it: a change found at or below it is never sent again
            db.exec(seq ? "insert into faultek_sent (origin, seq) values ('" + m_pending->origin().toStdString() + "', "
                            + std::to_string(seq)
                            + ") on conflict (origin) do update set seq = excluded.seq, sent_at = now(); commit"
                        : std::string("commit"));
        } catch (const pg::Error &e) {
            if (!db.alive()) {
                connectionLost(e.what());
                return {Sent::Lost, {}};
            }
            refuse(QStringLiteral("Изменение не записано в базу данных: ") + QString::fromUtf8(e.what()));
        } catch (const db::PacketError &e) {
            refuse(QStringLiteral("Изменение не записано: ") + QString::fromUtf8(e.what()));
        }
    } catch (const Refusal &r) {
        return {Sent::Refused, r.message};
    }
    // what the server holds now, by our own hand
    for (const Done &d : done) {
        TableInfo &t = m_tables[d.table];
        if (earlier) {
            m_waiting.insert({d.table, d.key}); // the tables do not hold it yet: read from the server
            continue;
        }
        if (d.row == db::kNoRow)
            continue; // gone here since (a later change deleted it)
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
    return {};
}

void PgStore::commit(ChangeRecord &record)
{
    if (record.changes.empty())
        return;
    // Without a connection, or while earlier changes still wait, the change
    // waits too (in order), kept on this computer until the server has it.
    if (m_pending && m_pending->isOpen() && (m_lost || !m_db || !m_db->alive() || !m_pending->empty())) {
        if (!m_lost && m_db && !m_db->alive())
            connectionLost(std::string());
        enqueue(record, 0);
        return;
    }
    connection();
    const uint64_t seq = m_pending && m_pending->isOpen() ? m_pending->takeSeq() : 0;
    const Outcome outcome = send(record, nullptr, seq);
    switch (outcome.sent) {
    case Sent::Done: return;
    case Sent::Refused: throw StoreConflict(outcome.message);
    case Sent::Lost:
        if (!m_pending || !m_pending->isOpen())
            throw StoreError(QStringLiteral("Нет связи с сервером базы данных: изменение не записано и осталось в "
                                            "окне. Сохраните его ещё раз, когда связь восстановится."));
        // whether the server committed it is asked before it is sent again (by its number)
        m_checkSent = true;
        enqueue(record, seq);
        return;
    }
}

void PgStore::enqueue(const ChangeRecord &record, uint64_t seq)
{
    PendingChange pc;
    pc.record = record;
    pc.record.seq = seq ? seq : m_pending->takeSeq();
    pc.record.timeMs = QDateTime::currentMSecsSinceEpoch();
    pc.record.user = FileStore::currentUser();
    pc.record.host = FileStore::currentHost();
    struct Predicted {
        TableInfo *t;
        db::RowId row;
        int64_t version;
    };
    std::vector<Predicted> predicted;
    for (const ChangeEntry &c : record.changes) {
        if (c.table >= m_tables.size())
            throw StoreError(QStringLiteral("Изменение не записано: нет таблицы с номером %1.").arg(c.table));
        TableInfo &t = m_tables[c.table];
        const std::optional<int64_t> key = c.kind == ChangeKind::Insert && t.ownKey ? c.key : databaseKey(t, c);
        db::RowId row = db::kNoRow;
        if (c.kind == ChangeKind::Insert)
            row = c.row;
        else if (key)
            row = rowOfKey(t, *key).value_or(db::kNoRow);
        const int64_t version = c.kind == ChangeKind::Insert || row == db::kNoRow ? 0 : t.versionOf(row);
        pc.keys.push_back(c.kind == ChangeKind::Insert && !t.ownKey ? std::nullopt : key);
        pc.versions.push_back(version);
        // the version the server will give once it has the change: the next change of the row expects it
        if (row != db::kNoRow)
            predicted.push_back({&t, row,
                                 c.kind == ChangeKind::Insert     ? 1
                                     : c.kind == ChangeKind::Edit ? version + 1
                                                                  : 0});
    }
    const QString why = m_pending->append(std::move(pc));
    if (!why.isEmpty())
        throw StoreError(QStringLiteral("Нет связи с сервером базы данных, и изменение не удалось сохранить на этом "
                                        "компьютере (%1). Оно не записано и осталось в окне.")
                             .arg(why));
    for (const Predicted &p : predicted)
        p.t->setVersion(p.row, p.version);
    tellStatus(m_lost ? lostText()
                      : QStringLiteral("Отправляются изменения, ждавшие связи с сервером: %1.").arg(m_pending->size()));
    if (m_retry && !m_lost)
        m_retry->start(0);
}

bool PgStore::touchedByPending(uint8_t table, int64_t key) const
{
    if (!m_pending)
        return false;
    for (const PendingChange &pc : m_pending->changes())
        for (size_t k = 0; k < pc.record.changes.size(); ++k) {
            const ChangeEntry &c = pc.record.changes[k];
            if (c.table == table && ((k < pc.keys.size() && pc.keys[k] == key) || c.key == key))
                return true;
        }
    return false;
}

// The changes the server committed (or refused) by their numbers: a run that
// ended between the server's commit and the file's emptying sends them never again.
void PgStore::skipWhatTheServerHas()
{
    const pg::Rows r =
        m_db->query("select seq from faultek_sent where origin = $1", {m_pending->origin().toStdString()});
    const uint64_t has = r.count() ? uint64_t(std::stoll(r.text(0, 0))) : 0;
    while (!m_pending->empty() && m_pending->changes().front().record.seq <= has) {
        const PendingChange &pc = m_pending->changes().front();
        if (pc.earlierRun)
            for (size_t k = 0; k < pc.record.changes.size(); ++k)
                if (k < pc.keys.size() && pc.keys[k])
                    m_waiting.insert({pc.record.changes[k].table, *pc.keys[k]});
        m_pending->dropFirst();
        ++m_sentSinceLoss;
    }
    m_checkSent = false;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): each waiting change sent, refused and kept aside, or left for the next connection
int PgStore::sendPending(int most)
{
    if (!m_pending || !m_db || m_lost || !m_db->alive() || m_busy)
        return 0;
    // a box shown to the user runs the event loop: nothing here starts again meanwhile
    const Busy busy(m_busy);
    QStringList told;
    // the refusals are told once the pass is over (their boxes wait for the user)
    const auto tell = qScopeGuard([&] {
        for (const QString &text : told)
            if (m_refused)
                m_refused(text);
    });
    int handled = 0;
    try {
        if (m_checkSent)
            skipWhatTheServerHas();
        while (!m_pending->empty() && handled < most) {
            const PendingChange &pc = m_pending->changes().front();
            const uint64_t seq = pc.record.seq;
            // a change that goes on from one the server refused is refused with it
            bool follows = false;
            for (size_t k = 0; k < pc.record.changes.size(); ++k) {
                const ChangeEntry &c = pc.record.changes[k];
                const std::optional<int64_t> key = k < pc.keys.size() && pc.keys[k] ? pc.keys[k]
                    : pc.earlierRun || c.table >= m_tables.size()                   ? std::nullopt
                                                                                    : databaseKey(m_tables[c.table], c);
                if ((key && m_refusedRows.count({c.table, *key})) || (!key && c.kind != ChangeKind::Insert))
                    follows = true;
            }
            Outcome outcome;
            if (follows)
                outcome = {Sent::Refused,
                           QStringLiteral("Изменение не отправлено: оно продолжает изменение той же "
                                          "записи, которое сервер не принял.")};
            else
                outcome = send(pc.record, &pc, seq);
            if (outcome.sent == Sent::Lost) {
                m_checkSent = true;
                return handled;
            }
            if (outcome.sent == Sent::Refused) {
                for (size_t k = 0; k < pc.record.changes.size(); ++k)
                    if (k < pc.keys.size() && pc.keys[k])
                        m_refusedRows.insert({pc.record.changes[k].table, *pc.keys[k]});
                    else if (const ChangeEntry &c = pc.record.changes[k]; c.key)
                        m_refusedRows.insert({c.table, *c.key});
                // kept on the disk before the server hears that it is dealt with
                const QString aside = m_pending->keepAside(pc);
                m_db->query("insert into faultek_sent (origin, seq) values ($1, $2) on conflict (origin) do update "
                            "set seq = excluded.seq, sent_at = now()",
                            {m_pending->origin().toStdString(), std::to_string(seq)});
                const QString kept = aside.isEmpty()
                    ? QStringLiteral("Ваше изменение сохранено в файле \"%1\".")
                          .arg(QDir::toNativeSeparators(m_pending->asidePath()))
                    : QStringLiteral("Ваше изменение не удалось сохранить отдельно: %1").arg(aside);
                told << QStringLiteral("Изменение, сделанное без связи с сервером базы данных (%1), сервер не "
                                       "принял.\n\n%2\n\n%3")
                            .arg(QDateTime::fromMSecsSinceEpoch(pc.record.timeMs)
                                     .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                                 outcome.message, kept);
            } else if (m_sentHook) {
                m_sentHook(seq);
            }
            m_pending->dropFirst();
            ++handled;
            ++m_sentSinceLoss;
        }
    } catch (const pg::Error &e) {
        connectionLost(e.what());
        m_checkSent = true;
        return handled;
    }
    if (m_pending->empty()) {
        m_refusedRows.clear();
        const QString why = m_pending->restart();
        if (!why.isEmpty())
            tellStatus(QStringLiteral("Изменения отправлены на сервер, но файл неотправленных изменений не начат "
                                      "заново: ")
                       + why);
        else if (m_sentSinceLoss > 0)
            tellStatus(QStringLiteral("Связь с сервером базы данных восстановлена. Отправлены изменения, ждавшие "
                                      "связи: %1.")
                           .arg(m_sentSinceLoss));
        m_sentSinceLoss = 0;
        fillReserves();
        // another file of this register left by a copy that ended before sending it: its turn now
        auto next = std::make_unique<PendingJournal>();
        next->open(m_pendingPath, nullptr, PendingJournal::Take::OnlyWithChanges);
        if (next->isOpen()) {
            m_pending = std::move(next);
            m_checkSent = true;
            if (m_retry)
                m_retry->start(0);
        }
    } else {
        tellStatus(QStringLiteral("Отправляются изменения, ждавшие связи с сервером: %1.").arg(m_pending->size()));
        if (m_retry)
            m_retry->start(0);
    }
    return handled;
}

void PgStore::fillReserves()
{
    if (!m_mayWrite || !m_db || m_lost)
        return;
    try {
        for (TableInfo &t : m_tables) {
            // failures and their values are what is entered most; the keys left at the end are not used
            const size_t want = t.name == "cliFaultek" || t.name == "cliFaultekParamValue" ? 128 : 16;
            if (!t.ownKey || t.reserved.size() >= want / 2)
                continue;
            const pg::Rows r = m_db->query("select nextval('" + pg::sqlSequence(t.name) + "') from generate_series(1, "
                                           + std::to_string(want - t.reserved.size()) + ")");
            for (int k = 0; k < r.count(); ++k)
                t.reserved.push_back(std::stoll(r.text(k, 0)));
        }
    } catch (const pg::Error &e) {
        if (!m_db->alive())
            connectionLost(e.what());
    }
}

void PgStore::tellStatus(const QString &text)
{
    if (m_status)
        m_status(text);
}

QString PgStore::lostText() const
{
    QString text = QStringLiteral("Нет связи с сервером базы данных: программа ждёт её и пробует подключиться снова…");
    if (m_pending && m_pending->isOpen())
        text += QStringLiteral(" Изменения сохраняются на этом компьютере; ждут отправки: %1.").arg(m_pending->size());
    return text;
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
    if (!m_lost) {
        m_lost = true;
        m_sentSinceLoss = 0;
        m_nextAttempt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReconnectMs);
        m_backoffMs = kReconnectMs;
        tellStatus(lostText());
    }
    m_notifier.reset(); // a closed socket is always readable
    if (m_retry && !m_retry->isActive())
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

// What was missed while away: every row whose version differs is read again.
void PgStore::resync()
{
    for (size_t i = 0; i < m_tables.size(); ++i) {
        TableInfo &t = m_tables[i];
        const pg::Rows r = m_db->query("select " + pg::quoted(pg::sqlKey(t.name)) + "::bigint, row_version from "
                                       + pg::quoted(pg::sqlTable(t.name)));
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
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass over the connection's notices: each kind of change applied where it belongs
int PgStore::poll()
{
    if (m_busy && m_retry)
        m_retry->start(kRetryMs); // once the pass under way is over
    if (!m_db || m_busy)
        return 0;
    if (m_lost) {
        if (!tryReconnect())
            return 0;
        m_checkSent = true;
        m_resyncDue = true;
    }
    // what waited for the server goes first, in order, a part at a time
    if (m_pending && !m_pending->empty()) {
        sendPending(kSendAtOnce);
        if (m_lost)
            return 0;
    }
    // what was missed while away, once nothing of ours waits any more
    if (m_resyncDue && (!m_pending || m_pending->empty())) {
        try {
            resync();
        } catch (const pg::Error &e) {
            connectionLost(e.what());
            return 0;
        }
        m_resyncDue = false;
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
    if (touchedByPending(index, key))
        return false; // a change of ours waits for the server: the tables show it until it is sent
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
