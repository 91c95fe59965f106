// The window registry of the frame: one child window per class, the active
// child and its focused control, the grid target, arranging the children.
#include "mainform.h"

#include <frame/imagelist.h>

#include <platform/ui/actionupdater.h>
#include <platform/ui/dialogs.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>

// ---- arranging the children

void TMainForm::tileChildren(Qt::Orientation orientation)
{
    QList<QMdiSubWindow *> children;
    for (QMdiSubWindow *child : childWindows()) {
        if (!child->isMinimized())
            children.append(child);
    }
    if (children.isEmpty())
        return;
    const QRect area = m_mdi->viewport()->rect();
    const int n = int(children.size());
    // Each gets its share of the area, or what its layout needs: then the
    // next one moves along and the area scrolls.
    int pos = 0;
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *child = children[i];
        if (child->isMaximized())
            child->showNormal();
        QRect r;
        if (orientation == Qt::Horizontal) {
            const int h = area.height() / n;
            r = QRect(0, pos, area.width(), i == n - 1 ? std::max(h, area.height() - pos) : h);
        } else {
            const int w = area.width() / n;
            r = QRect(pos, 0, i == n - 1 ? std::max(w, area.width() - pos) : w, area.height());
        }
        r.setSize(r.size().expandedTo(child->minimumSizeHint()));
        child->setGeometry(r);
        pos += orientation == Qt::Horizontal ? r.height() : r.width();
    }
}

void TMainForm::cascadeChildren()
{
    m_mdi->cascadeSubWindows();
    for (QMdiSubWindow *child : childWindows()) {
        if (!child->isMinimized() && !child->isMaximized())
            child->resize(child->size().expandedTo(child->minimumSizeHint()));
    }
}

// Minimised children in a row along the bottom of the client area.
void TMainForm::arrangeIcons()
{
    const QRect area = m_mdi->viewport()->rect();
    int x = 0;
    int y = area.bottom();
    for (QMdiSubWindow *child : childWindows()) {
        if (!child->isMinimized())
            continue;
        const QSize size = child->size();
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= size.height();
        }
        child->move(x, y - size.height() + 1);
        x += size.width();
    }
}

// ---- the window registry

void TMainForm::registerWindow(frame::WindowId id, WindowFactory factory)
{
    m_windows.add(id, std::move(factory));
    m_updater->requestUpdate();
}

QList<QMdiSubWindow *> TMainForm::childWindows() const
{
    QList<QMdiSubWindow *> result;
    for (QMdiSubWindow *child : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
        // A closed child is gone although its deletion is still pending.
        if (!child->isHidden() || child->isMinimized())
            result.append(child);
    }
    return result;
}

QMdiSubWindow *TMainForm::findChildWindow(frame::WindowId id) const
{
    for (QMdiSubWindow *child : childWindows()) {
        if (frame::isWindow(child->widget(), id))
            return child;
    }
    return nullptr;
}

bool TMainForm::FindAndShowChild(frame::WindowId id)
{
    QMdiSubWindow *child = findChildWindow(id);
    if (!child)
        return false;
    if (child->isMinimized())
        child->showNormal();
    else
        child->show();
    child->raise();
    m_mdi->setActiveSubWindow(child);
    childActivated(child);
    return true;
}

void TMainForm::OpenChildWindow(frame::WindowId id)
{
    if (FindAndShowChild(id))
        return;
    QWidget *widget = m_windows.create(id);
    if (!widget)
        return;
    frame::rememberFocus(widget);
    widget->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow *child = m_mdi->addSubWindow(widget);
    child->setAttribute(Qt::WA_DeleteOnClose);
    // A window without a picture of its own shows the table picture.
    child->setWindowIcon(widget->testAttribute(Qt::WA_SetWindowIcon) ? widget->windowIcon()
                                                                     : pictures().icon(frame::ImageList::Table));
    child->installEventFilter(this);
    // The first time (no stored placement) a window opens at the size its
    // content asks for, as far as the client area allows, and never smaller
    // than its layout needs.
    const QSize room = m_mdi->viewport()->size();
    child->resize(child->sizeHint().boundedTo(room).expandedTo(child->minimumSizeHint()));
    // The child that is left lets go of what it borrowed before the next one,
    // which may borrow the same, takes over.
    QPointer<QMdiSubWindow> next(child);
    connect(child, &QMdiSubWindow::aboutToActivate, this, [this, next] {
        if (!next || next == m_currentChild || !m_currentChild)
            return;
        QPointer<QMdiSubWindow> previous = m_currentChild;
        m_currentChild = nullptr;
        if (auto *aware = dynamic_cast<frame::ChildActivation *>(previous->widget()))
            runCommand([aware] { aware->FormDeactivate(); });
    });
    child->show();
    m_mdi->setActiveSubWindow(child);
    childActivated(child);
}

// Only another child taking over counts as leaving a child: the frame losing
// the focus to a box or a dialog does not.
void TMainForm::childActivated(QMdiSubWindow *child)
{
    if (!child || child == m_currentChild)
        return;
    QPointer<QMdiSubWindow> previous = m_currentChild;
    m_currentChild = child;
    if (previous) {
        if (auto *aware = dynamic_cast<frame::ChildActivation *>(previous->widget()))
            runCommand([aware] { aware->FormDeactivate(); });
    }
    if (m_currentChild == child) {
        if (auto *aware = dynamic_cast<frame::ChildActivation *>(child->widget()))
            runCommand([aware] { aware->FormActivate(); });
    }
}

QWidget *TMainForm::activeChild() const
{
    QMdiSubWindow *child = m_mdi->activeSubWindow();
    if (!child || (child->isHidden() && !child->isMinimized()))
        return nullptr;
    return child->widget();
}

QWidget *TMainForm::focusedControl() const
{
    QWidget *child = activeChild();
    if (!child)
        return nullptr;
    return frame::focusedControlOf(child);
}

QWidget *TMainForm::GridTarget() const
{
    QWidget *target = m_gridTarget.data();
    if (!target)
        return nullptr;
    auto *frame = qobject_cast<QMdiSubWindow *>(target->parentWidget());
    // Emptied as soon as its window is closed.
    if (!frame || !childWindows().contains(frame))
        return nullptr;
    return target;
}

void TMainForm::openForFocusedGrid(frame::WindowId id)
{
    QWidget *child = activeChild();
    if (!child || !focusedRegisterGrid()) {
        m_dialogs.notice(QStringLiteral("Не выбрана таблица"));
        return;
    }
    m_gridTarget = child;
    OpenChildWindow(id);
}
