#pragma once

#include <QString>

class QStatusBar;

namespace frame {
class Frame;
}

namespace failures {

// The text of a status bar's first panel.
void setFirstPanelText(QStatusBar *bar, const QString &text);
QString firstPanelText(const QStatusBar *bar);

// The row count rule of the failure windows' status bars: with a register
// grid focused in the active child, every status bar of that child shows the
// grid's record count.
void StatusBarActionUpdate(frame::Frame &frame);

// The column setup command: with a register grid focused in the active child,
// that child becomes the grid target and the setup window opens; otherwise
// "Не выбрана таблица" and nothing opens.
void CheckColumnActionExecute(frame::Frame &frame);
// Enabled exactly when a child is open and its focused control is a register grid.
bool CheckColumnActionUpdate(frame::Frame &frame);

} // namespace failures
