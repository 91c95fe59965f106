#pragma once

#include <frame/frame.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>

#include <QAction>
#include <QHash>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

// A frame for the window parts' tests: the registry and the commands of the
// main window over an MDI area, one window per class, the grid target. It
// checks ids as the main window does.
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
        m_popup = new QMenu(this);
        for (frame::CommandId id : frame::commandIds()) {
            auto *a = new QAction(id.toString(), this);
            a->setObjectName(id.toString());
            const QString name = id.toString();
            connect(a, &QAction::triggered, this, [this, name] {
                if (const Execute execute = m_execute.value(name))
                    ui::runGuarded(m_dialogs, execute);
            });
            m_actions.insert(name, a);
        }
    }

    // Each new child is given this size; by default the area's own choice.
    void setChildSize(QSize size) { m_childSize = size; }
    QMdiArea *mdi() const { return m_mdi; }

    // A command's enabling rule, evaluated now; false for one not registered.
    bool enabled(frame::CommandId id) const
    {
        if (!m_execute.contains(id.toString()))
            return false;
        const Enabled rule = m_enabled.value(id.toString());
        return rule ? rule() : true;
    }
    // Runs a command's behaviour directly: an exception reaches the test.
    void run(frame::CommandId id) const { m_execute.value(id.toString())(); }

    QMdiSubWindow *find(frame::WindowId id) const
    {
        for (QMdiSubWindow *w : m_mdi->subWindowList())
            if (w->widget() && !w->isHidden() && QString::fromLatin1(w->widget()->metaObject()->className()) == id.toString())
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
    void registerWindow(frame::WindowId id, WindowFactory factory) override
    {
        if (m_factories.contains(id.toString()))
            frame::registryFailure(QStringLiteral("window %1 registered twice").arg(id.toString()));
        m_factories.insert(id.toString(), std::move(factory));
    }
    bool hasWindow(frame::WindowId id) const override { return m_factories.contains(id.toString()); }
    void registerCommand(frame::CommandId id, Execute execute, Enabled enabled = {}) override
    {
        const QString name = id.toString();
        if (!m_actions.contains(name))
            frame::registryFailure(QStringLiteral("no command %1").arg(name));
        if (m_execute.contains(name))
            frame::registryFailure(QStringLiteral("command %1 registered twice").arg(name));
        m_execute.insert(name, std::move(execute));
        if (enabled)
            m_enabled.insert(name, std::move(enabled));
    }
    QAction *action(frame::CommandId id) const override
    {
        QAction *a = m_actions.value(id.toString());
        if (!a)
            frame::registryFailure(QStringLiteral("no command %1").arg(id.toString()));
        return a;
    }
    void OpenChildWindow(frame::WindowId id) override
    {
        if (QMdiSubWindow *w = find(id)) {
            m_mdi->setActiveSubWindow(w);
            return;
        }
        const WindowFactory factory = m_factories.value(id.toString());
        if (!factory)
            frame::registryFailure(QStringLiteral("window %1 is not registered").arg(id.toString()));
        addChild(factory());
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
    QMenu *m_popup;
    QSize m_childSize;
    QHash<QString, QAction *> m_actions;
    QHash<QString, WindowFactory> m_factories;
    QHash<QString, Execute> m_execute;
    QHash<QString, Enabled> m_enabled;
    QPointer<QWidget> m_target;
};
