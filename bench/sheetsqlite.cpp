/*
 * Fills an in-memory SQLite table with texts, exports rows from SQLite to text, CSV, HTML, XML or
 * RTF files, and compares two such files. The two exporters differ in layout: one writes bare
 * markup, the other takes titles, alignments and value types from a SheetLayout. Both step through
 * a statement, hand each cell to the escaper of the chosen format, and collect the bytes in an Out
 * buffer over one file descriptor. That buffer must be destroyed, and so flushed, before the
 * descriptor is synced and closed. Each export goes to a ".part" file that is renamed at the end,
 * and the milliseconds returned cover all of it, preparing the statement included.
 */
#include "sheetsqlite.h"

#include "benchutil.h"

#include <platform/db/cp1251.h>

#include <QByteArray>
#include <QFile>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench {

using exporting::Format;

// Ends the whole process when a SQLite result differs from the wanted one, so callers need no
// error path. The message is that of the connection's latest call, so the check has to come right
// after the call it judges.
void check(int rc, sqlite3 *db, int want)
{
    if (rc != want) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Builds table t with the row number in n and one TEXT column per sheet column, asking text(i, c)
// for each cell row by row. With two columns the statements are "CREATE TABLE t(n INTEGER PRIMARY
// KEY, c0 TEXT, c1 TEXT)" and "INSERT INTO t VALUES(?,?,?)". The caller owns the connection
// returned and has to close it.
sqlite3 *sqliteOfTexts(std::size_t rows, int columns, const std::function<std::string(std::size_t, int)> &text)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(":memory:", &db), db);
    std::string create = "CREATE TABLE t(n INTEGER PRIMARY KEY", insert = "INSERT INTO t VALUES(?";
    for (int c = 0; c < columns; ++c) {
        create += ", c" + std::to_string(c) + " TEXT";
        insert += ",?";
    }
    check(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db);
    // One transaction around all the inserts spares a commit for each row.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr), db);
    for (std::size_t i = 0; i < rows; ++i) {
        // Rows are numbered from 0, so ordering by n later gives back the order of insertion.
        sqlite3_bind_int64(st, 1, sqlite3_int64(i));
        for (int c = 0; c < columns; ++c) {
            const std::string u = text(i, c);
            // Parameters count from 1 and the first is n, so column 0 binds to parameter 2.
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which it must, as u is gone before the
            // statement is stepped.
            sqlite3_bind_text(st, c + 2, u.data(), int(u.size()), SQLITE_TRANSIENT);
        }
        // A finished insert answers SQLITE_DONE, not SQLITE_OK, hence the explicit wanted value.
        // The reset after it makes the statement ready for the next row's values.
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
    explicit Out(int fd)
        : m_fd(fd)
    {
        // The buffer is flushed only after an append has brought it to kSize, so it may run past
        // that; the extra 4096 bytes let short pieces do so without a reallocation.
        m_buffer.reserve(kSize + 4096);
    }
    // The descriptor is not closed here: it belongs to the function that opened it, which still
    // has to sync it.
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
        const char *p = m_buffer.data();
        std::size_t left = m_buffer.size();
        // write may take fewer bytes than offered, so the loop goes on from where it stopped.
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

// Escapes a NUL-terminated text for HTML or XML content. Plain bytes only move s on, through the
// switch's continue; at a special the run before it is written, then its entity. The terminator
// also ends a run but leaves entity null, which is how the function returns after the last piece.
// For example, a<b gives the run a, then &lt;, then the run b.
void escapedMarkup(Out &out, const unsigned char *s)
{
    const char *run = reinterpret_cast<const char *>(s);
    for (;; ++s) {
        const char *entity = nullptr;
        switch (*s) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case 0: break;
        default: continue;
        }
        out.put(std::string_view(run, std::size_t(reinterpret_cast<const char *>(s) - run)));
        if (!entity)
            return;
        out.put(entity);
        run = reinterpret_cast<const char *>(s) + 1;
    }
}

// Quotes the field whatever it holds, so semicolons and line breaks inside need no care, and
// doubles the quotes within: a"b becomes "a""b". The terminator ends the last run in the same
// branch as a quote does.
void quotedCsv(Out &out, const unsigned char *s)
{
    out.put('"');
    const char *run = reinterpret_cast<const char *>(s);
    for (;; ++s) {
        if (*s != '"' && *s != 0)
            continue;
        out.put(std::string_view(run, std::size_t(reinterpret_cast<const char *>(s) - run)));
        if (*s == 0)
            break;
        out.put("\"\"");
        run = reinterpret_cast<const char *>(s) + 1;
    }
    out.put('"');
}

