/*
 * Builds an in-memory SQLite table of display texts and times writing query rows to a text, CSV,
 * HTML, XML or RTF file. The table holds a row number followed by the text columns, and the writer
 * reads either that table or a query given by the caller, passing cells through the escaping its
 * format needs. The caller owns the database handle between the two steps and has to close it.
 * Calls that go through the result check end the process when SQLite answers with another code
 * than expected.
 */
#include "sheetsqlite.h"

#include "benchutil.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace bench {

using exporting::Format;

// The message is read from the connection, so the check has to come before another call on it. A
// finished insert answers SQLITE_DONE and not SQLITE_OK, which is why the expected code can be
// passed.
void check(int rc, sqlite3* db, int want)
{
    if (rc != want) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Asks for each text once, row by row and column by column, both counted from 0.
sqlite3* sqliteOfTexts(std::size_t rows, int columns, const std::function<std::string(std::size_t, int)>& text)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(":memory:", &db), db);
    // Both statements grow together and get their closing bracket when used: two columns give t(n
    // INTEGER PRIMARY KEY, c0 TEXT, c1 TEXT) and VALUES(?,?,?).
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
            // Parameters count from 1 and the first is the row number, so column 0 binds to 2.
            // SQLite must copy the bytes, because the string is gone before the statement is
            // stepped.
            sqlite3_bind_text(st, c + 2, u.data(), int(u.size()), SQLITE_TRANSIENT);
        }
        check(sqlite3_step(st), db, SQLITE_DONE);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    return db;
}

namespace {

void escapedMarkup(std::FILE* f, const unsigned char* s)
{
    // Working by bytes is enough: in UTF-8 the bytes of a multibyte character are all 0x80 or
    // above and cannot match these cases.
    for (; *s; ++s) {
        switch (*s) {
        case '&': std::fputs("&amp;", f); break;
        case '<': std::fputs("&lt;", f); break;
        case '>': std::fputs("&gt;", f); break;
        case '"': std::fputs("&quot;", f); break;
        default: std::fputc(*s, f);
        }
    }
}

// UTF-8 to RTF: ASCII as it is (its specials escaped), the rest as \uN?.
void escapedRtf(std::FILE* f, const unsigned char* s)
{
    while (*s) {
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
        // Also stops at the terminating zero, so a sequence cut short does not carry the pointer
        // past the end of the text.
        for (int k = 0; k < extra && *s; ++k, ++s)
            cp = (cp << 6) | (*s & 0x3f);
        if (cp == '\\' || cp == '{' || cp == '}')
            std::fprintf(f, "\\%c", char(cp));
        else if (cp < 0x80)
            std::fputc(int(cp), f);
        else
            std::fprintf(f, "\\u%d?", cp > 0x7fff ? int(cp) - 0x10000 : int(cp));
    }
}

}  // namespace

// The time returned runs from opening the temporary file to renaming it. With titles, cells are
// read from the first result column on; without them the first result column is skipped, also for
// a query of the caller's. Titles must hold at least as many entries as there are columns.
double sqliteWrite(sqlite3* db, Format format, const QString& path, int columns, const char* query,
                   const std::vector<std::string>* titles)
{
    Stopwatch sw;
    const QByteArray temp = (path + ".part").toLocal8Bit();
    std::FILE* f = std::fopen(temp.constData(), "wb");
    // The stream uses this buffer until it is closed, so the vector has to outlive fclose, and it
    // must be set before anything is written.
    std::vector<char> buffer(1 << 16);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, query ? query : "SELECT * FROM t ORDER BY n", -1, &st, nullptr), db);
    switch (format) {
    case Format::Text:
    // The byte order mark marks the file as UTF-8; XML names its encoding in the header instead,
    // and the RTF text is escaped to ASCII.
    case Format::Csv: std::fputs("\xEF\xBB\xBF", f); break;
    case Format::Html:
        std::fputs("\xEF\xBB\xBF<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"></head><body><table>\r\n", f);
        break;
    case Format::Xml: std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sheet><rows>\r\n", f); break;
    case Format::Rtf: std::fputs("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs16\r\n", f); break;
    case Format::Xls: break;
    }
    bool first = true;
    // Takes a function from column number to text, so the titles and the result rows share one
    // writer.
    auto writeRow = [&](const auto& cellText) {
        switch (format) {
        case Format::Text:
        case Format::Csv:
            // The break goes before every row but the first, so the file does not end with an
            // empty line.
            if (!first)
                std::fputs("\r\n", f);
            break;
        case Format::Html: std::fputs("<tr>", f); break;
        case Format::Xml: std::fputs("<row>", f); break;
        case Format::Rtf:
            std::fputs("\\trowd", f);
            // Each cell's right edge is declared before the cells: three columns give 1000, 2000
            // and 3000.
            for (int c = 0; c < columns; ++c)
                std::fprintf(f, "\\cellx%d", (c + 1) * 1000);
            std::fputs("\r\n", f);
            break;
        case Format::Xls: break;
        }
        first = false;
        for (int c = 0; c < columns; ++c) {
            // SQLite returns null for an SQL NULL; it becomes an empty cell, so later cells keep
            // their columns.
            const unsigned char* s = cellText(c);
            if (!s)
                s = reinterpret_cast<const unsigned char*>("");
            switch (format) {
            case Format::Text:
                if (c)
                    std::fputc('\t', f);
                std::fputs(reinterpret_cast<const char*>(s), f);
                break;
            case Format::Csv:
                if (c)
                    std::fputc(';', f);
                std::fputc('"', f);
                // Quotes inside a cell are doubled, a"b becoming "a""b", while semicolons and line
                // breaks are kept as they are by the outer quotes.
                for (; *s; ++s) {
                    if (*s == '"')
                        std::fputc('"', f);
                    std::fputc(*s, f);
                }
                std::fputc('"', f);
                break;
            case Format::Html:
            case Format::Xml:
                std::fputs(format == Format::Html ? "<td>" : "<cell>", f);
                escapedMarkup(f, s);
                std::fputs(format == Format::Html ? "</td>" : "</cell>", f);
                break;
            case Format::Rtf:
                std::fputs("\\pard\\intbl ", f);
                escapedRtf(f, s);
                std::fputs("\\cell ", f);
                break;
            case Format::Xls: break;
            }
        }
        switch (format) {
        case Format::Html: std::fputs("</tr>\r\n", f); break;
        case Format::Xml: std::fputs("</row>\r\n", f); break;
        case Format::Rtf: std::fputs("\\row\r\n", f); break;
        default: break;
        }
    };
    if (titles)
        writeRow([titles](int c) { return reinterpret_cast<const unsigned char*>((*titles)[size_t(c)].c_str()); });
    const int offset = titles ? 0 : 1; // the display-text table carries its row number first
    // The text pointer holds only until the next step, so each row is written out before it.
    while (sqlite3_step(st) == SQLITE_ROW)
        writeRow([st, offset](int c) { return sqlite3_column_text(st, c + offset); });
    sqlite3_finalize(st);
    switch (format) {
    case Format::Html: std::fputs("</table></body></html>\r\n", f); break;
    case Format::Xml: std::fputs("</rows></sheet>\r\n", f); break;
    case Format::Rtf: std::fputs("}\r\n", f); break;
    default: break;
    }
    // The order matters: fsync reaches only what fflush has already handed to the system, and the
    // rename then puts the finished file under its real name.
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
    std::rename(temp.constData(), path.toLocal8Bit().constData());
    return sw.ms();
}

}  // namespace bench
