#pragma once

#include <frame/commands.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QMdiSubWindow;
class QWidget;
class TMainForm;
namespace app {
class Program;
}
namespace data {
class TDM;
}
namespace ui {
class Dialogs;
}

// The whole program with the real message boxes, on a demo register of its
// own ("<temp>/faultek" with "<temp>/Data/faultek.bin"), shown on the X
// display under the window manager.
class UserProgram {
public:
    explicit UserProgram(int failures = 300);
    ~UserProgram();

    QString folder() const { return m_dir.path(); }
    // The program opens this shared register (a connection string) instead
    // of its folder's snapshot; set before start().
    void setDatabase(const QString &conninfo) { m_database = conninfo; }
    QString snapshotPath() const;

    // The start up to the message loop, the main window shown and made active
    // by the window manager. False when the program ended during its start.
    bool start();
    // Closes the main window through the window manager and waits until the
    // program has ended its close.
    void quit();

    TMainForm &main() const;
    data::TDM &dm() const;
    // Runs a command as its menu item would and returns the active child window
    // (its frame, the QMdiSubWindow), once it is shown.
    QMdiSubWindow *open(frame::CommandId command);
    QMdiSubWindow *activeSubWindow() const;

private:
    QTemporaryDir m_dir;
    QString m_database;
    std::unique_ptr<app::Program> m_program;
};

// The real boxes of the run.
ui::Dialogs &userDialogs();
