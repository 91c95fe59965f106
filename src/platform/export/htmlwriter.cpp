// An HTML page with one table: the title row as header cells, group rows
// spanning the table, footer rows set apart, numbers aligned right.

#include "formats.h"
#include "markup.h"

namespace exporting::detail {

namespace {

// The result starts with a space because it goes straight after "<td", before the closing ">".
// `column` is null for a cell past the last column, which then aligns by its kind alone.
const char *alignClass(const Cell &cell, const Column *column)
{
    // Tested before the kind of the cell, so a number in a centred column stays centred.
    if (column && column->alignment == Alignment::Center)
        return " class=\"c\"";
    if (cell.kind == CellKind::Number || (column && column->alignment == Alignment::Right))
        return " class=\"r\"";
    return "";
}

} // namespace

// One Row is refilled for each sheet row, so the table is never held here as a whole. Nothing is
// returned: a failed write shows only in `out`.
void writeHtml(const SheetSource &sheet, ByteSink &out)
{
    const auto &columns = sheet.columns();
    // The byte order mark has to be the very first bytes of the output.
    out.literal(utf8Bom);
    out.literal("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>");
    escaped(out, sheet.title(), Markup::HtmlText);
    out.literal("</title>\r\n<style>\r\n"
                "table { border-collapse: collapse; font-family: sans-serif; font-size: 10pt; }\r\n"
                "th, td { border: 1px solid #a0a0a0; padding: 2px 4px; vertical-align: top; }\r\n"
                "th { background: #e0e0e0; font-weight: bold; text-align: center; }\r\n"
                "tr.group td { background: #f0f0f0; font-weight: bold; }\r\n"
                "tr.footer td { background: #f8f8e8; font-style: italic; }\r\n"
                ".r { text-align: right; } .c { text-align: center; }\r\n"
                "</style>\r\n</head>\r\n<body>\r\n<table border=\"1\" cellspacing=\"0\">\r\n");
    if (!columns.empty()) {
        out.literal("<colgroup>");
        for (const Column &column : columns) {
            out.literal("<col style=\"width: ");
            out.decimal(column.widthPixels);
            out.literal("px\">");
        }
        out.literal("</colgroup>\r\n");
    }
    const std::size_t rows = sheet.rowCount();
    Row row;
    // A failed device ends the loop early instead of formatting the remaining rows for nothing.
    for (std::size_t r = 0; r < rows && !out.failed(); ++r) {
        sheet.fillRow(r, row);
        switch (row.kind) {
        case RowKind::Title:
        case RowKind::Data: out.literal("<tr>"); break;
        case RowKind::Group: out.literal("<tr class=\"group\">"); break;
        case RowKind::Footer: out.literal("<tr class=\"footer\">"); break;
        }
        // Both tags of each pair have the same length, 3 and 5 characters, which the fixed sizes
        // passed to write() below rely on.
        const char *open = row.kind == RowKind::Title ? "<th" : "<td";
        const char *close = row.kind == RowKind::Title ? "</th>" : "</td>";
        // A group row with text beyond its first cell takes the other branch and puts out just the
        // cells it has.
        if (row.kind == RowKind::Group && spansRow(row)) {
            out.literal("<td colspan=\"");
            // At least 1, for a sheet without columns.
            out.decimal(static_cast<long long>(std::max<std::size_t>(columns.size(), 1)));
            out.literal("\" style=\"padding-left: ");
            // Level 0 is indented by 4 px, level 2 by 4 + 16 * 2 = 36 px.
            out.decimal(4 + 16LL * row.level);
            out.literal("px\">");
            escaped(out, cellAt(row, 0).text, Markup::HtmlText);
            out.literal("</td>");
        } else {
            // With 5 columns, a data row of 3 cells is filled up with 2 empty ones, and one of 7
            // cells keeps all 7.
            const std::size_t n = cellCount(row, columns.size());
            for (std::size_t c = 0; c < n; ++c) {
                const Cell &cell = cellAt(row, c);
                out.write(open, 3);
                // Title cells get no class, as it would override the centring the style sheet
                // gives to th.
                if (row.kind != RowKind::Title)
                    out.text(alignClass(cell, c < columns.size() ? &columns[c] : nullptr));
                out.put('>');
                escaped(out, cell.text, Markup::HtmlText);
                out.write(close, 5);
            }
        }
        out.literal("</tr>\r\n");
    }
    out.literal("</table>\r\n</body>\r\n</html>\r\n");
}

} // namespace exporting::detail
