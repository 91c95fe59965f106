/*
 * Wraps a libpq connection: it completes the connection options, connects, runs statements and
 * bulk copies, gathers notifications and turns failures into exceptions with a readable cause. The
 * constructor passes its options through withSafeDefaults() and may connect a second time with a
 * password it asks for; withTimeouts() is a separate step for the caller. Failed statements and a
 * closed socket set a broken mark, which alive() reads together with libpq's own status and which
 * a successful reconnect() clears. Results belong to Rows, which frees them.
 */
#include "pgconnection.h"

#include <libpq-fe.h>

#include <cctype>

#include <sys/socket.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace data::pg {

namespace {

// libpq ends its messages with a line break, which would spoil the sentences they are put into.
std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool isLocalHost(const std::string &host)
{
    if (host.empty() || host[0] == '/' || host[0] == '@')
        return true; // a Unix socket
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

// Quoting lets a value hold spaces: a b'c becomes 'a b\'c'.
std::string conninfoValue(std::string_view text)
{
    // single quotes and backslashes escaped as libpq reads them
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// The constructor compares the cause with these two texts to choose the exception type, so
// connectionCause() must return the constants themselves and not a reworded copy.
const char *const kNoHost = "имя сервера не найдено";
const char *const kNoAnswer = "сервер по этому адресу не найден или не принимает подключения";

// The usual causes of a refused connection in the user's words; libpq's own
// text follows them.
std::string connectionCause(pg_conn *conn, const std::string &why)
{
    // The causes are recognised by libpq's and the server's English wording. A message in another
    // language matches nothing, and the user then sees it without an explanation. The first match
    // wins.
    const auto has = [&](const char *text) { return why.find(text) != std::string::npos; };
    // There is no connection when the user gave no password; the reason passed in already says so.
    if (!conn)
        return {};
    if (PQconnectionNeedsPassword(conn))
        return "сервер требует пароль, а он не указан ни в строке подключения, ни в файле паролей";
    if (has("password authentication failed") || has("authentication failed"))
        return "неверное имя пользователя или пароль";
    // Looked for in two pieces, because the name of the database stands between them.
    if (has("database \"") && has("does not exist"))
        return "такой базы данных на сервере нет";
    if (has("role \"") && has("does not exist"))
        return "такого пользователя на сервере нет";
    if (has("could not translate host name"))
        return kNoHost;
    if (has("certificate") || has("SSL"))
        return "защищённое подключение не установлено (сертификат сервера не подтверждён)";
    if (has("Connection refused") || has("No such file or directory") || has("timeout") || has("timed out"))
        return kNoAnswer;
    return {};
}

// The options with a password added: a URI takes it as a parameter.
std::string withPassword(const std::string &options, const std::string &password)
{
    if (options.rfind("postgresql://", 0) == 0 || options.rfind("postgres://", 0) == 0) {
        std::string encoded;
        // Unsigned, since std::isalnum() is undefined for negative values, which the bytes of a
        // Cyrillic password could be in a plain char.
        for (unsigned char c : password) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                encoded += char(c);
            } else {
                char hex[4];
                // Percent encoding byte by byte: "a b&" becomes "a%20b%26". The four chars hold
                // the sign, two digits and the closing zero.
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                encoded += hex;
            }
        }
        return options + (options.find('?') == std::string::npos ? "?" : "&") + "password=" + encoded;
    }
    return options + " password=" + conninfoValue(password);
}

} // namespace

