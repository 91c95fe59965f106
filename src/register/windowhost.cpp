#include "windowhost.h"

#include "platform/db/dataset.h"
#include "platform/ui/dialogs.h"
#include "platform/widgets/dbgrid.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QWidget>

namespace failures {

namespace {

// Keeps the last control of its window that had the focus.
class FocusMemory : public QObject {
public:
    explicit FocusMemory(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QString::fromLatin1(kName));
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (now && m_window->isAncestorOf(now))
                m_last = now;
        });
    }
    static constexpr const char *kName = "FocusMemory";
    void remember(QWidget *w)
    {
        if (w && m_window->isAncestorOf(w))
            m_last = w;
    }
    static FocusMemory *of(QWidget *window)
    {
        return dynamic_cast<FocusMemory *>(
            window->findChild<QObject *>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly));
    }
    QWidget *last() const { return m_last && m_window->isAncestorOf(m_last) ? m_last.data() : nullptr; }

private:
    QWidget *m_window;
    QPointer<QWidget> m_last;
};

} // namespace

void rememberFocus(QWidget *window)
{
    if (FocusMemory::of(window))
        return;
    QWidget *now = focusedControlOf(window);
    auto *memory = new FocusMemory(window);
    memory->remember(now);
}

widgets::DbGrid *registerGridOf(QWidget *control)
{
    for (QWidget *w = control; w; w = w->parentWidget()) {
        if (auto *grid = qobject_cast<widgets::DbGrid *>(w))
            return grid;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

QWidget *focusedControlOf(QWidget *child)
{
    if (!child)
        return nullptr;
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
    return registerGridOf(focusedControlOf(child));
}

// The first panel is the bar's first label; a bar without one shows the text
// as its message.
void setFirstPanelText(QStatusBar *bar, const QString &text)
{
    if (auto *panel = bar->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        panel->setText(text);
    else
        bar->showMessage(text);
}

QString firstPanelText(const QStatusBar *bar)
{
    if (auto *panel = bar->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        return panel->text();
    return bar->currentMessage();
}

void StatusBarActionUpdate(WindowHost &host)
{
    if (host.childCount() < 1)
        return;
    QWidget *child = host.activeChild();
    widgets::DbGrid *grid = focusedRegisterGrid(child);
    if (!grid)
        return;
    db::DataSet *ds = grid->dataSet();
    const int count = ds && ds->active() ? ds->recordCount() : 0;
    const QString text = QStringLiteral("Число строк в таблице - ") + QString::number(count);
    for (QStatusBar *bar : child->findChildren<QStatusBar *>())
        setFirstPanelText(bar, text);
}

bool CheckColumnActionUpdate(WindowHost &host)
{
    return host.childCount() > 0 && focusedRegisterGrid(host.activeChild());
}

void CheckColumnActionExecute(WindowHost &host, ui::Dialogs &dialogs)
{
    QWidget *child = host.activeChild();
    if (!focusedRegisterGrid(child)) {
        dialogs.notice(QStringLiteral("Не выбрана таблица"));
        return;
    }
    // the setup reads the target's focused grid while another window is active
    rememberFocus(child);
    host.setGridTarget(child);
    host.openChildWindow(QStringLiteral("TCheckColumnForm"));
}

} // namespace failures
