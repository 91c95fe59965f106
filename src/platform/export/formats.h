#pragma once

// The writers of each format, behind writeSheet().

#include "bytesink.h"
#include "sheet.h"

#include <QString>

#include <cstddef>
#include <functional>

class QIODevice;

namespace exporting::detail {

// What went wrong when a writer could not finish: the device's errno (0 when
// it gave none), its own message, or a message of ours.
struct Failure {
    int errorNumber = 0;
    QString deviceError;
    QString reason; // set when the cause is not the device
};

// The cells of `row` a writer puts out: every column for the title, data and
// footer rows (more when the row carries more), the given cells for a group row.
inline std::size_t cellCount(const Row &row, std::size_t columns)
{
    if (row.kind == RowKind::Group)
        return row.cells.size();
    return std::max(row.cells.size(), columns);
}

inline const Cell &cellAt(const Row &row, std::size_t i)
{
    static const Cell empty;
    return i < row.cells.size() ? row.cells[i] : empty;
}

// True when only the first cell of a group row has text, so formats that can
// span it across the row do so.
bool spansRow(const Row &row);

constexpr char utf8Bom[] = "\xEF\xBB\xBF";

void writeText(const SheetSource &sheet, ByteSink &out, bool csv);
void writeHtml(const SheetSource &sheet, ByteSink &out);
void writeXml(const SheetSource &sheet, ByteSink &out);
using TextWidth = std::function<double(QStringView text, bool bold)>;
void writeRtf(const SheetSource &sheet, ByteSink &out, const TextWidth &textWidth);
bool writeXls(const SheetSource &sheet, QIODevice &out, Failure &failure);

} // namespace exporting::detail