// Adds sslmode=verify-full when a remote host is named and nobody has chosen a mode: "host=db"
// becomes "host=db sslmode='verify-full'", while "host=localhost" comes back unchanged. Throws
// Error for a string libpq cannot read.
std::string withSafeDefaults(const std::string &conninfo)
{
    char *error = nullptr;
    // The parse reports just what the string itself says, so the environment variables libpq would
    // also use are looked up separately below.
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        // Copied before the memory is released; the throw comes after, so nothing is left behind.
        std::string message = error ? trimmed(error) : std::string("неверная строка подключения");
        PQfreemem(error);
        throw Error("Неверная строка подключения к базе данных: " + message);
    }
    // Copied out so that libpq's array can be freed at once, ahead of the several returns below.
    std::map<std::string, std::string> given;
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (o->val)
            given[o->keyword] = o->val;
    PQconninfoFree(options);
    if (given.count("sslmode") || std::getenv("PGSSLMODE") || given.count("service") || std::getenv("PGSERVICE"))
        return conninfo; // the user (or the service file) chose
    // The host is taken from the string, then from its hostaddr, then from PGHOST. If all are
    // empty the connection goes to a local socket and needs no mode.
    std::string host = given.count("host") ? given["host"] : std::string();
    if (host.empty() && given.count("hostaddr"))
        host = given["hostaddr"];
    if (host.empty())
        if (const char *env = std::getenv("PGHOST"))
            host = env;
    // several hosts: each of them must be safe
    bool remote = false;
    size_t start = 0;
    // Running up to and including the size lets an empty host pass through once, as a local one.
    // "localhost,db" is split in two, and the second part alone makes the whole list remote, since
    // the mode applies to all hosts together.
    while (start <= host.size()) {
        size_t comma = host.find(',', start);
        if (comma == std::string::npos)
            comma = host.size();
        remote = remote || !isLocalHost(host.substr(start, comma - start));
        start = comma + 1;
    }
    if (!remote)
        return conninfo;
    // A URI takes its options after '?'; the key=value form after a space.
    if (conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0)
        return conninfo + (conninfo.find('?') == std::string::npos ? "?" : "&") + "sslmode=verify-full";
    return conninfo + " sslmode=" + conninfoValue("verify-full");
}

// Fills in the waiting times the caller left open, each on its own, so that a dead server is
// noticed in bounded time instead of blocking a call for long.
std::string withTimeouts(const std::string &conninfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        return conninfo; // the connection itself says what is wrong with it
    }
    std::map<std::string, std::string> given;
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (o->val)
            given[o->keyword] = o->val;
    PQconninfoFree(options);
    if (given.count("service") || std::getenv("PGSERVICE"))
        return conninfo; // the service file's settings stand
    // tcp_user_timeout is in milliseconds and the other times are in seconds. On an idle
    // connection the first probe goes out after 30 seconds and three go unanswered 10 seconds
    // apart, so a silent peer is given up after about a minute.
    const std::pair<const char *, const char *> defaults[] = {
        {"connect_timeout", "10"},     {"tcp_user_timeout", "20000"}, {"keepalives_idle", "30"},
        {"keepalives_interval", "10"}, {"keepalives_count", "3"},
    };
    const bool uri = conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0;
    std::string out = conninfo;
    for (const auto &[key, value] : defaults) {
        // An option in the string outranks the environment, so adding connect_timeout would
        // override the user's PGCONNECT_TIMEOUT.
        if (given.count(key) || (std::string_view(key) == "connect_timeout" && std::getenv("PGCONNECT_TIMEOUT")))
            continue;
        // The search is in `out`, not in the original string: the first option added may bring the
        // '?', and the ones after it then need '&'.
        if (uri)
            out += std::string(out.find('?') == std::string::npos ? "?" : "&") + key + "=" + value;
        else
            out += std::string(" ") + key + "=" + value;
    }
    return out;
}

// ---- Rows

Rows::Rows(pg_result *result)
    : m_result(result)
{
}
Rows::~Rows()
{
    if (m_result)
        PQclear(m_result);
}
// Emptying the source leaves one owner, so the result is cleared once.
Rows::Rows(Rows &&other) noexcept
    : m_result(other.m_result)
{
    other.m_result = nullptr;
}
int Rows::count() const
{
    return m_result ? PQntuples(m_result) : 0;
}
// A database null comes back as nullopt and an empty text as an empty string; callers must tell
// them apart.
std::optional<std::string> Rows::at(int row, int column) const
{
    if (!m_result || PQgetisnull(m_result, row, column))
        return std::nullopt;
    return std::string(PQgetvalue(m_result, row, column), size_t(PQgetlength(m_result, row, column)));
}

// ---- Connection

