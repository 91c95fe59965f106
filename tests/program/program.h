#pragma once

#include <common/qtenvironment.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QWidget;
class TMainForm;

namespace app {
class Program;
}
namespace ui {
class ScriptedDialogs;
}

ui::ScriptedDialogs &testDialogs();

// The whole program, every part's windows registered, started on a demo
// register of its own ("<temp>/faultek" with "<temp>/Data/faultek.bin").
class WholeProgram {
public:
    explicit WholeProgram(int failures);
    ~WholeProgram();

    bool start();
    void stop();
    TMainForm &main() const;
    // Runs the command that opens a window and returns that window.
    QWidget *open(const char *command);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<app::Program> m_program;
};
