// An RTF document with one table. Text outside ASCII goes as \uN escapes with
// "?" for readers that know no Unicode, so Cyrillic survives in every reader.

#include "formats.h"

#include <QByteArray>

namespace exporting::detail {

namespace {

constexpr int twipsPerPixel = 15;  // 1440 twips an inch at 96 pixels an inch
constexpr int portraitWidth = 11906, landscapeWidth = 16838;  // A4, in twips
constexpr int margin = 567;                                    // 1 cm

void rtfText(ByteSink& out, QStringView text)
{
    constexpr std::size_t maxPerUnit = 12;  // \u-12345\'3f
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype end = std::min<qsizetype>(n, i + 4096);
        char* p = out.room(std::size_t(end - i) * maxPerUnit);
        for (; i < end; ++i) {
            const char16_t c = s[i];
            switch (c) {
            case '\\': p = putAscii(p, "\\\\"); continue;
            case '{': p = putAscii(p, "\\{"); continue;
            case '}': p = putAscii(p, "\\}"); continue;
            case '\t': p = putAscii(p, "\\tab "); continue;
            case '\r':
                if (i + 1 < n && s[i + 1] == u'\n')
                    continue;  // the LF that follows makes the line break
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
                p = putAscii(p, "\\'3f");
            }
        }
        out.advance(p);
    }
}

// The row definitions, made once: every row of one kind has the same cells.
struct Layout {
    QByteArray title, data, footer, group;
};

QByteArray rowDefinition(const std::vector<int>& edges, bool header, bool shaded)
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

}  // namespace

void writeRtf(const SheetSource& sheet, ByteSink& out)
{
    const auto& columns = sheet.columns();
    std::vector<int> widths;
    long long total = 0;
    for (const Column& c : columns) {
        widths.push_back(std::max(c.widthPixels, 8) * twipsPerPixel);
        total += widths.back();
    }
    // landscape when the table is wider than a portrait page; narrowed to fit a landscape one
    const bool landscape = total > portraitWidth - 2 * margin;
    const int usable = (landscape ? landscapeWidth : portraitWidth) - 2 * margin;
    if (total > usable)
        for (int& w : widths)
            w = int(w * double(usable) / double(total));
    std::vector<int> edges;
    int edge = 0;
    for (int w : widths)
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

    Layout layout{rowDefinition(edges, true, true), rowDefinition(edges, false, false),
                  rowDefinition(edges, false, true), rowDefinition({edges.back()}, false, true)};
    const std::size_t rows = sheet.rowCount();
    Row row;
    for (std::size_t r = 0; r < rows && !out.failed(); ++r) {
        sheet.fillRow(r, row);
        const bool span = row.kind == RowKind::Group && spansRow(row);
        const QByteArray* definition = &layout.data;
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
            const Cell& cell = cellAt(row, c);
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

}  // namespace exporting::detail
