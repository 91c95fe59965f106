#pragma once

#include <frame/commandregistry.h>
#include <frame/frame.h>
#include <frame/windowregistry.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>

#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

// A frame for the window parts' tests: the program's real command registry
// and window registry over an MDI area, one window per class, the grid
// target. Unlike the main window it runs no enabling pass on its own:
// enabled() evaluates a rule when a test asks.
class TestFrame : public QMainWindow, public frame::Frame {
public:
    // area: an MDI area of the test's own; by default the frame makes one.
    explicit TestFrame(ui::Dialogs &dialogs, QMdiArea *area = nullptr)
        : m_dialogs(dialogs)
        , m_mdi(area)
    {
        if (!m_mdi) {
            m_mdi = new QMdiArea(this);
            setCentralWidget(m_mdi);
        }
        resize(1200, 900);
        m_commands =
            new frame::CommandRegistry(*this, [this](const Execute &execute) { ui::runGuarded(m_dialogs, execute); });
        m_popup = new QMenu(this);
        m_commands->buildContextMenu(frame::place::SharedPopup, *m_popup);
    }

    // Each new child is given this size; by default the area's own choice.
    void setChildSize(QSize size) { m_childSize = size; }
    QMdiArea *mdi() const { return m_mdi; }
    frame::CommandRegistry &commands() const { return *m_commands; }

    // A command's enabling rule, evaluated now; false for one not registered.
    bool enabled(frame::CommandId id) const { return m_commands->isEnabled(id); }
    // Runs a command's behaviour directly: an exception reaches the test.
    void run(frame::CommandId id) const { m_commands->execute(id); }

    QMdiSubWindow *find(frame::WindowId id) const
    {
        for (QMdiSubWindow *w : m_mdi->subWindowList())
            if (w->widget() && !w->isHidden() && frame::isWindow(w->widget(), id))
                return w;
        return nullptr;
    }
    // Opens (or activates) the window and returns its widget.
    QWidget *open(frame::WindowId id)
    {
        OpenChildWindow(id);
        QMdiSubWindow *w = find(id);
        return w ? w->widget() : nullptr;
    }
    // Puts a widget made by the test into the area as the active child.
    QMdiSubWindow *addChild(QWidget *widget)
    {
        frame::rememberFocus(widget);
        widget->setAttribute(Qt::WA_DeleteOnClose);
        QMdiSubWindow *w = m_mdi->addSubWindow(widget);
        w->setAttribute(Qt::WA_DeleteOnClose);
        if (m_childSize.isValid())
            w->resize(m_childSize);
        w->show();
        m_mdi->setActiveSubWindow(w);
        return w;
    }

    // frame::Frame
    ui::Dialogs &dialogs() const override { return m_dialogs; }
    void registerWindow(frame::WindowId id, WindowFactory factory) override { m_windows.add(id, std::move(factory)); }
    bool hasWindow(frame::WindowId id) const override { return m_windows.contains(id); }
    void registerCommand(frame::CommandId id, Execute execute, Enabled enabled = {}) override
    {
        m_commands->registerCommand(id, std::move(execute), std::move(enabled));
    }
    QAction *action(frame::CommandId id) const override { return m_commands->action(id); }
    void OpenChildWindow(frame::WindowId id) override
    {
        if (QMdiSubWindow *w = find(id)) {
            m_mdi->setActiveSubWindow(w);
            return;
        }
        if (QWidget *widget = m_windows.create(id))
            addChild(widget);
    }
    int childCount() const override
    {
        int n = 0;
        for (QMdiSubWindow *w : m_mdi->subWindowList())
            n += w->isHidden() ? 0 : 1;
        return n;
    }
    QWidget *activeChild() const override
    {
        QMdiSubWindow *w = m_mdi->activeSubWindow();
        return w && !w->isHidden() ? w->widget() : nullptr;
    }
    widgets::DbGrid *focusedRegisterGrid() const override { return frame::focusedRegisterGrid(activeChild()); }
    QWidget *GridTarget() const override { return m_target; }
    void setGridTarget(QWidget *child) override { m_target = child; }
    void openForFocusedGrid(frame::WindowId id) override
    {
        QWidget *child = activeChild();
        if (!child || !focusedRegisterGrid()) {
            m_dialogs.notice(QStringLiteral("Не выбрана таблица"));
            return;
        }
        m_target = child;
        OpenChildWindow(id);
    }
    QMenu *sharedPopupMenu() const override { return m_popup; }

private:
    ui::Dialogs &m_dialogs;
    QMdiArea *m_mdi;
    frame::CommandRegistry *m_commands = nullptr;
    frame::WindowRegistry m_windows;
    QMenu *m_popup;
    QSize m_childSize;
    QPointer<QWidget> m_target;
};
