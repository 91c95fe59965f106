#pragma once

#include "checkcolumnform.h"
#include "doubledata.h"
#include "faultekviewform.h"
#include "recordviewform.h"
#include "windowhost.h"

#include <QObject>
#include <QString>

class TDM;

namespace failures {

// The frame seen through WindowHost. Frame is the main window's class (any
// class with its registry and command operations); it owns the adapter.
template<typename Frame>
class FrameHost : public QObject, public WindowHost {
public:
    explicit FrameHost(Frame &frame)
        : QObject(&frame)
        , m_frame(frame)
    {
    }

    int childCount() const override { return int(m_frame.childWindows().size()); }
    QWidget *activeChild() const override { return m_frame.activeChild(); }
    QWidget *gridTarget() const override { return m_frame.GridTarget(); }
    void setGridTarget(QWidget *child) override { m_frame.setGridTarget(child); }
    void openChildWindow(const QString &className) override { m_frame.OpenChildWindow(className); }
    QAction *action(const QString &name) const override { return m_frame.action(name); }
    QMenu *sharedPopupMenu() const override { return m_frame.PopupMenu1(); }

private:
    Frame &m_frame;
};

// Registers the failure windows with the frame's window registry and gives
// the frame's commands of the register their behaviour: DoubleData,
// StatusBarAction and CheckColumnAction. The frame calls it once, after the
// data module exists.
template<typename Frame>
void registerFailureWindows(Frame &frame, TDM &dm)
{
    auto *host = new FrameHost<Frame>(frame);
    ui::Dialogs &dialogs = frame.dialogs();
    frame.registerWindow(QStringLiteral("TFaultekViewForm"),
                         [&dm, &dialogs, host](Frame &) { return new TFaultekViewForm(dm, dialogs, *host); });
    frame.registerWindow(QStringLiteral("TRecordViewForm"),
                         [&dm, &dialogs, host](Frame &) { return new TRecordViewForm(dm, dialogs, *host); });
    frame.registerWindow(QStringLiteral("TCheckColumnForm"),
                         [&dialogs, host](Frame &) { return new TCheckColumnForm(*host, dialogs); });
    frame.setCommand(QStringLiteral("DoubleData"), [&dm] { DoubleDataExecute(dm); }, [] { return true; });
    frame.setCommand(QStringLiteral("StatusBarAction"), [] {}, [host] {
        StatusBarActionUpdate(*host);
        return true;
    });
    frame.setCommand(QStringLiteral("CheckColumnAction"), [host, &dialogs] { CheckColumnActionExecute(*host, dialogs); },
                     [host] { return CheckColumnActionUpdate(*host); });
}

} // namespace failures