// UTF-8 to RTF: ASCII as it is (its specials escaped), the rest as \uN?.
void escapedRtf(Out &out, const unsigned char *s)
{
    char number[24];
    while (*s) {
        const unsigned char *start = s;
        // Runs of ASCII without RTF specials go out in one piece; the loop stops at the
        // terminator, a special or the first byte of a multi-byte character.
        while (*s && *s < 0x80 && *s != '\\' && *s != '{' && *s != '}')
            ++s;
        if (s > start)
            out.put(std::string_view(reinterpret_cast<const char *>(start), std::size_t(s - start)));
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
        // The test of *s stops a sequence cut short at the terminator, so s never steps past the
        // end of the text.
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

// Writes a NUL-terminated text unescaped, its length found by scanning for the terminator.
void put(Out &out, const unsigned char *s)
{
    out.put(std::string_view(reinterpret_cast<const char *>(s)));
}

} // namespace

// Exports with the least markup each format needs. Without a query it writes table t in the order
// of n. If titles are given they become the first row, in the same form as the data, and must hold
// at least as many entries as there are columns. Without titles the first result column is
// skipped, so a query passed alone must have a column there that is not to be shown.
double sqliteWriteOwnLayout(sqlite3 *db, Format format, const QString &path, int columns, const char *query,
                            const std::vector<std::string> *titles)
{
    Stopwatch sw;
    const QByteArray temp = (path + ".part").toLocal8Bit();
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, query ? query : "SELECT * FROM t ORDER BY n", -1, &st, nullptr), db);
    {
        // The block ends the life of f before the sync below; otherwise up to a buffer of output
        // would still be in memory when the file is closed.
        Out f(fd);
        switch (format) {
        case Format::Text:
        case Format::Csv: f.put("\xEF\xBB\xBF"); break;
        case Format::Html:
            f.put("\xEF\xBB\xBF<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"></head><body><table>\r\n");
            break;
        case Format::Xml: f.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sheet><rows>\r\n"); break;
        case Format::Rtf:
            f.put("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs16\r\n");
            break;
        case Format::Xls: break;
        }
        // the row prefix of RTF is the same for every row: made once
        std::string rtfRow = "\\trowd";
        // Each \cellx gives the right edge of a cell, counted from the left of the table, so the
        // values grow: three columns give 1000, 2000 and 3000.
        for (int c = 0; c < columns; ++c)
            rtfRow += "\\cellx" + std::to_string((c + 1) * 1000);
        rtfRow += "\r\n";
        bool first = true;
        auto writeRow = [&](const auto &cellText) {
            switch (format) {
            case Format::Text:
            case Format::Csv:
                // Text and CSV rows are separated, not ended, by a line break, so the break comes
                // before every row but the first and the file has none at its end.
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
                // SQLite gives a null pointer for a NULL column; it is replaced by an empty text
                // because the escapers read up to a terminator.
                const unsigned char *s = cellText(c);
                if (!s)
                    s = reinterpret_cast<const unsigned char *>("");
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
        // The titles pass through the same lambda as the data, so they get the same separators and
        // escaping.
        if (titles)
            writeRow([titles](int c) { return reinterpret_cast<const unsigned char *>((*titles)[size_t(c)].c_str()); });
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
    // The sync belongs to the time measured, and it comes before the rename so that the final name
    // is taken over only after the content has been sent to disk.
    fsync(fd);
    ::close(fd);
    std::rename(temp.constData(), path.toLocal8Bit().constData());
    return sw.ms();
}

namespace {

// Our writers' escaping, on UTF-8 as SQLite gives it. Each walks the text
// once and appends runs of plain bytes whole.
using Text = std::string_view;

// Plain text: a tab or a line break (CR LF as one) becomes one space.
void plainText(Out &out, Text s)
{
    // run is the start of the text not yet written; the specials found below end it and move it
    // past themselves.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != '\t' && c != '\n' && c != '\r')
            continue;
        out.put(s.substr(run, i - run));
        out.put(' ');
        // The line feed after a carriage return is stepped over, so a CR LF b gives "a b" with a
        // single space.
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            ++i;
        run = i + 1;
    }
    out.put(s.substr(run));
}

// The quote found is written as the end of its run and then once more, which doubles it: for a"b
// the run is a", then comes the second quote, then b.
void csvText(Out &out, Text s)
{
    out.put('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '"')
            continue;
        out.put(s.substr(run, i + 1 - run));
        out.put('"');
        run = i + 1;
    }
    out.put(s.substr(run));
    out.put('"');
}

// HTML text and XML text or attributes: & < > escaped; in HTML a line
// break (CR LF as one) is <br>; in XML a CR is &#13;; in an attribute " tab
// and line breaks are references too; other control characters, and U+FFFE
// and U+FFFF, become U+FFFD.
enum class Markup { Html, Xml, Attribute };
// The scan goes by bytes, yet multi-byte characters stay whole, as the bytes of a UTF-8 sequence
// are all 0x80 or above and only 0xEF is looked at. A null with means the byte stays in the
// current run; skip counts the further bytes that one replacement covers.
void markupText(Out &out, Text s, Markup markup)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const char *with = nullptr;
        std::size_t skip = 0;
        switch (c) {
        case '&': with = "&amp;"; break;
        case '<': with = "&lt;"; break;
        case '>': with = "&gt;"; break;
        case '"':
            if (markup == Markup::Attribute)
                with = "&quot;";
            break;
        case '\r':
            if (markup == Markup::Html) {
                with = "<br>";
                if (i + 1 < s.size() && s[i + 1] == '\n')
                    skip = 1;
            } else {
                // XML parsers turn a literal carriage return into a line feed, so only a reference
                // keeps it. In attributes they also turn tabs and line feeds into spaces, which is
                // why those become references there, while in element text they stay as they are.
                with = "&#13;";
            }
            break;
        case '\n':
            if (markup == Markup::Html)
                with = "<br>";
            else if (markup == Markup::Attribute)
                with = "&#10;";
            break;
        case '\t':
            if (markup == Markup::Attribute)
                with = "&#9;";
            break;
        case 0xEF:
            // U+FFFE is EF BF BE and U+FFFF is EF BF BF; masking the lowest bit of the third byte
            // matches both. XML allows neither character. Other characters that begin with EF pass
            // unchanged.
            if (i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF
                && (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
                with = "\xEF\xBF\xBD";
                skip = 2;
            }
            break;
        default:
            // Tab, line feed and carriage return have their own cases above, so only control
            // characters that XML 1.0 forbids come here.
            if (c < 0x20)
                with = "\xEF\xBF\xBD";
            break;
        }
        if (!with)
            continue;
        out.put(s.substr(run, i - run));
        out.put(with);
        // Together with the loop's own step this passes all the bytes replaced: for CR LF in HTML
        // skip is 1, so one <br> stands for both.
        i += skip;
        run = i + 1;
    }
    out.put(s.substr(run));
}

// Expects 0 to 15 and gives lowercase letters for 10 and above.
char hexDigit(int v)
{
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

// RTF: ASCII as it is (its specials escaped), every other UTF-16 unit as
// \uN followed by its Windows-1251 byte as \'xx (3f where it has none).
void rtfText(Out &out, Text s)
{
    std::size_t i = 0;
    char unit[16];
    const auto escapeUnit = [&](unsigned u, int byte) {
        int v = u > 0x7FFF ? int(u) - 0x10000 : int(u);
        char *p = unit;
        *p++ = '\\';
        *p++ = 'u';
        if (v < 0) {
            *p++ = '-';
            v = -v;
        }
        char digits[6];
        int k = 0;
        // The digits come out lowest first, so they are gathered here and copied in reverse;
        // do-while makes sure that zero still gives one digit.
        do {
            digits[k++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (k)
            *p++ = digits[--k];
        const int b = byte < 0 ? 0x3f : byte;
        *p++ = '\\';
        *p++ = '\'';
        *p++ = hexDigit(b >> 4);
        *p++ = hexDigit(b & 15);
        out.put(Text(unit, std::size_t(p - unit)));
    };
    while (i < s.size()) {
        const std::size_t start = i;
        while (i < s.size()) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            // Unlike the bare exporter's escaper, this one also stops at control characters, so
            // that tabs and line breaks can become RTF control words.
            if (c >= 0x80 || c < 0x20 || c == '\\' || c == '{' || c == '}')
                break;
            ++i;
        }
        out.put(s.substr(start, i - start));
        if (i == s.size())
            break;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
            case '\\': out.put("\\\\"); break;
            case '{': out.put("\\{"); break;
            case '}': out.put("\\}"); break;
            // The space after a control word ends it and is not shown; without it a letter that
            // follows would be read as part of the word.
            case '\t': out.put("\\tab "); break;
            case '\r':
                if (i < s.size() && s[i] == '\n')
                    break; // the LF that follows makes the line break
                out.put("\\line ");
                break;
            case '\n': out.put("\\line "); break;
            default: out.put(' '); break;
            }
            continue;
        }
        // Nothing else in this branch moves i, so the loop relies on utf8Next to step past the
        // character it reads.
        const char32_t cp = db::utf8Next(s, i);
        if (cp > 0xFFFF) {
            // Characters beyond U+FFFF go out as a surrogate pair, each half with the 3f fallback.
            // For U+1F600 the remainder is 0xF600, the halves are 0xD83D and 0xDE00, and the
            // numbers written are -10179 and -8704.
            escapeUnit(0xD800 + ((cp - 0x10000) >> 10), -1);
            escapeUnit(0xDC00 + ((cp - 0x10000) & 0x3FF), -1);
        } else {
            escapeUnit(unsigned(cp), db::cp1251Byte(cp));
        }
    }
}

void decimal(Out &out, long long v)
{
    out.put(std::to_string(v));
}

// Makes the definition that precedes every RTF row. A cell's properties must come before its
// \cellx, which closes that cell's definition. Each cell draws its bottom and right borders, only
// the first column draws a left one and only a header row a top one, so neighbouring cells don't
// draw the same edge twice. Shading refers to entry 2 of the colour table in the file's head.
std::string rtfRowDefinition(int columns, bool header, bool shaded)
{
    std::string d = "\\trowd\\trgaph57\\trleft0";
    if (header)
        d += "\\trhdr";
    for (int i = 0; i < columns; ++i) {
        if (header)
            d += "\\clbrdrt\\brdrs\\brdrw10";
        if (i == 0)
            d += "\\clbrdrl\\brdrs\\brdrw10";
        d += "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
        if (shaded)
            d += "\\clcbpat2";
        d += "\\cellx" + std::to_string((i + 1) * 1500);
    }
    return d + "\r\n";
}

} // namespace

// Exports with the titles, alignments and types of layout. With a query, the title row comes from
// the layout's columns and the result's first column is the first cell. Without one, table t is
// read in the order of n, n itself is skipped, and the table's first row is written as the title
// row. layout.typed must have an entry for every column.
double sqliteWrite(sqlite3 *db, Format format, const QString &path, const SheetLayout &layout, const char *query)
{
    using Typed = SheetLayout::Typed;
    Stopwatch sw;
    const QByteArray temp = (path + ".part").toLocal8Bit();
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, query ? query : "SELECT * FROM t ORDER BY n", -1, &st, nullptr), db);
    const int columns = int(layout.columns.size());
    const std::string title = layout.title.toStdString();
    std::vector<std::string> titles;
    for (const exporting::Column &c : layout.columns)
        titles.push_back(c.title.toStdString());
    // per column, what the markup puts before a data cell's text: centred,
    // right (a number column's, or any number), or left
    enum Align { Left, Right, Centre };
    std::vector<Align> align;
    std::vector<bool> numbers;
    for (int c = 0; c < columns; ++c) {
        const exporting::Alignment a = layout.columns[std::size_t(c)].alignment;
        align.push_back(a == exporting::Alignment::Center ? Centre : a == exporting::Alignment::Right ? Right : Left);
        numbers.push_back(layout.typed[std::size_t(c)] == Typed::Number);
    }
    // Both arrays are indexed by Align, so their order must stay that of the enum: left, right,
    // centre.
    const Text htmlOpen[] = {"<td>", "<td class=\"r\">", "<td class=\"c\">"};
    const Text rtfOpen[] = {"\\ql ", "\\qr ", "\\qc "};
    // The definitions depend only on the number of columns and the kind of row, so they are made
    // once and not for each row.
    const std::string rtfTitleRow = rtfRowDefinition(columns, true, true),
                      rtfDataRow = rtfRowDefinition(columns, false, false);
    {
        Out f(fd);
        bool any = false;
        switch (format) {
        case Format::Html:
            f.put("\xEF\xBB\xBF<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>");
            markupText(f, title, Markup::Html);
            f.put("</title>\r\n<style>\r\n"
                  "table { border-collapse: collapse; font-family: sans-serif; font-size: 10pt; }\r\n"
                  "th, td { border: 1px solid #a0a0a0; padding: 2px 4px; vertical-align: top; }\r\n"
                  "th { background: #e0e0e0; font-weight: bold; text-align: center; }\r\n"
                  "tr.group td { background: #f0f0f0; font-weight: bold; }\r\n"
                  "tr.footer td { background: #f8f8e8; font-style: italic; }\r\n"
                  ".r { text-align: right; } .c { text-align: center; }\r\n"
                  "</style>\r\n</head>\r\n<body>\r\n<table border=\"1\" cellspacing=\"0\">\r\n");
            if (columns > 0) {
                f.put("<colgroup>");
                for (const exporting::Column &c : layout.columns) {
                    f.put("<col style=\"width: ");
                    decimal(f, c.widthPixels);
                    f.put("px\">");
                }
                f.put("</colgroup>\r\n");
            }
            break;
        case Format::Xml:
            f.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sheet");
            if (!title.empty()) {
                f.put(" title=\"");
                markupText(f, title, Markup::Attribute);
                f.put("\"");
            }
            f.put(">\r\n <columns>\r\n");
            for (const exporting::Column &c : layout.columns) {
                f.put("  <column title=\"");
                markupText(f, c.title.toStdString(), Markup::Attribute);
                f.put("\" width=\"");
                decimal(f, c.widthPixels);
                f.put("\" alignment=\"");
                f.put(c.alignment == exporting::Alignment::Right        ? "right"
                          : c.alignment == exporting::Alignment::Center ? "center"
                                                                        : "left");
                f.put("\"/>\r\n");
            }
            f.put(" </columns>\r\n <rows>\r\n");
            break;
        case Format::Rtf:
            f.put("{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\r\n"
                  "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\r\n"
                  "{\\colortbl;\\red0\\green0\\blue0;\\red230\\green230\\blue230;}\r\n"
                  "\\paperw11906\\paperh16838\\margl567\\margr567\\margt567\\margb567\r\n");
            break;
        default: break;
        }
        auto writeRow = [&](bool isTitle, const auto &cellText) {
            switch (format) {
            case Format::Text:
            // The byte order mark goes in front of the first row and a line break in front of each
            // later one, so a text or CSV export without rows stays empty.
            case Format::Csv: f.put(any ? "\r\n" : "\xEF\xBB\xBF"); break;
            case Format::Html: f.put("<tr>"); break;
            case Format::Xml: f.put(isTitle ? "  <row kind=\"title\">" : "  <row kind=\"data\">"); break;
            case Format::Rtf:
                f.put(isTitle ? rtfTitleRow : rtfDataRow);
                // \plain resets the character formatting, so the bold of the title row does not
                // carry over into the data.
                f.put(isTitle ? "\\pard\\intbl\\plain\\f0\\fs20\\b" : "\\pard\\intbl\\plain\\f0\\fs20");
                break;
            case Format::Xls: break;
            }
            any = true;
            for (int c = 0; c < columns; ++c) {
                const Text s = cellText(c);
                // Title cells count as text even in number and date columns, so in XML they get no
                // type or value.
                const Typed typed = isTitle ? Typed::Text : layout.typed[std::size_t(c)];
                // A number in a left-aligned column is moved to the right, while an empty cell
                // there stays left; a column set to right or centre keeps its setting.
                const Align a = align[std::size_t(c)] == Left && numbers[std::size_t(c)] && !s.empty()
                    ? Right
                    : align[std::size_t(c)];
                switch (format) {
                case Format::Text:
                    if (c)
                        f.put('\t');
                    plainText(f, s);
                    break;
                case Format::Csv:
                    if (c)
                        f.put(';');
                    csvText(f, s);
                    break;
                case Format::Html:
                    f.put(isTitle ? Text("<th>") : htmlOpen[a]);
                    markupText(f, s, Markup::Html);
                    f.put(isTitle ? "</th>" : "</td>");
                    break;
                case Format::Xml:
                    // An empty cell is a single empty element without a type, even in a number or
                    // date column.
                    if (s.empty()) {
                        f.put("<cell/>");
                        break;
                    }
                    f.put("<cell");
                    if (typed == Typed::Number) {
                        f.put(" type=\"number\" value=\"");
                        f.put(s);
                        f.put("\"");
                    } else if (typed == Typed::Date && s.size() == 10) {
                        // dd.MM.yyyy as yyyy-MM-dd
                        const char iso[] = {s[6], s[7], s[8], s[9], '-', s[3], s[4], '-', s[0], s[1]};
                        // Only texts of exactly ten characters are rearranged: 05.03.2024 gives
                        // the value 2024-03-05, while the cell's text keeps its own form. A date
                        // column's text of another length is written without a type.
                        f.put(" type=\"date\" value=\"");
                        // iso has no terminator, so its length has to be given.
                        f.put(Text(iso, sizeof iso));
                        f.put("\"");
                    }
                    f.put(">");
                    markupText(f, s, Markup::Xml);
                    f.put("</cell>");
                    break;
                case Format::Rtf:
                    f.put(isTitle ? Text("\\qc ") : rtfOpen[a]);
                    rtfText(f, s);
                    // No space is needed after \cell, as what follows it, another cell's alignment
                    // or \row, begins with a backslash.
                    f.put("\\cell");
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
        if (query)
            writeRow(true, [&titles](int c) { return Text(titles[std::size_t(c)]); });
        const int offset = query ? 0 : 1; // the display-text table carries its row number first
        bool first = !query;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto cell = [st, offset](int c) {
                // The length comes from SQLite, so the text is not scanned for a terminator; a
                // NULL column gives length 0 and is written as an empty cell. The view holds only
                // until the next step, by which time the row has been copied out.
                return Text(reinterpret_cast<const char *>(sqlite3_column_text(st, c + offset)),
                            std::size_t(sqlite3_column_bytes(st, c + offset)));
            };
            // first is true for one row at most, the first one when no query was given; exchange
            // hands over its value and clears it for the rows after.
            writeRow(std::exchange(first, false), cell);
        }
        sqlite3_finalize(st);
        switch (format) {
        case Format::Html: f.put("</table>\r\n</body>\r\n</html>\r\n"); break;
        case Format::Xml: f.put(" </rows>\r\n</sheet>\r\n"); break;
        case Format::Rtf: f.put("\\pard\\par\r\n}\r\n"); break;
        default: break;
        }
    }
    fsync(fd);
    ::close(fd);
    std::rename(temp.constData(), path.toLocal8Bit().constData());
    return sw.ms();
}

// Reduces an RTF file to what two writers should agree on: everything before the first row is
// dropped, and so is the number after each \cellx, so \cellx1500 and \cellx2300 both become
// \cellx. The file's head and its column widths therefore don't count in a comparison. A file
// without rows is returned whole.
QByteArray rtfBody(const QByteArray &rtf)
{
    const qsizetype start = rtf.indexOf("\\trowd");
    if (start < 0)
        return rtf;
    QByteArray out;
    out.reserve(rtf.size() - start);
    static const QByteArray cellx("\\cellx");
    qsizetype at = start;
    // Each round copies up to and including the next \cellx, then moves past its digits; what
    // follows the last one is appended after the loop.
    for (qsizetype next; (next = rtf.indexOf(cellx, at)) >= 0;) {
        next += cellx.size();
        out.append(rtf.constData() + at, next - at);
        while (next < rtf.size() && rtf[next] >= '0' && rtf[next] <= '9')
            ++next;
        at = next;
    }
    out.append(rtf.constData() + at, rtf.size() - at);
    return out;
}

// Compares byte for byte, except that RTF files are compared by their rtfBody and so read whole
// into memory. A file that can't be opened counts as different.
bool sameFiles(const QString &a, const QString &b, bool rtf)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    if (rtf)
        return rtfBody(fa.readAll()) == rtfBody(fb.readAll());
    // The loop below ends with the first file, so without this test a longer second file that
    // begins with the same bytes could pass as equal.
    if (fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

} // namespace bench
