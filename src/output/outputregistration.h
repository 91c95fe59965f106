#pragma once

#include "outputcommands.h"

#include <platform/ui/actionupdater.h>

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QWidget>

class TDM;

namespace output {

// The frame seen through OutputHost. Frame is the main window's class; it
// owns the adapter.
template<typename Frame>
class FrameOutputHost : public QObject, public OutputHost {
public:
    explicit FrameOutputHost(Frame &frame)
        : QObject(&frame)
        , m_frame(frame)
    {
    }

    int childCount() const override { return int(m_frame.childWindows().size()); }
    QWidget *focusedControl() const override { return m_frame.focusedControl(); }
    QString activeChildTitle() const override
    {
        QWidget *child = m_frame.activeChild();
        return child ? child->windowTitle() : QString();
    }
    QWidget *window() const override { return &m_frame; }
    ui::Dialogs &dialogs() const override { return m_frame.dialogs(); }

private:
    Frame &m_frame;
};

// An item of a context menu that stands for a command under a name of its
// own: it shows the command's caption, hint and enabling and runs it.
inline void replaceWithItem(QMenu *menu, QAction *command, const QString &itemName)
{
    if (!menu || !command || !menu->actions().contains(command))
        return;
    auto *item = new QAction(command->icon(), command->text(), menu);
    item->setObjectName(itemName);
    auto follow = [item, command] {
        item->setText(command->text());
        item->setStatusTip(command->statusTip());
        item->setToolTip(command->toolTip());
        item->setEnabled(command->isEnabled());
    };
    follow();
    QObject::connect(command, &QAction::changed, item, follow);
    QObject::connect(item, &QAction::triggered, command, &QAction::trigger);
    menu->insertAction(command, item);
    menu->removeAction(command);
}

// Gives the frame's output commands their behaviour: PreviewAction,
// PrintAction, PrinterSetupAction and FileSaveAs1, and names the two entries
// of the shared context menu (ppmPreview, ppmSaveSelection). The frame calls
// it once, after the data module exists. Returns the commands (owned by the frame).
template<typename Frame>
OutputCommands *registerOutputCommands(Frame &frame, TDM &)
{
    auto *host = new FrameOutputHost<Frame>(frame);
    auto *commands = new OutputCommands(*host, &frame);
    commands->setObjectName(QStringLiteral("OutputCommands"));

    QAction *preview = frame.action(QStringLiteral("PreviewAction"));
    // shown with its proper spelling from the start
    preview->setText(OutputCommands::previewCaption);
    frame.setCommand(QStringLiteral("PreviewAction"), [commands] { commands->PreviewActionExecute(); },
                     [commands] { return commands->PreviewActionEnabled(); });
    frame.actionUpdater().addHandler(preview, [commands](QAction *a) { commands->PreviewActionUpdate(*a); });
    frame.setCommand(QStringLiteral("PrintAction"), [commands] { commands->PrintActionExecute(); },
                     [commands] { return commands->PrintActionEnabled(); });
    frame.setCommand(QStringLiteral("PrinterSetupAction"), [commands] { commands->PrinterSetupActionExecute(); },
                     [] { return true; });
    frame.setCommand(QStringLiteral("FileSaveAs1"), [commands] { commands->FileSaveAs1Execute(); },
                     [] { return true; });

    replaceWithItem(frame.PopupMenu1(), preview, QStringLiteral("ppmPreview"));
    replaceWithItem(frame.PopupMenu1(), frame.action(QStringLiteral("FileSaveAs1")), QStringLiteral("ppmSaveSelection"));
    return commands;
}

} // namespace output
