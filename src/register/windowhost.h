#pragma once

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QStatusBar;
class QWidget;

namespace ui {
class Dialogs;
}
namespace widgets {
class DbGrid;
}

namespace failures {

// What the failure windows need of the main window. The frame implements it
// (see registration.h); tests give a small stand-in.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    virtual int childCount() const = 0;
    // The widget of the active child window; nullptr with none.
    virtual QWidget *activeChild() const = 0;
    // The child whose focused grid the column setup works on.
    virtual QWidget *gridTarget() const = 0;
    virtual void setGridTarget(QWidget *child) = 0;
    virtual void openChildWindow(const QString &className) = 0;
    // A command of the frame ("DoubleData"); nullptr when the frame has none.
    virtual QAction *action(const QString &name) const = 0;
    // The context menu the failure list's grids share; nullptr for none.
    virtual QMenu *sharedPopupMenu() const = 0;
};

// The register grid a control is or belongs to (an in-place editor, the
// frozen part, the viewport), or nullptr.
widgets::DbGrid *registerGridOf(QWidget *control);

// The focused control of a child window: the widget that has, or last had,
// the focus inside it. A window that is left loses its focus child, so the
// windows whose focused control matters keep it with rememberFocus().
QWidget *focusedControlOf(QWidget *child);
void rememberFocus(QWidget *window);

// The focused register grid of a child window, or nullptr.
widgets::DbGrid *focusedRegisterGrid(QWidget *child);

// The text of a status bar's first panel.
void setFirstPanelText(QStatusBar *bar, const QString &text);
QString firstPanelText(const QStatusBar *bar);

// The row count rule of the failure windows' status bars: with a register
// grid focused in the active child, every status bar of that child shows the
// grid's record count.
void StatusBarActionUpdate(WindowHost &host);

// The column setup command: with a register grid focused in the active child,
// that child becomes the grid target and the setup window opens; otherwise
// "Не выбрана таблица" and nothing opens.
void CheckColumnActionExecute(WindowHost &host, ui::Dialogs &dialogs);
// Enabled exactly when a child is open and its focused control is a register grid.
bool CheckColumnActionUpdate(WindowHost &host);

} // namespace failures
