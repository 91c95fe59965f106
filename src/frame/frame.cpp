/*
 * Reports registry errors, recognises failure windows by their mixin class, closes a child form
 * together with its frame, and remembers which control of a child window had the focus.
 * rememberFocus hangs a FocusMemory on the child, which then follows the application's focus
 * changes. focusedControlOf reads it later, and focusedRegisterGrid builds on that answer.
 */
#include "frame.h"

#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/panes.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

namespace frame {

namespace {

bool g_throw = false;

// Keeps the last control of its window that had the focus.
class FocusMemory : public QObject {
public:
    static constexpr const char *kName = "FocusMemory";

    explicit FocusMemory(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QString::fromLatin1(kName));
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { remember(now); });
    }
    void remember(QWidget *w)
    {
        // A null w means the application lost the focus; m_last then keeps its value.
        if (w && m_window->isAncestorOf(w))
            m_last = w;
    }
    static FocusMemory *of(QWidget *window)
    {
        // Without Q_OBJECT the class cannot be searched for by type, so the name finds it and the
        // cast confirms it.
        return dynamic_cast<FocusMemory *>(
            window->findChild<QObject *>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly));
    }
    QWidget *last() const { return m_last && m_window->isAncestorOf(m_last) ? m_last.data() : nullptr; }

private:
    QWidget *m_window;
    QPointer<QWidget> m_last;
};

} // namespace

void registryFailure(const QString &what)
{
#ifndef NDEBUG
    // With the flag set, or in a build with NDEBUG, control reaches the throw below.
    if (!g_throw)
        qFatal("frame registry: %s", qPrintable(what));
#endif
    throw RegistryError(what.toStdString());
}

void setRegistryFailuresThrow(bool doThrow)
{
    g_throw = doThrow;
}

bool isFailureWindow(const QWidget *child)
{
    return dynamic_cast<const FailureWindow *>(child) != nullptr;
}

bool isFailureListWindow(const QWidget *child)
{
    return dynamic_cast<const FailureListWindow *>(child) != nullptr;
}

void closeChildWindow(QWidget *form)
{
    if (!form)
        return;
    // Closing the form alone would leave its frame behind, empty.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(form->parentWidget()); frame && frame->widget() == form)
        frame->close();
    else
        form->close();
}

void rememberFocus(QWidget *child)
{
    if (!child || FocusMemory::of(child))
        return;
    // The signal reports only later changes, so the present focus is handed over here.
    QWidget *now = focusedControlOf(child);
    auto *memory = new FocusMemory(child);
    memory->remember(now);
}

QWidget *focusedControlOf(QWidget *child)
{
    if (!child)
        return nullptr;
    // Live focus wins, then the remembered control, then Qt's own focus widget of the child.
    QWidget *focus = QApplication::focusWidget();
    if (focus && child->isAncestorOf(focus))
        return focus;
    if (FocusMemory *memory = FocusMemory::of(child))
        if (QWidget *last = memory->last())
            return last;
    focus = child->focusWidget();
    return focus && child->isAncestorOf(focus) ? focus : nullptr;
}

widgets::DbGrid *focusedRegisterGrid(QWidget *child)
{
    return widgets::registerGridOf(focusedControlOf(child));
}

} // namespace frame
