#pragma once

#include <platform/export/writers.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QWidget;

namespace ui {
class Dialogs;
}
namespace widgets {
class DbGrid;
class GridPrinter;
} // namespace widgets

namespace output {

// What the output commands need of the main window. The frame implements it
// (see outputregistration.h); tests may give a small stand-in.
class OutputHost {
public:
    virtual ~OutputHost() = default;
    virtual int childCount() const = 0;
    // The control that has, or last had, the focus in the active child; nullptr with none.
    virtual QWidget *focusedControl() const = 0;
    // The caption of the active child (the title of an exported document).
    virtual QString activeChildTitle() const = 0;
    // The parent of the preview and of the dialogs.
    virtual QWidget *window() const = 0;
    virtual ui::Dialogs &dialogs() const = 0;
};

// The row preview display of the analysis window's grid, which the preview
// command switches instead of previewing.
struct RowPreviewSwitch {
    std::function<bool()> isOn;
    std::function<void(bool)> setOn;
};
// Gives the switch of the grid a focused control belongs to, or nothing.
using RowPreviewFinder = std::function<std::optional<RowPreviewSwitch>(QWidget *focused)>;

// A format of the save dialog's list: its filter and the extension it gives.
struct ExportFormat {
    const char *filter;
    const char *extension;
    exporting::Format format;
};
extern const ExportFormat exportFormats[5];

// The four output commands and what they keep for the run: the print
// component with its settings and the save dialog's last chosen format.
class OutputCommands : public QObject {
    Q_OBJECT

public:
    static const QString noTable; // "Не выбрана таблица"
    static const QString previewCaption, previewHint, closePreviewCaption, closePreviewHint;

    OutputCommands(std::unique_ptr<OutputHost> host, QObject *parent = nullptr);
    ~OutputCommands() override;

    widgets::GridPrinter &gridPrinter() const { return *m_printer; }
    int lastFilter() const { return m_lastFilter; }
    void setRowPreviewFinder(RowPreviewFinder finder) { m_rowPreview = std::move(finder); }
    // An export of at least this many rows shows its progress, with a button that stops it.
    void setProgressFromRows(std::size_t rows) { m_progressFromRows = rows; }
    std::size_t progressFromRows() const { return m_progressFromRows; }

    // The focused register grid of the active child, or nullptr.
    widgets::DbGrid *activeGrid() const;

    void PreviewActionExecute();
    bool PreviewActionEnabled() const;
    void PreviewActionUpdate(QAction &action) const; // caption and hint
    void PrintActionExecute();
    bool PrintActionEnabled() const;
    void PrinterSetupActionExecute();
    void FileSaveAs1Execute();

    // The width in points of a text in the exported document's font.
    static std::function<double(QStringView, bool)> documentTextWidth();

private:
    std::optional<RowPreviewSwitch> rowPreview() const;

    std::unique_ptr<OutputHost> m_owned;
    OutputHost &m_host;
    widgets::GridPrinter *m_printer = nullptr;
    RowPreviewFinder m_rowPreview;
    int m_lastFilter = 0;
    std::size_t m_progressFromRows = 20000;
};

} // namespace output
