// An XML document of the columns and the rows. Each cell carries the text the
// grid shows; a number, date or yes/no cell also its value in a neutral form.

#include "formats.h"
#include "markup.h"

#include <charconv>

namespace exporting::detail {

namespace {

// The return after the switch catches a value outside the four enumerators, so such a row is still
// written, as data.
const char *kindName(RowKind kind)
{
    switch (kind) {
    case RowKind::Title: return "title";
    case RowKind::Data: return "data";
    case RowKind::Group: return "group";
    case RowKind::Footer: return "footer";
    }
    return "data";
}

const char *alignmentName(Alignment alignment)
{
    switch (alignment) {
    case Alignment::Left: return "left";
    case Alignment::Right: return "right";
    case Alignment::Center: return "center";
    }
    return "left";
}

// Without a format, std::to_chars gives the shortest text that reads back as the same double, with
// a point in every locale: 0.1 stays 0.1. No double needs more than 24 characters in this form, so
// the buffer always suffices and the error code is not read.
void number(ByteSink &out, double value)
{
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.write(digits, std::size_t(result.ptr - digits));
}

// Fills the buffer from the right, which pads with zeros: 7 at width 2 gives 07. The value must
// not be negative, the width must not exceed the 12 characters of the buffer, and digits beyond
// the width are dropped.
void digits(ByteSink &out, int value, int width)
{
    char d[12];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        d[i] = char('0' + value % 10);
    out.write(d, std::size_t(width));
}

// yyyy-MM-dd, and THH:mm:ss with the time
void isoDate(ByteSink &out, const QDateTime &dateTime, bool withTime)
{
    const QDate date = dateTime.date();
    // The fixed four-digit year below can only hold 1 to 9999, so other years take Qt's own ISO
    // text.
    if (date.year() < 1 || date.year() > 9999) {
        out.utf8(withTime ? dateTime.toString(Qt::ISODate) : date.toString(Qt::ISODate));
        return;
    }
    digits(out, date.year(), 4);
    out.put('-');
    digits(out, date.month(), 2);
    out.put('-');
    digits(out, date.day(), 2);
    if (withTime) {
        const QTime time = dateTime.time();
        out.put('T');
        digits(out, time.hour(), 2);
        out.put(':');
        digits(out, time.minute(), 2);
        out.put(':');
        digits(out, time.second(), 2);
    }
}

// type="…" value="…" of a typed cell; nothing for text.
void typedValue(ByteSink &out, const Cell &cell)
{
    switch (cell.kind) {
    case CellKind::Empty:
    case CellKind::Text: return;
    case CellKind::Number:
        out.literal(" type=\"number\" value=\"");
        number(out, cell.number);
        break;
    case CellKind::Boolean:
        out.literal(" type=\"boolean\" value=\"");
        out.text(cell.number != 0 ? "true" : "false");
        break;
    case CellKind::Date:
        // Leaving before the first literal keeps a half-written attribute out of the tag; the cell
        // then carries its text alone.
        if (!cell.dateTime.isValid())
            return;
        out.literal(" type=\"date\" value=\"");
        isoDate(out, cell.dateTime, false);
        break;
    case CellKind::DateTime:
        if (!cell.dateTime.isValid())
            return;
        out.literal(" type=\"datetime\" value=\"");
        isoDate(out, cell.dateTime, true);
        break;
    }
    // Closes the value attribute that each case reaching this point has left open.
    out.put('"');
}

} // namespace

void writeXml(const SheetSource &sheet, ByteSink &out)
{
    const auto &columns = sheet.columns();
    out.literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sheet");
    if (!sheet.title().isEmpty()) {
        out.literal(" title=\"");
        escaped(out, sheet.title(), Markup::Attribute);
        out.put('"');
    }
    out.literal(">\r\n <columns>\r\n");
    for (const Column &column : columns) {
        out.literal("  <column title=\"");
        escaped(out, column.title, Markup::Attribute);
        out.literal("\" width=\"");
        out.decimal(column.widthPixels);
        out.literal("\" alignment=\"");
        out.text(alignmentName(column.alignment));
        out.literal("\"/>\r\n");
    }
    out.literal(" </columns>\r\n <rows>\r\n");
    const std::size_t rows = sheet.rowCount();
    Row row;
    // A failed sink ends the loop before the next row is fetched; the closing tags are still sent
    // to it afterwards.
    for (std::size_t r = 0; r < rows && !out.failed(); ++r) {
        sheet.fillRow(r, row);
        out.literal("  <row kind=\"");
        out.text(kindName(row.kind));
        out.put('"');
        if (row.level > 0) {
            out.literal(" level=\"");
            out.decimal(row.level);
            out.put('"');
        }
        out.put('>');
        const std::size_t n = cellCount(row, columns.size());
        for (std::size_t c = 0; c < n; ++c) {
            const Cell &cell = cellAt(row, c);
            out.literal("<cell");
            typedValue(out, cell);
            // A cell without text still gets its element, so the cells after it keep their
            // position in the row; its typed attributes, if there are some, are already in the
            // tag.
            if (cell.text.isEmpty()) {
                out.literal("/>");
            } else {
                out.put('>');
                escaped(out, cell.text, Markup::XmlText);
                out.literal("</cell>");
            }
        }
        out.literal("</row>\r\n");
    }
    out.literal(" </rows>\r\n</sheet>\r\n");
}

} // namespace exporting::detail
