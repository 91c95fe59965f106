/*
 * Implements the two commands that act on the register grid focused in the active child window:
 * showing its row count and opening the column setup. Both depend on the frame's search for that
 * grid, and without one the count update leaves the bars as they were.
 */
#include "windowhost.h"

#include "frame/frame.h"
#include "platform/db/dataset.h"
#include <platform/widgets/grids/dbgrid.h>

#include <QLabel>
#include <QStatusBar>
#include <QWidget>

namespace failures {

// The first panel is the bar's first label; a bar without one shows the text
// as its message.
void setFirstPanelText(QStatusBar *bar, const QString &text)
{
    // Only direct children are searched, so a label nested deeper inside another widget of the bar
    // is not taken for the panel.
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

void StatusBarActionUpdate(frame::Frame &frame)
{
    if (frame.childCount() < 1)
        return;
    QWidget *child = frame.activeChild();
    widgets::DbGrid *grid = frame::focusedRegisterGrid(child);
    if (!grid)
        return;
    db::DataSet *ds = grid->dataSet();
    // A grid without a dataset, or with a closed one, shows 0 instead of keeping an earlier count.
    const int count = ds && ds->active() ? ds->recordCount() : 0;
    const QString text = QStringLiteral("Число строк в таблице - ") + QString::number(count);
    for (QStatusBar *bar : child->findChildren<QStatusBar *>())
        setFirstPanelText(bar, text);
}

bool CheckColumnActionUpdate(frame::Frame &frame)
{
    return frame.childCount() > 0 && frame::focusedRegisterGrid(frame.activeChild());
}

void CheckColumnActionExecute(frame::Frame &frame)
{
    frame.openForFocusedGrid(frame::win::TCheckColumnForm);
}

} // namespace failures
