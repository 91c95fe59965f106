// Plain text and CSV: one line per row, CR LF between lines and none after
// the last; text cells separated by a tab, CSV cells quoted and separated by ";".

#include "formats.h"

namespace exporting::detail {

namespace {

// A tab or line break inside a cell would split the cell or the line, so in
// plain text each becomes one space.
void plainCell(ByteSink &out, QStringView text)
{
    constexpr std::uint64_t special = 1ull << '\t' | 1ull << '\n' | 1ull << '\r';
    out.encode<3>(text, special, [](char *p, const char16_t *s, qsizetype &i, qsizetype n) {
        if (s[i++] == '\r' && i < n && s[i] == u'\n')
            ++i;
        *p++ = ' ';
        return p;
    });
}

void quotedCell(ByteSink &out, QStringView text)
{
    out.put('"');
    out.encode<3>(text, 1ull << '"', [](char *p, const char16_t *, qsizetype &i, qsizetype) {
        ++i;
        *p++ = '"';
        *p++ = '"';
        return p;
    });
    out.put('"');
}

} // namespace

void writeText(const SheetSource &sheet, ByteSink &out, bool csv)
{
    const std::size_t rows = sheet.rowCount();
    if (rows == 0)
        return; // an empty sheet is an empty file, without even a byte-order mark
    out.literal(utf8Bom);
    const std::size_t columns = sheet.columns().size();
    Row row;
    for (std::size_t r = 0; r < rows && !out.failed(); ++r) {
        sheet.fillRow(r, row);
        if (r > 0)
            out.literal("\r\n");
        const std::size_t n = cellCount(row, columns);
        for (std::size_t c = 0; c < n; ++c) {
            if (c > 0)
                out.put(csv ? ';' : '\t');
            const QString &text = cellAt(row, c).text;
            if (csv)
                quotedCell(out, text);
            else
                plainCell(out, text);
        }
    }
}

} // namespace exporting::detail