Connection::Connection(const std::string &conninfo, const PasswordPrompt &prompt)
{
    const std::string safe = withSafeDefaults(conninfo);
    m_options = safe;
    m_conn = PQconnectdb(safe.c_str());
    // The prompt is used only if the server wanted a password and none was supplied; a wrong
    // password given in the options is reported as an error without asking.
    if (PQstatus(m_conn) != CONNECTION_OK && PQconnectionNeedsPassword(m_conn) && prompt) {
        // Copied while the connection exists, because PQuser() points into it and PQfinish()
        // follows.
        const std::string user = PQuser(m_conn) ? PQuser(m_conn) : "";
        const std::string password = prompt(user);
        PQfinish(m_conn);
        m_conn = nullptr;
        // An empty answer counts as giving up: m_conn stays null and the code below reports that
        // no password was entered.
        if (!password.empty()) {
            m_options = withPassword(safe, password);
            m_conn = PQconnectdb(m_options.c_str());
        }
    }
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        // Both texts are taken before PQfinish(), which frees the message inside the connection.
        const std::string why = m_conn ? lastError() : std::string("пароль не введён");
        const std::string cause = connectionCause(m_conn, why);
        // The destructor does not run when a constructor throws, so the connection has to be
        // closed here.
        if (m_conn)
            PQfinish(m_conn);
        m_conn = nullptr;
        const std::string message =
            "Не удаётся подключиться к базе данных: " + (cause.empty() ? why : cause + ". Ответ: " + why);
        // A server that cannot be found or does not answer gets its own exception type, so a
        // caller can treat it differently from a refusal such as a wrong password.
        if (cause == kNoAnswer || cause == kNoHost)
            throw Unreachable(message);
        throw Error(message);
    }
    // text goes in and out as UTF-8 whatever the server's locale
    PQsetClientEncoding(m_conn, "UTF8");
}

Connection::~Connection()
{
    if (m_conn)
        PQfinish(m_conn);
}

void Connection::finishCopy()
{
    // the results that end a COPY; the first failure among them is the one told
    std::string failure;
    // libpq accepts no new command until PQgetResult() has returned null, so the loop reads to the
    // end and throws only afterwards. The connection can then be used again after a failed copy.
    while (PGresult *r = PQgetResult(m_conn)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && failure.empty())
            failure = lastError();
        PQclear(r);
    }
    if (!failure.empty())
        throw Error("Ошибка базы данных: " + failure);
}

std::string Connection::lastError() const
{
    return trimmed(PQerrorMessage(m_conn));
}

