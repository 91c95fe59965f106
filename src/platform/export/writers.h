#pragma once

// The file writers. Each writes a whole SheetSource to a device; saveSheet()
// writes to a temporary file beside the target and puts it in place only when
// complete, so a failed export leaves an existing file as it was.

#include "sheet.h"

#include <QString>

class QIODevice;

namespace exporting {

enum class Format {
    Text,  // cells separated by a tab, lines by CR LF, no line break after the last line
    Csv,   // every cell in double quotes (inner quotes doubled), ";" between cells, CR LF
    Html,  // an HTML page with one table
    Rtf,   // an RTF document with a table; non-ASCII letters as \uN escapes
    Xls,   // an Excel 97-2003 workbook (BIFF8 in a compound file), further sheets past 65,536 rows
    Xml,   // an XML document of the columns and rows
};

// The file name a save dialog's answer stands for: unchanged when its last
// three letters are the extension, whatever their case (with or without a
// point before them), else with "." and the extension appended.
QString withExtension(const QString& fileName, const QString& extension);

// Each returns false and sets `error` (a Russian message) when the device fails.
bool writeSheet(Format format, const SheetSource& sheet, QIODevice& out, QString* error = nullptr);

// Writes atomically to `path`. Returns false with a Russian message naming the
// file and the cause when it cannot be written; the old file (if any) survives.
bool saveSheet(Format format, const SheetSource& sheet, const QString& path, QString* error = nullptr);

}  // namespace exporting
