/*
 * Carries out the preview, print, page setup and save commands for whichever grid has the focus.
 * Each command asks the host for the focused control at the moment it runs, so no grid pointer is
 * stored by this class itself. Preview has a second target: without a grid it flips a row preview,
 * if the focused control offers one. Saving takes a snapshot object over the grid, picks the
 * format from a shared table and passes the writer a text measurer and, for long sheets, a
 * progress callback.
 */
#include "outputcommands.h"

#include <platform/db/value.h>
#include <platform/ui/busynotice.h>
#include <platform/ui/dialogs.h>
#include <platform/ui/waitcursor.h>
#include <platform/widgets/editors/databound.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/printing/gridprinter.h>
#include <platform/widgets/grids/gridsheet.h>

#include <QAction>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QProgressDialog>

#include <climits>
#include <memory>

namespace output {

// The order matters: the save dialog's filters are added in this order, and the chosen index is
// used to read this table again. Index 2 is thus HTML in both places.
const ExportFormat exportFormats[5] = {
    {"Text files (*.txt)", "txt", exporting::Format::Text},
    {"Comma separated values (*.csv)", "csv", exporting::Format::Csv},
    {"HTML file (*.htm)", "htm", exporting::Format::Html},
    {"Rich Text Format (*.rtf)", "rtf", exporting::Format::Rtf},
    {"Microsoft Excel Workbook (*.xls)", "xls", exporting::Format::Xls},
};

const QString OutputCommands::noTable = QStringLiteral("Не выбрана таблица");
const QString OutputCommands::previewCaption = QStringLiteral("Предварительный просмотр");
const QString OutputCommands::previewHint = QStringLiteral("Просмотреть отчет");
const QString OutputCommands::closePreviewCaption = QStringLiteral("Закрыть предварительный просмотр");
const QString OutputCommands::closePreviewHint = QStringLiteral("Закрыть отчет");

// The host must not be null, as it is dereferenced at once. m_host refers to the object m_owned
// holds, so m_owned has to be initialised first, which depends on the order of declaration in the
// class.
OutputCommands::OutputCommands(std::unique_ptr<OutputHost> host, QObject *parent)
    : QObject(parent)
    , m_owned(std::move(host))
    , m_host(*m_owned)
    , m_printer(new widgets::GridPrinter(this))
{
    m_printer->setObjectName(QStringLiteral("PrintDBGridEh1"));
}

OutputCommands::~OutputCommands() = default;

widgets::DbGrid *OutputCommands::activeGrid() const
{
    if (m_host.childCount() == 0)
        return nullptr;
    QWidget *focused = m_host.focusedControl();
    // The focus may be in a control inside a grid, so gridOf finds the grid for it and the cast
    // drops one that isn't a DbGrid.
    return focused ? qobject_cast<widgets::DbGrid *>(widgets::gridOf(focused)) : nullptr;
}

std::optional<RowPreviewSwitch> OutputCommands::rowPreview() const
{
    // The callback is optional and is called only with a focused control, so it needn't expect
    // null.
    if (!m_rowPreview || m_host.childCount() == 0 || !m_host.focusedControl())
        return std::nullopt;
    return m_rowPreview(m_host.focusedControl());
}

void OutputCommands::PreviewActionExecute()
{
    ui::WaitCursor wait;
    // A grid takes precedence over a row preview. PreviewActionUpdate uses the same order, so the
    // caption matches what this command will do.
    if (widgets::DbGrid *grid = activeGrid()) {
        m_printer->setGrid(grid);
        const std::string today = db::formatDate(db::todayDayNumber(), db::formatSettings().shortDateFormat);
        // Set before the preview opens, so that the mark can be replaced by today's date in the
        // short format.
        m_printer->setSubstitution(QStringLiteral("%[Today]"), QString::fromStdString(today));
        m_printer->preview(m_host.window());
        return;
    }
    if (std::optional<RowPreviewSwitch> toggle = rowPreview()) {
        toggle->setOn(!toggle->isOn());
        return;
    }
    m_host.dialogs().notice(noTable);
}

bool OutputCommands::PreviewActionEnabled() const
{
    if (m_host.childCount() == 0)
        return false;
    return activeGrid() || rowPreview();
}

void OutputCommands::PreviewActionUpdate(QAction &action) const
{
    if (m_host.childCount() == 0)
        return; // caption and hint stay as they were
    // With a grid active the row preview isn't asked at all, and the caption is the ordinary one
    // even if a row preview is open.
    const std::optional<RowPreviewSwitch> toggle = activeGrid() ? std::nullopt : rowPreview();
    const bool closing = toggle && toggle->isOn();
    const QString &caption = closing ? closePreviewCaption : previewCaption;
    const QString &hint = closing ? closePreviewHint : previewHint;
    if (action.text() != caption)
        action.setText(caption);
    // The tool tip follows the status tip and isn't compared on its own, so both should be changed
    // only here.
    if (action.statusTip() != hint) {
        action.setStatusTip(hint);
        action.setToolTip(hint);
    }
}

void OutputCommands::PrintActionExecute()
{
    if (widgets::DbGrid *grid = activeGrid()) {
        m_printer->setGrid(grid);
        // Printing starts from the preview window; nothing is sent to the printer by this call.
        m_printer->preview(m_host.window());
    }
}

bool OutputCommands::PrintActionEnabled() const
{
    return activeGrid() != nullptr;
}

void OutputCommands::PrinterSetupActionExecute()
{
    m_printer->pageSetup(m_host.window());
}

void OutputCommands::FileSaveAs1Execute()
{
    ui::SaveFileQuestion question;
    question.title = QStringLiteral("Сохранить данные как");
    question.fileName = QStringLiteral("file1");
    for (const ExportFormat &f : exportFormats)
        question.filters << QString::fromLatin1(f.filter);
    question.filterIndex = m_lastFilter;
    question.confirmOverwrite = false;

    // The grid is checked before the dialog opens, so the user isn't asked for a file name when
    // there is nothing to save.
    widgets::DbGrid *grid = activeGrid();
    if (!grid) {
        m_host.dialogs().notice(noTable);
        return;
    }
    const std::optional<ui::SaveFileAnswer> answer = m_host.dialogs().saveFile(question);
    if (!answer || answer->fileName.isEmpty())
        return;
    // The choice is remembered for the next save. An index outside 0 to 4 is ignored and the last
    // format is used again.
    if (answer->filterIndex >= 0 && answer->filterIndex < int(std::size(exportFormats)))
        m_lastFilter = answer->filterIndex;
    const ExportFormat &format = exportFormats[m_lastFilter];
    const QString path = exporting::withExtension(answer->fileName, QString::fromLatin1(format.extension));

    QString error;
    bool saved = false;
    {
        // The cursor and the progress window live in this block, so both are gone before an error
        // message is shown.
        ui::WaitCursor wait;
        const widgets::GridSheet sheet(*grid, m_host.activeChildTitle());
        exporting::WriteOptions options;
        options.textWidth = documentTextWidth();
        // a long export shows how far it is and can be stopped; a stopped one leaves no file
        std::unique_ptr<QProgressDialog> progress;
        // Shorter sheets are written without a window. The row count is capped at INT_MAX because
        // the dialog counts in int.
        if (sheet.rowCount() >= m_progressFromRows) {
            progress = std::make_unique<QProgressDialog>(
                QStringLiteral("Сохранение данных в файл «%1»...").arg(QDir::toNativeSeparators(path)),
                QStringLiteral("Отмена"), 0, int(std::min<std::size_t>(sheet.rowCount(), INT_MAX)), m_host.window());
            progress->setObjectName(QStringLiteral("ExportProgress"));
            progress->setWindowTitle(QStringLiteral("Сохранить данные как"));
            // Qt handles events inside setValue only for a modal dialog, so Отмена depends on
            // this. It also keeps the user out of the grid while it is being written.
            progress->setWindowModality(Qt::ApplicationModal);
            // Zero turns off Qt's usual delay before the dialog appears.
            progress->setMinimumDuration(0);
            // With closing and resetting left on, reaching the last row would hide the window
            // while saveSheet is still running.
            progress->setAutoClose(false);
            progress->setAutoReset(false);
            progress->setValue(0);
            ui::showPaintedNow(*progress); // seen before the work keeps the event loop waiting
            QProgressDialog *shown = progress.get();
            options.progress = [shown](std::size_t done, std::size_t) {
                if (shown->wasCanceled())
                    return false; // the bar stays where Отмена found it
                shown->setValue(int(std::min<std::size_t>(done, INT_MAX))); // lets the Cancel button be pressed
                return !shown->wasCanceled();
            };
        }
        saved = exporting::saveSheet(format.format, sheet, path, &error, options);
    }
    // A failure without a text passes in silence; only one that has a message is reported.
    if (!saved && !error.isEmpty())
        m_host.dialogs().error(error);
}

// Returns a function giving a text's width in points, plain or bold. A text 250 pixels wide at
// this scale, in a 10 point font, comes to 250 * 10 / 100 = 25 points.
std::function<double(QStringView, bool)> OutputCommands::documentTextWidth()
{
    // measured at 100 pixels an em and scaled to the document's size in points
    QFont plain(QString::fromLatin1(exporting::documentFontFamily));
    plain.setPixelSize(100);
    QFont bold = plain;
    bold.setBold(true);
    // The returned function outlives this call, so it holds the metrics itself, and its copies
    // share one pair.
    auto metrics = std::make_shared<std::pair<QFontMetricsF, QFontMetricsF>>(QFontMetricsF(plain), QFontMetricsF(bold));
    return [metrics](QStringView text, bool isBold) {
        const QFontMetricsF &m = isBold ? metrics->second : metrics->first;
        return m.horizontalAdvance(text.toString()) * exporting::documentFontPoints / 100.0;
    };
}

} // namespace output