// Takes in what has arrived without waiting and appends the notifications to `out`. The return
// value tells whether the connection still works; notices may have been added even when it is
// false.
bool Connection::consume(std::vector<Notice> &out)
{
    if (!m_conn || PQconsumeInput(m_conn) != 1)
        return false;
    while (PGnotify *n = PQnotifies(m_conn)) {
        out.push_back({n->relname ? n->relname : "", n->extra ? n->extra : "", n->be_pid});
        PQfreemem(n);
    }
    // a server that went down may have said so and closed the socket after it: its end is there to be read
    char next = 0;
    // A peek of one byte: 0 means the server has closed its side, and -1 usually means nothing is
    // waiting. MSG_PEEK leaves the byte for libpq to read, and MSG_DONTWAIT keeps the call from
    // blocking.
    if (PQsocket(m_conn) >= 0 && ::recv(PQsocket(m_conn), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
        m_broken = true;
    return alive();
}

int Connection::socket() const
{
    return m_conn ? PQsocket(m_conn) : -1;
}
int Connection::backend() const
{
    return m_conn ? PQbackendPID(m_conn) : 0;
}
// PQstatus() alone is not enough: it stays OK until libpq itself runs into the closed socket,
// which m_broken may already record.
bool Connection::alive() const
{
    return m_conn && !m_broken && PQstatus(m_conn) == CONNECTION_OK;
}

bool Connection::reconnect()
{
    if (!m_conn)
        return false;
    // Connects again with the options of the last attempt, including an entered password. It is a
    // new server session, so the encoding is set again below, and callers must repeat things such
    // as LISTEN themselves.
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    m_broken = false;
    PQsetClientEncoding(m_conn, "UTF8");
    return true;
}

void Connection::exec(const std::string &sql)
{
    // several statements run in order; the first error stops them and is the one told
    PGresult *r = PQexec(m_conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    // The error code lives in the result, so it is examined before PQclear(); the message lives in
    // the connection and can still be read after it.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        noteFailure(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw Error("Ошибка базы данных: " + lastError());
}

void Connection::noteFailure(const pg_result *r)
{
    // A server going down says so before it closes the socket (its error
    // comes first, the end of the connection with the next read): either
    // way this connection is of no more use. An error without a code is
    // this side's own (the connection broke).
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const std::string_view code = state ? state : "";
    // Class 08 covers connection failures, and 57P0 matches codes such as 57P01, sent when an
    // administrator stops the server. An ordinary error, such as 23505 for a duplicate key, leaves
    // the connection in use.
    if (code.empty() || code.substr(0, 2) == "08" || code.substr(0, 4) == "57P0")
        m_broken = true;
}

// The parameters travel apart from the SQL text, so they need no quoting. An empty optional
// becomes a null pointer, which libpq sends as a database null.
Rows Connection::query(const std::string &sql, const std::vector<std::optional<std::string>> &params)
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    for (const auto &p : params) {
        // These point into the caller's strings, which stay in place until the call returns.
        values.push_back(p ? p->c_str() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    PGresult *r =
        PQexecParams(m_conn, sql.c_str(), int(params.size()), nullptr, values.data(), lengths.data(), nullptr, 0);
    // Takes ownership before the status is checked, so the throw below frees the result as well.
    Rows rows(r);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        noteFailure(r);
        throw Error("Ошибка базы данных: " + lastError());
    }
    return rows;
}

// The statement must be a COPY from STDIN. `fill` gets an empty buffer each time and returns false
// with its last piece, which is still sent; a true with nothing in the buffer just asks for
// another call.
void Connection::copyIn(const std::string &sql, const std::function<bool(std::string &buffer)> &fill)
{
    {
        PGresult *r = PQexec(m_conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_COPY_IN)
            throw Error("Ошибка базы данных: " + lastError());
    }
    std::string buffer;
    bool more = true;
    while (more) {
        buffer.clear();
        more = fill(buffer);
        if (!buffer.empty() && PQputCopyData(m_conn, buffer.data(), int(buffer.size())) != 1)
            throw Error("Ошибка передачи данных на сервер: " + lastError());
    }
    // The null says the data ended normally. Faults the server finds in the rows show up only in
    // the results that finishCopy() reads.
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        throw Error("Ошибка передачи данных на сервер: " + lastError());
    finishCopy();
}

void Connection::copyOut(const std::string &sql, const std::function<void(std::string_view piece)> &take)
{
    {
        PGresult *r = PQexec(m_conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_COPY_OUT)
            throw Error("Ошибка базы данных: " + lastError());
    }
    for (;;) {
        char *data = nullptr;
        // Waits for the next piece and returns its length; -1 marks the end of the data and -2 a
        // failure.
        const int n = PQgetCopyData(m_conn, &data, 0);
        if (n == -1)
            break;
        if (n == -2)
            throw Error("Ошибка чтения данных с сервера: " + lastError());
        // The view is valid only during the call, as the memory is released right after it; `take`
        // must copy what it wants to keep.
        take(std::string_view(data, size_t(n)));
        PQfreemem(data);
    }
    // The end of the data does not yet mean success: the final status comes after it.
    finishCopy();
}

// ---- helpers

std::string quoted(std::string_view identifier)
{
    // A quote inside the name is doubled, so a"b becomes "a""b". Quoting also keeps upper case
    // letters, which PostgreSQL would otherwise fold to lower case.
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// The high byte goes first, as in PostgreSQL's binary formats, whatever the machine's own order:
// 258 is written 01 02. The unsigned copy gives negative numbers their two's complement bytes, so
// -2 is FF FE.
void putInt16(std::string &out, int16_t v)
{
    const uint16_t u = uint16_t(v);
    out += char(u >> 8);
    out += char(u & 0xFF);
}

void putInt32(std::string &out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((u >> shift) & 0xFF);
}

// Eight bytes from the highest down, starting with a shift of 56; -1 comes out as eight times FF.
void putInt64(std::string &out, int64_t v)
{
    const uint64_t u = uint64_t(v);
    for (int shift = 56; shift >= 0; shift -= 8)
        out += char((u >> shift) & 0xFF);
}

} // namespace data::pg
