/*
 * Binds the frame's four output commands to one OutputCommands object. An adapter answers that
 * object's questions by asking the frame again at each call, so the answers follow the active
 * child. The registered handlers keep a bare pointer to the commands object, whose QObject parent
 * is the frame, so they must not be called once the frame has destroyed its children.
 */
#include "outputregistration.h"

#include "outputcommands.h"

#include <frame/frame.h>
#include <platform/widgets/grouping/groupinggrid.h>

#include <QAction>
#include <QPointer>
#include <QWidget>

namespace output {

namespace {

// The frame seen through OutputHost; owned by the commands.
class FrameOutputHost : public OutputHost {
public:
    explicit FrameOutputHost(frame::Frame &frame)
        : m_frame(frame)
    {
    }

    int childCount() const override { return m_frame.childCount(); }
    QWidget *focusedControl() const override
    {
        QWidget *child = m_frame.activeChild();
        return child ? frame::focusedControlOf(child) : nullptr;
    }
    QString activeChildTitle() const override
    {
        QWidget *child = m_frame.activeChild();
        return child ? child->windowTitle() : QString();
    }
    // The Frame type is not taken to be a widget here: the cast looks at the real object and gives
    // nullptr when it is none.
    QWidget *window() const override { return dynamic_cast<QWidget *>(&m_frame); }
    ui::Dialogs &dialogs() const override { return m_frame.dialogs(); }

private:
    frame::Frame &m_frame;
};

} // namespace

void registerOutputCommands(frame::Frame &frame, data::TDM &)
{
    auto host = std::make_unique<FrameOutputHost>(frame);
    auto *commands = new OutputCommands(std::move(host), dynamic_cast<QObject *>(&frame));
    commands->setObjectName(QStringLiteral("OutputCommands"));
    // the analysis window's grouping grid: the preview command switches its row preview
    commands->setRowPreviewFinder([](QWidget *focused) -> std::optional<RowPreviewSwitch> {
        // The QPointer goes into both functions by value and turns null when the grid is
        // destroyed, so a switch kept longer than its grid reads as off and ignores setOn.
        const QPointer<widgets::GroupingGrid> grid = widgets::GroupingGrid::of(focused);
        if (!grid)
            return std::nullopt;
        return RowPreviewSwitch {[grid] { return grid && grid->isRowPreviewShown(); },
                                 [grid](bool on) {
                                     if (grid)
                                         grid->setRowPreviewShown(on);
                                 }};
    });

    QAction *preview = frame.action(frame::cmd::PreviewAction);
    // shown with its proper spelling from the start
    preview->setText(OutputCommands::previewCaption);
    frame.registerCommand(
        frame::cmd::PreviewAction, [commands] { commands->PreviewActionExecute(); },
        [commands, preview] {
            // The caption and hint are refreshed on the way to the enabled answer, so they change
            // whenever the frame asks for it.
            commands->PreviewActionUpdate(*preview);
            return commands->PreviewActionEnabled();
        });
    frame.registerCommand(
        frame::cmd::PrintAction, [commands] { commands->PrintActionExecute(); },
        [commands] { return commands->PrintActionEnabled(); });
    frame.registerCommand(frame::cmd::PrinterSetupAction, [commands] { commands->PrinterSetupActionExecute(); });
    frame.registerCommand(frame::cmd::FileSaveAs1, [commands] { commands->FileSaveAs1Execute(); });
}

} // namespace output
