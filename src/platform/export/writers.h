#pragma once

// The file writers. Each writes a whole SheetSource to a device; saveSheet()
// writes to a temporary file beside the target and puts it in place only when
// complete, so a failed export leaves an existing file as it was.

#include "sheet.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>

class QIODevice;

namespace exporting {

enum class Format {
    Text, // cells separated by a tab, lines by CR LF, no line break after the last line
    Csv, // every cell in double quotes (inner quotes doubled), ";" between cells, CR LF
    Html, // an HTML page with one table
    Rtf, // an RTF document with a table; non-ASCII letters as \uN escapes, each with its Windows-1251 byte
    Xls, // an Excel 97-2003 workbook (BIFF8 in a compound file), further sheets past 65,536 rows
    Xml, // an XML document of the columns and rows
};

// The file name a save dialog's answer stands for: unchanged when its last
// three letters are the extension, whatever their case (with or without a
// point before them), else with "." and the extension appended.
QString withExtension(const QString &fileName, const QString &extension);

// The RTF document's font, in which its columns are sized.
inline constexpr char documentFontFamily[] = "Arial";
inline constexpr int documentFontPoints = 10;

struct WriteOptions {
    // The width in points of a text in the document's font, bold or not. The
    // RTF sizes its columns by it; without it, by an estimate of the letters.
    std::function<double(QStringView text, bool bold)> textWidth;
    // Told now and then how many of the rows are written, and the whole once
    // everything is; returning false stops the export (saveSheet then leaves
    // no file), also at that last word.
    std::function<bool(std::size_t done, std::size_t total)> progress;
};

// Each returns false and sets `error` (a message in the words of texts.h) when the device fails.
bool writeSheet(Format format, const SheetSource &sheet, QIODevice &out, QString *error = nullptr,
                const WriteOptions &options = {});

// Writes atomically to `path`. Returns false with a message (texts.h) naming the
// file and the cause when it cannot be written; the old file (if any) survives.
// Stopped through the progress, it returns false with `error` empty, and
// neither leaves a new file nor touches an old one.
bool saveSheet(Format format, const SheetSource &sheet, const QString &path, QString *error = nullptr,
               const WriteOptions &options = {});

} // namespace exporting
