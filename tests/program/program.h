#pragma once

#include <app/program_fixture.h>
#include <app/qt_env.h>

class QWidget;

// The whole program, every part's windows registered, started on a demo
// register of its own.
class WholeProgram : public TestProgram {
public:
    explicit WholeProgram(int failures);

    // Runs the command that opens a window, lets the window settle, and
    // returns the active window.
    QWidget *open(const char *command);
};
