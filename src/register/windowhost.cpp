#include "windowhost.h"

#include "platform/db/dataset.h"
#include "platform/widgets/dbgrid.h"

#include <QLabel>
#include <QStatusBar>
#include <QWidget>

namespace failures {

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
    QWidget *focus = child->focusWidget();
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

} // namespace failures
