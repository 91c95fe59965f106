#include "sheetsqlite.h"

#include "benchutil.h"

#include <QByteArray>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace bench {

using exporting::Format;

void check(int rc, sqlite3* db, int want)
{
    if (rc != want) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

sqlite3* sqliteOfTexts(std::size_t rows, int columns, const std::function<std::string(std::size_t, int)>& text)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(":memory:", &db), db);
    std::string create = "CREATE TABLE t(n INTEGER PRIMARY KEY", insert = "INSERT INTO t VALUES(?";
    for (int c = 0; c < columns; ++c) {
        create += ", c" + std::to_string(c) + " TEXT";
        insert += ",?";
    }
    check(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr), db);
    for (std::size_t i = 0; i < rows; ++i) {
        sqlite3_bind_int64(st, 1, sqlite3_int64(i));
        for (int c = 0; c < columns; ++c) {
            const std::string u = text(i, c);
            sqlite3_bind_text(st, c + 2, u.data(), int(u.size()), SQLITE_TRANSIENT);
        }
        check(sqlite3_step(st), db, SQLITE_DONE);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    return db;
}

namespace {

// SQLite's side writes as a competent C++ user would: into a large buffer,
// runs of plain bytes appended whole, one write of it at a time.
class Out {
public:
    explicit Out(int fd) : m_fd(fd) { m_buffer.reserve(kSize + 4096); }
    ~Out() { flush(); }
    void put(std::string_view s)
    {
        m_buffer.append(s);
        if (m_buffer.size() >= kSize)
            flush();
    }
    void put(char c)
    {
        m_buffer.push_back(c);
        if (m_buffer.size() >= kSize)
            flush();
    }
    void flush()
    {
        const char* p = m_buffer.data();
        std::size_t left = m_buffer.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, left);
            if (n <= 0)
                break;
            p += n;
            left -= std::size_t(n);
        }
        m_buffer.clear();
    }

private:
    static constexpr std::size_t kSize = 1 << 20;
    int m_fd;
    std::string m_buffer;
};

void escapedMarkup(Out& out, const unsigned char* s)
{
    const char* run = reinterpret_cast<const char*>(s);
    for (;; ++s) {
        const char* entity = nullptr;
        switch (*s) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case 0: break;
        default: continue;
        }
        out.put(std::string_view(run, std::size_t(reinterpret_cast<const char*>(s) - run)));
        if (!entity)
            return;
        out.put(entity);
        run = reinterpret_cast<const char*>(s) + 1;
    }
}

void quotedCsv(Out& out, const unsigned char* s)
{
    out.put('"');
    const char* run = reinterpret_cast<const char*>(s);
    for (;; ++s) {
        if (*s != '"' && *s != 0)
            continue;
        out.put(std::string_view(run, std::size_t(reinterpret_cast<const char*>(s) - run)));
        if (*s == 0)
            break;
        out.put("\"\"");
        run = reinterpret_cast<const char*>(s) + 1;
    }
    out.put('"');
}

// UTF-8 to RTF: ASCII as it is (its specials escaped), the rest as \uN?.
void escapedRtf(Out& out, const unsigned char* s)
{
    char number[24];
    while (*s) {
        const unsigned char* start = s;
        while (*s && *s < 0x80 && *s != '\\' && *s != '{' && *s != '}')
            ++s;
        if (s > start)
            out.put(std::string_view(reinterpret_cast<const char*>(start), std::size_t(s - start)));
        if (!*s)
            break;
        unsigned cp = *s;
        int extra = 0;
        if (cp >= 0xf0) {
            cp &= 0x07;
            extra = 3;
        } else if (cp >= 0xe0) {
            cp &= 0x0f;
            extra = 2;
        } else if (cp >= 0xc0) {
            cp &= 0x1f;
            extra = 1;
        }
        ++s;
        for (int k = 0; k < extra && *s; ++k, ++s)
            cp = (cp << 6) | (*s & 0x3f);
        if (cp == '\\' || cp == '{' || cp == '}') {
            out.put('\\');
            out.put(char(cp));
        } else {
            const int n = std::snprintf(number, sizeof number, "\\u%d?", cp > 0x7fff ? int(cp) - 0x10000 : int(cp));
            out.put(std::string_view(number, std::size_t(n)));
        }
    }
}

