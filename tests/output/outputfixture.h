#pragma once

#include <app/program_fixture.h>
#include <common/qtenvironment.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class QWidget;
namespace data {
class TDM;
}
class TMainForm;

namespace app {
class Program;
}
namespace output {
class OutputCommands;
}
namespace ui {
class ScriptedDialogs;
}
namespace widgets {
class DbGrid;
}

ui::ScriptedDialogs &testDialogs();

// The program with the reference windows, the failure windows and the output
// commands, started on a demo register of its own.
class OutputProgram {
public:
    explicit OutputProgram(int failures = 40);
    ~OutputProgram();

    bool start();
    void stop();
    TMainForm &main() const;
    data::TDM &dm() const;
    output::OutputCommands &commands() const;
    QString dir() const;
    QString path(const QString &name) const;

    // Runs the command that opens a window and returns that window.
    QWidget *open(const char *command);
    // The failure list, opened, with its failure grid focused.
    widgets::DbGrid &failureGrid();
    // Gives the focus to a control of the active child and runs the enabling rules.
    void focus(QWidget *control);
    bool enabled(const char *command);
    void trigger(const char *command);

private:
    TestProgram m_program;
};

// A test that starts the program before and stops it after.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<OutputProgram> program;
};

// Shows only the named columns of a grid, in their present order.
void showOnly(widgets::DbGrid &grid, const QStringList &fieldNames);

// An independent reader's output: runs the program with the arguments and
// returns what it writes; an empty optional when the program is absent.
struct ReaderResult {
    bool found = false;
    int exitCode = -1;
    QString out;
};
ReaderResult runReader(const QString &program, const QStringList &arguments);
// Runs a Python script with the system interpreter (the one with python3-xlrd).
ReaderResult runPython(const QString &script, const QStringList &arguments);
QString readFile(const QString &path);
