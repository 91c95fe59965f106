// An RTF document with one table. Text outside ASCII goes as \uN escapes,
// each followed by its byte in the document's code page (Windows-1251) for
// readers that know no Unicode, so Cyrillic survives in every reader. The
// columns are as wide as their texts in the document's font.

#include "formats.h"
#include "writers.h"

#include <platform/db/cp1251.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace exporting::detail {

namespace {

constexpr int twipsPerPixel = 15; // 1440 twips an inch at 96 pixels an inch
constexpr int portraitWidth = 11906, landscapeWidth = 16838; // A4, in twips
constexpr int margin = 567; // 1 cm
constexpr int cellGap = 57; // \trgaph: the space each side of a cell's text
constexpr std::size_t widthSample = 1000; // rows measured for the widths
constexpr int twipsPerPoint = 20;

char hexDigit(int v)
{
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass over the text, one case per character RTF escapes
void rtfText(ByteSink &out, QStringView text)
{
    constexpr std::size_t maxPerUnit = 12; // \u-12345\'3f
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype end = std::min<qsizetype>(n, i + 4096);
        char *p = out.room(std::size_t(end - i) * maxPerUnit);
        for (; i < end; ++i) {
            const char16_t c = s[i];
            switch (c) {
            case '\\': p = putAscii(p, "\\\\"); continue;
            case '{': p = putAscii(p, "\\{"); continue;
            case '}': p = putAscii(p, "\\}"); continue;
            case '\t': p = putAscii(p, "\\tab "); continue;
            case '\r':
                if (i + 1 < n && s[i + 1] == u'\n')
                    continue; // the LF that follows makes the line break
                p = putAscii(p, "\\line ");
                continue;
            case '\n': p = putAscii(p, "\\line "); continue;
            default: break;
            }
            if (c < 0x20) {
                *p++ = ' ';
            } else if (c < 0x80) {
                *p++ = char(c);
            } else {
                // a signed 16-bit number; a character past U+FFFF goes as its two
                // halves. The "?" for readers without Unicode is written as \'3f:
                // some readers take a bare "?" and the letters after it as one word.
                int v = c > 0x7FFF ? int(c) - 0x10000 : int(c);
                *p++ = '\\';
                *p++ = 'u';
                if (v < 0) {
                    *p++ = '-';
                    v = -v;
                }
                char digits[6];
                int k = 0;
                do {
                    digits[k++] = char('0' + v % 10);
                    v /= 10;
                } while (v);
                while (k)
                    *p++ = digits[--k];
                // the letter's own byte where the code page has it; a "?" (as \'3f:
                // some readers take a bare "?" and the letters after it as one word)
                const int byte = c >= 0xD800 && c < 0xE000 ? -1 : db::cp1251Byte(char32_t(c));
                *p++ = '\\';
                *p++ = '\'';
                *p++ = hexDigit((byte < 0 ? 0x3f : byte) >> 4);
                *p++ = hexDigit((byte < 0 ? 0x3f : byte) & 15);
            }
        }
        out.advance(p);
    }
}

// The row definitions, made once: every row of one kind has the same cells.
struct Layout {
    QByteArray title, data, footer, group;
};

QByteArray rowDefinition(const std::vector<int> &edges, bool header, bool shaded)
{
    QByteArray d = "\\trowd\\trgaph57\\trleft0";
    if (header)
        d += "\\trhdr";
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (header)
            d += "\\clbrdrt\\brdrs\\brdrw10";
        if (i == 0)
            d += "\\clbrdrl\\brdrs\\brdrw10";
        d += "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
        if (shaded)
            d += "\\clcbpat2";
        d += "\\cellx" + QByteArray::number(edges[i]);
    }
    return d + "\r\n";
}

// A rough width of a text in points of 10 pt Arial, for when the caller
// gives no measure: narrow, middle and wide letters told apart.
double estimatedWidth(QStringView text, bool bold)
{
    double em = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ' ' || u == '.' || u == ',' || u == ':' || u == ';' || u == '!' || u == '|' || u == '\'' || u == 'i'
            || u == 'l' || u == 'j' || u == 'I' || u == 'f' || u == 't' || u == '(' || u == ')' || u == '-')
            em += 0.30;
        // the wide Cyrillic letters (capital and small sha, shcha, zhe, yu, yeru, ef, em) and the number sign
        else if (u == u'\u0428' || u == u'\u0429' || u == u'\u0416' || u == u'\u042E' || u == u'\u042B'
                 || u == u'\u0424' || u == u'\u041C' || u == 'W' || u == 'M' || u == 'm' || u == 'w' || u == u'\u0448'
                 || u == u'\u0449' || u == u'\u0436' || u == u'\u044E' || u == u'\u044B' || u == u'\u0444'
                 || u == u'\u043C' || u == '%' || u == '@' || u == u'\u2116')
            em += 0.90;
        else if (c.isUpper())
            em += 0.72;
        else
            em += 0.58;
    }
    return em * documentFontPoints * (bold ? 1.08 : 1.0);
}

// The widest run of letters no line can break: between spaces and line breaks.
template<typename Measure>
double longestWord(QStringView text, const Measure &measure)
{
    double best = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i].isSpace()) {
            if (i > start)
                best = std::max(best, measure(text.mid(start, i - start)));
            start = i + 1;
        }
    }
    return best;
}

struct PageWidths {
    std::vector<int> widths; // twips, one a column
    bool landscape = false;
};

