#include "writers.h"

#include "formats.h"
#include "texts.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <cerrno>
#include <optional>

namespace exporting {

Cell Cell::fromText(const QString &text)
{
    Cell cell;
    cell.kind = text.isEmpty() ? CellKind::Empty : CellKind::Text;
    cell.text = text;
    return cell;
}

namespace detail {

bool spansRow(const Row &row)
{
    for (std::size_t i = 1; i < row.cells.size(); ++i)
        if (!row.cells[i].text.isEmpty())
            return false;
    return true;
}

} // namespace detail

namespace {

// The cause of a failed file operation, in words a user understands.
QString causeOf(int errorNumber, const QString &deviceError)
{
    switch (errorNumber) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return texts().noSpaceOnDisk;
    case EACCES:
    case EPERM: return texts().noWritePermission;
    case EROFS: return texts().diskReadOnly;
    case ENOENT: return texts().folderMissing;
    case ENOTDIR: return texts().fileInsteadOfFolder;
    case EISDIR: return texts().folderAtPath;
    case ENAMETOOLONG: return texts().fileNameTooLong;
    case EFBIG: return texts().fileTooLarge;
    case EIO: return texts().inputOutputError;
    case EMFILE:
    case ENFILE: return texts().tooManyOpenFiles;
    default: break;
    }
    if (!deviceError.isEmpty())
        return texts().writeErrorWithCause.arg(deviceError);
    return texts().writeError;
}

QString causeOf(const detail::Failure &failure)
{
    return failure.reason.isEmpty() ? causeOf(failure.errorNumber, failure.deviceError) : failure.reason;
}

// Thrown out of a writer when the progress says stop; nothing it wrote is kept.
struct Stopped { };

// The sheet as the writers pull it, telling the progress every few rows.
class ProgressSheet final : public SheetSource {
public:
    ProgressSheet(const SheetSource &sheet, const std::function<bool(std::size_t, std::size_t)> &progress)
        : m_sheet(sheet)
        , m_progress(progress)
        , m_total(sheet.rowCount())
    {
    }
    const std::vector<Column> &columns() const override { return m_sheet.columns(); }
    std::size_t rowCount() const override { return m_total; }
    QString title() const override { return m_sheet.title(); }
    // The last word once everything is written: the whole, or a stop.
    void finish() const
    {
        if (!m_progress(m_total, m_total))
            throw Stopped {};
    }
    void fillRow(std::size_t index, Row &row) const override
    {
        // every row read counts (a title repeated on each sheet, the RTF's
        // sample of rows for its widths), up to the whole
        if ((++m_reads & 1023) == 0 && !m_progress(std::min(m_reads, m_total), m_total))
            throw Stopped {};
        m_sheet.fillRow(index, row);
    }

private:
    const SheetSource &m_sheet;
    const std::function<bool(std::size_t, std::size_t)> &m_progress;
    std::size_t m_total;
    mutable std::size_t m_reads = 0;
};

bool writeTo(Format format, const SheetSource &plain, QIODevice &out, detail::Failure &failure,
             const WriteOptions &options)
{
    std::optional<ProgressSheet> counted;
    if (options.progress)
        counted.emplace(plain, options.progress);
    const SheetSource &sheet = counted ? static_cast<const SheetSource &>(*counted) : plain;
    if (format == Format::Xls) {
        if (!detail::writeXls(sheet, out, failure))
            return false;
        if (counted)
            counted->finish();
        return true;
    }
    ByteSink sink(out);
    switch (format) {
    case Format::Text: detail::writeText(sheet, sink, false); break;
    case Format::Csv: detail::writeText(sheet, sink, true); break;
    case Format::Html: detail::writeHtml(sheet, sink); break;
    case Format::Rtf: detail::writeRtf(sheet, sink, options.textWidth); break;
    case Format::Xml: detail::writeXml(sheet, sink); break;
    case Format::Xls: break;
    }
    if (sink.flush()) {
        if (counted)
            counted->finish();
        return true;
    }
    failure.errorNumber = sink.errorNumber();
    failure.deviceError = sink.deviceError();
    return false;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Why a file cannot be created at `path`, found before trying: a missing
// folder or a folder in its place give clearer words than the system's.
QString obstacleTo(const QFileInfo &target)
{
    if (target.isDir())
        return texts().folderAtPath;
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists())
        return texts().namedFolderMissing.arg(QDir::toNativeSeparators(folder.filePath()));
    if (!folder.isDir())
        return texts().notAFolder.arg(QDir::toNativeSeparators(folder.filePath()));
    return {};
}

} // namespace

bool writeSheet(Format format, const SheetSource &sheet, QIODevice &out, QString *error, const WriteOptions &options)
{
    detail::Failure failure;
    try {
        if (writeTo(format, sheet, out, failure, options))
            return true;
    } catch (const Stopped &) {
        setError(error, QString());
        return false;
    }
    setError(error, texts().cannotWriteData.arg(causeOf(failure)));
    return false;
}

QString withExtension(const QString &fileName, const QString &extension)
{
    if (fileName.right(3).compare(extension, Qt::CaseInsensitive) == 0)
        return fileName;
    return fileName + QLatin1Char('.') + extension;
}

bool saveSheet(Format format, const SheetSource &sheet, const QString &path, QString *error,
               const WriteOptions &options)
{
    const QFileInfo target(path);
    const auto fail = [&](const QString &cause) {
        setError(error, texts().cannotWriteFile.arg(QDir::toNativeSeparators(path), cause));
        return false;
    };
    if (path.isEmpty()) {
        setError(error, texts().noFileName);
        return false;
    }
    if (const QString obstacle = obstacleTo(target); !obstacle.isEmpty())
        return fail(obstacle);

    // QSaveFile writes a temporary file beside the target and renames it over
    // the target on commit; unbuffered, because ByteSink buffers already and a
    // failing write then reports its own errno.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int number = errno;
        // a read-only file is refused before any system call fails
        if (target.exists() && !target.isWritable())
            return fail(texts().fileWriteProtected);
        // without a system error the folder's permissions tell why
        if (number == 0 && !QFileInfo(target.absolutePath()).isWritable())
            return fail(texts().noWritePermissionInFolder.arg(QDir::toNativeSeparators(target.absolutePath())));
        // the folder is there (checked above), so a "no such file" means it
        // takes no new files, as the system's own folders (/proc, /sys) do
        if (number == ENOENT)
            return fail(texts().folderTakesNoFiles.arg(QDir::toNativeSeparators(target.absolutePath())));
        return fail(causeOf(number, file.errorString()));
    }
    detail::Failure failure;
    bool written = false;
    try {
        written = writeTo(format, sheet, file, failure, options);
    } catch (const Stopped &) {
        // the temporary file goes; an old file at the path stays as it was
        file.cancelWriting();
        setError(error, QString());
        return false;
    }
    if (!written) {
        file.cancelWriting();
        return fail(causeOf(failure));
    }
    errno = 0;
    if (!file.commit()) {
        const int number = errno;
        return fail(causeOf(number, file.errorString()));
    }
    return true;
}

} // namespace exporting
