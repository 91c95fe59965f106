#pragma once

// A connection to a shared register on a PostgreSQL server, through libpq:
// libpq speaks COPY in its binary form (the fast way in and out of the
// fifteen tables) and delivers LISTEN/NOTIFY, which Qt's SQL driver does not.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace data::pg {

// What went wrong, in Russian, with the server's own words where it said any.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message)
        : std::runtime_error(message)
    {
    }
};

// The server could not be reached at all (no answer at the address, an
// unknown host name), as opposed to a refusal by a server that answered.
class Unreachable : public Error {
public:
    using Error::Error;
};

// The rows of a query, as text (NULL as nullopt).
class Rows {
public:
    explicit Rows(pg_result *result);
    ~Rows();
    Rows(Rows &&other) noexcept;
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    Rows &operator=(Rows &&) = delete;

    int count() const;
    std::optional<std::string> at(int row, int column) const;
    std::string text(int row, int column) const { return at(row, column).value_or(std::string()); }

private:
    pg_result *m_result;
};

// The connection options as given, with TLS made a requirement (and the
// server's certificate checked) for a server on another computer when they
// say nothing of it. A Unix socket or this computer is left as it is.
std::string withSafeDefaults(const std::string &conninfo);
// The options with time limits, so that a server that stops answering
// without closing the connection (a cable pulled, a computer switched off)
// is noticed within a minute instead of when the operating system gives up
// after many: a new connection gives up after ten seconds, data sent waits
// at most twenty for its acknowledgement, and an idle connection is probed.
// Limits the options (or a service file) set are kept.
std::string withTimeouts(const std::string &conninfo);

class Connection {
public:
    // Asks for a password when the server wants one that neither the
    // options, the password file nor the service file give; empty: none.
    using PasswordPrompt = std::function<std::string(const std::string &user)>;

    // Connects, or throws Error saying why.
    explicit Connection(const std::string &conninfo, const PasswordPrompt &prompt = {});
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // A statement without results; throws Error.
    void exec(const std::string &sql);
    // A query with parameters ($1, $2, ...) passed apart from its text.
    Rows query(const std::string &sql, const std::vector<std::optional<std::string>> &params = {});

    // COPY ... FROM STDIN: the data comes from fill, which appends to its
    // buffer and returns false when there is no more.
    void copyIn(const std::string &sql, const std::function<bool(std::string &buffer)> &fill);
    // COPY ... TO STDOUT: each piece the server sends goes to take.
    void copyOut(const std::string &sql, const std::function<void(std::string_view piece)> &take);

    // The options it connected with (the password included when it was asked
    // for): another connection of the same user to the same database.
    const std::string &options() const { return m_options; }

    // ---- notices (LISTEN/NOTIFY) and the connection's life
    struct Notice {
        std::string channel;
        std::string payload;
        int backend; // the server process that sent it
    };
    // Takes in what the server has sent and appends its notices to out;
    // false when the connection is gone.
    bool consume(std::vector<Notice> &out);
    int socket() const;
    int backend() const;
    bool alive() const;
    // Connects again with the same options; false when the server cannot be reached.
    bool reconnect();

private:
    std::string lastError() const;
    void finishCopy();
    void noteFailure(const pg_result *r);
    pg_conn *m_conn = nullptr;
    bool m_broken = false; // a statement failed because the connection did
    std::string m_options;
};

// An identifier quoted for SQL ("name" with doubled quotes).
std::string quoted(std::string_view identifier);

// Big-endian integers of the binary COPY form.
void putInt16(std::string &out, int16_t v);
void putInt32(std::string &out, int32_t v);
void putInt64(std::string &out, int64_t v);
// (inline: the start reads millions of them)
inline int16_t getInt16(const char *p)
{
    return int16_t(uint16_t(uint8_t(p[0])) << 8 | uint8_t(p[1]));
}
inline int32_t getInt32(const char *p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u = u << 8 | uint8_t(p[i]);
    return int32_t(u);
}
inline int64_t getInt64(const char *p)
{
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u = u << 8 | uint8_t(p[i]);
    return int64_t(u);
}

} // namespace data::pg