// Each column as wide as its widest text (a long one wraps at a third of the
// page) and never narrower than its longest word; a table wider than a
// portrait page goes landscape, and one wider than that takes first from
// what each column has beyond its longest word.
PageWidths columnWidths(const SheetSource &sheet, const TextWidth &textWidth)
{
    const auto &columns = sheet.columns();
    const std::size_t n = columns.size();
    const auto measure = [&textWidth](QStringView text, bool bold) {
        return textWidth ? textWidth(text, bold) : estimatedWidth(text, bold);
    };
    std::vector<double> widest(n, 0), word(n, 0); // points
    const auto take = [&](std::size_t c, QStringView text, bool bold, bool wrapsAtWords) {
        if (text.isEmpty())
            return;
        const double w = longestWord(text, [&](QStringView part) { return measure(part, bold); });
        word[c] = std::max(word[c], w);
        widest[c] = std::max(widest[c], wrapsAtWords ? w : measure(text, bold));
    };
    const std::size_t rows = sheet.rowCount();
    Row row;
    const auto read = [&](std::size_t r) {
        sheet.fillRow(r, row);
        if (row.kind == RowKind::Group)
            return; // spans the row
        const bool bold = row.kind != RowKind::Data;
        for (std::size_t c = 0; c < n && c < row.cells.size(); ++c)
            take(c, row.cells[c].text, bold, row.kind == RowKind::Title);
    };
    // rows spread over the whole sheet, so a million rows cost no extra pass
    const std::size_t step = std::max<std::size_t>(1, rows / widthSample);
    for (std::size_t r = 0; r < rows; r += step)
        read(r);
    if (rows > 1 && (rows - 1) % step != 0)
        read(rows - 1); // the footer, when there is one

    const int portrait = portraitWidth - 2 * margin, landscapeUsable = landscapeWidth - 2 * margin;
    const int pad = 2 * cellGap + 30;
    PageWidths out;
    std::vector<int> least(n);
    for (std::size_t c = 0; c < n; ++c) {
        least[c] = std::max(8 * twipsPerPixel, int(std::ceil(word[c] * twipsPerPoint)) + pad);
        const int wanted = int(std::ceil(std::min(widest[c] * twipsPerPoint, portrait / 3.0))) + pad;
        out.widths.push_back(std::max(least[c], wanted));
    }
    const long long total = std::accumulate(out.widths.begin(), out.widths.end(), 0LL);
    const long long leastTotal = std::accumulate(least.begin(), least.end(), 0LL);
    out.landscape = total > portrait;
    const int usable = out.landscape ? landscapeUsable : portrait;
    if (total > usable) {
        if (leastTotal >= usable) {
            for (std::size_t c = 0; c < n; ++c)
                out.widths[c] = int(least[c] * double(usable) / double(leastTotal));
        } else {
            const double share = double(usable - leastTotal) / double(total - leastTotal);
            for (std::size_t c = 0; c < n; ++c)
                out.widths[c] = least[c] + int((out.widths[c] - least[c]) * share);
        }
    }
    return out;
}

} // namespace

void writeRtf(const SheetSource &sheet, ByteSink &out, const TextWidth &textWidth)
{
    const auto &columns = sheet.columns();
    const PageWidths page = columnWidths(sheet, textWidth);
    const bool landscape = page.landscape;
    const int usable = (landscape ? landscapeWidth : portraitWidth) - 2 * margin;
    std::vector<int> edges;
    int edge = 0;
    for (int w : page.widths)
        edges.push_back(edge += w);
    if (edges.empty())
        edges.push_back(usable);

    out.literal("{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\r\n"
                "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\r\n"
                "{\\colortbl;\\red0\\green0\\blue0;\\red230\\green230\\blue230;}\r\n");
    if (!sheet.title().isEmpty()) {
        out.literal("{\\info{\\title ");
        rtfText(out, sheet.title());
        out.literal("}}\r\n");
    }
    if (landscape)
        out.literal("\\landscape\\paperw16838\\paperh11906");
    else
        out.literal("\\paperw11906\\paperh16838");
    out.literal("\\margl567\\margr567\\margt567\\margb567\r\n");

    Layout layout {rowDefinition(edges, true, true), rowDefinition(edges, false, false),
                   rowDefinition(edges, false, true), rowDefinition({edges.back()}, false, true)};
    const std::size_t rows = sheet.rowCount();
    Row row;
    for (std::size_t r = 0; r < rows && !out.failed(); ++r) {
        sheet.fillRow(r, row);
        const bool span = row.kind == RowKind::Group && spansRow(row);
        const QByteArray *definition = &layout.data;
        switch (row.kind) {
        case RowKind::Title: definition = &layout.title; break;
        case RowKind::Data: break;
        case RowKind::Group: definition = span ? &layout.group : &layout.footer; break;
        case RowKind::Footer: definition = &layout.footer; break;
        }
        out.write(*definition);
        // paragraph and character settings hold from cell to cell: set once a row
        out.literal("\\pard\\intbl\\plain\\f0\\fs20");
        if (row.kind != RowKind::Data)
            out.literal("\\b");
        if (span && row.level > 0) {
            out.literal("\\li");
            out.decimal(240LL * row.level);
        }
        // the table has one cell a column; cells past the last column have no place in it
        const std::size_t n = span ? 1 : edges.size();
        for (std::size_t c = 0; c < n; ++c) {
            const Cell &cell = cellAt(row, c);
            const Alignment alignment = c < columns.size() ? columns[c].alignment : Alignment::Left;
            if (row.kind == RowKind::Title || alignment == Alignment::Center)
                out.literal("\\qc ");
            else if (cell.kind == CellKind::Number || alignment == Alignment::Right)
                out.literal("\\qr ");
            else
                out.literal("\\ql ");
            rtfText(out, cell.text);
            out.literal("\\cell");
        }
        out.literal("\\row\r\n");
    }
    out.literal("\\pard\\par\r\n}\r\n");
}

} // namespace exporting::detail