void put(Out& out, const unsigned char* s)
{
    out.put(std::string_view(reinterpret_cast<const char*>(s)));
}

}  // namespace

double sqliteWrite(sqlite3* db, Format format, const QString& path, int columns, const char* query,
                   const std::vector<std::string>* titles)
{
    Stopwatch sw;
    const QByteArray temp = (path + ".part").toLocal8Bit();
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, query ? query : "SELECT * FROM t ORDER BY n", -1, &st, nullptr), db);
    {
        Out f(fd);
        switch (format) {
        case Format::Text:
        case Format::Csv: f.put("\xEF\xBB\xBF"); break;
        case Format::Html:
            f.put("\xEF\xBB\xBF<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"></head><body><table>\r\n");
            break;
        case Format::Xml: f.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sheet><rows>\r\n"); break;
        case Format::Rtf: f.put("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs16\r\n"); break;
        case Format::Xls: break;
        }
        // the row prefix of RTF is the same for every row: made once
        std::string rtfRow = "\\trowd";
        for (int c = 0; c < columns; ++c)
            rtfRow += "\\cellx" + std::to_string((c + 1) * 1000);
        rtfRow += "\r\n";
        bool first = true;
        auto writeRow = [&](const auto& cellText) {
            switch (format) {
            case Format::Text:
            case Format::Csv:
                if (!first)
                    f.put("\r\n");
                break;
            case Format::Html: f.put("<tr>"); break;
            case Format::Xml: f.put("<row>"); break;
            case Format::Rtf: f.put(rtfRow); break;
            case Format::Xls: break;
            }
            first = false;
            for (int c = 0; c < columns; ++c) {
                const unsigned char* s = cellText(c);
                if (!s)
                    s = reinterpret_cast<const unsigned char*>("");
                switch (format) {
                case Format::Text:
                    if (c)
                        f.put('\t');
                    put(f, s);
                    break;
                case Format::Csv:
                    if (c)
                        f.put(';');
                    quotedCsv(f, s);
                    break;
                case Format::Html:
                case Format::Xml:
                    f.put(format == Format::Html ? "<td>" : "<cell>");
                    escapedMarkup(f, s);
                    f.put(format == Format::Html ? "</td>" : "</cell>");
                    break;
                case Format::Rtf:
                    f.put("\\pard\\intbl ");
                    escapedRtf(f, s);
                    f.put("\\cell ");
                    break;
                case Format::Xls: break;
                }
            }
            switch (format) {
            case Format::Html: f.put("</tr>\r\n"); break;
            case Format::Xml: f.put("</row>\r\n"); break;
            case Format::Rtf: f.put("\\row\r\n"); break;
            default: break;
            }
        };
        if (titles)
            writeRow([titles](int c) { return reinterpret_cast<const unsigned char*>((*titles)[size_t(c)].c_str()); });
        const int offset = titles ? 0 : 1; // the display-text table carries its row number first
        while (sqlite3_step(st) == SQLITE_ROW)
            writeRow([st, offset](int c) { return sqlite3_column_text(st, c + offset); });
        sqlite3_finalize(st);
        switch (format) {
        case Format::Html: f.put("</table></body></html>\r\n"); break;
        case Format::Xml: f.put("</rows></sheet>\r\n"); break;
        case Format::Rtf: f.put("}\r\n"); break;
        default: break;
        }
    }
    fsync(fd);
    ::close(fd);
    std::rename(temp.constData(), path.toLocal8Bit().constData());
    return sw.ms();
}

}  // namespace bench
