#pragma once

#include "commands.h"

#include <functional>
#include <stdexcept>

class QAction;
class QMenu;
class QWidget;

namespace ui {
class Dialogs;
}
namespace widgets {
class DbGrid;
}

namespace frame {

// The main window as the parts of the program that bring windows and
// commands see it. The application implements it; every part registers its
// windows and gives its commands their behaviour through it, once, after the
// data module exists.
//
// Ids are checked: registering a window or a command twice, giving behaviour
// to a name that is no command, or opening a window nobody registered fails
// loudly (see registryFailure).
class Frame {
public:
    using WindowFactory = std::function<QWidget *()>;
    using Execute = std::function<void()>;
    using Enabled = std::function<bool()>;

    virtual ~Frame() = default;

    virtual ui::Dialogs &dialogs() const = 0;

    // ---- registration
    // The command that opens a registered window stays disabled until then.
    virtual void registerWindow(WindowId id, WindowFactory factory) = 0;
    virtual bool hasWindow(WindowId id) const = 0;
    // What a command does and, when given, its enabling rule (run when the
    // event loop goes idle). A command nobody registers stays disabled.
    virtual void registerCommand(CommandId id, Execute execute, Enabled enabled = {}) = 0;

    // ---- use
    virtual QAction *action(CommandId id) const = 0;
    // Opens the window of the class, or shows and activates it when open.
    virtual void OpenChildWindow(WindowId id) = 0;
    virtual int childCount() const = 0;
    // The widget of the active child window; nullptr with none.
    virtual QWidget *activeChild() const = 0;
    // The register grid focused in the active child, or nullptr.
    virtual widgets::DbGrid *focusedRegisterGrid() const = 0;
    // The child whose focused grid the search and the column setup work on.
    virtual QWidget *GridTarget() const = 0;
    virtual void setGridTarget(QWidget *child) = 0;
    // With a register grid focused in the active child, that child becomes
    // the grid target and the window opens; otherwise "Не выбрана таблица".
    virtual void openForFocusedGrid(WindowId id) = 0;
    // The context menu the failure list's grids share.
    virtual QMenu *sharedPopupMenu() const = 0;
};

// A wrong id in the registry: a programming error, never a user's. Debug
// builds stop at an assertion; release builds and tests (see
// setRegistryFailuresThrow) throw it.
class RegistryError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
[[noreturn]] void registryFailure(const QString &what);
// Tests turn the debug assertion into the exception they can expect.
void setRegistryFailuresThrow(bool doThrow);

// A child window that wants to know when it becomes the active child window
// and when another child takes its place. The frame tells it; a box shown
// over the frame (a question, a dialog) does not count as leaving it.
class ChildActivation {
public:
    virtual ~ChildActivation() = default;
    virtual void FormActivate() { }
    virtual void FormDeactivate() { }
};

// The windows over the failure register: the failure list and the record
// form. The filter, search and output commands work only over them.
class FailureWindow {
public:
    virtual ~FailureWindow() = default;
};
// The failure list window itself.
class FailureListWindow : public FailureWindow { };

bool isFailureWindow(const QWidget *child);
bool isFailureListWindow(const QWidget *child);

// Closes the child window a form sits in, as the title bar's close does: the
// frame asks the form, and both go when it agrees. A form without a frame
// closes itself.
void closeChildWindow(QWidget *form);

// ---- focus memory, kept for every child the frame opens
// A window that is left loses its focus child; the frame remembers the last
// control of each child that had the focus.
void rememberFocus(QWidget *child);
// The control that has, or last had, the focus inside a child window.
QWidget *focusedControlOf(QWidget *child);
// The register grid focused inside a child window, or nullptr.
widgets::DbGrid *focusedRegisterGrid(QWidget *child);

} // namespace frame
