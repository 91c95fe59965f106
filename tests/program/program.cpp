/*
 * Sets up the program with the windows and commands of its six parts and a demo register, and
 * opens windows by command name for the tests.
 */
#include "program.h"

#include <app/mainform.h>
#include <reference/referencewindows.h>
#include <charts/registration.h>
#include <data/newsnapshot.h>
#include <output/outputregistration.h>
#include <register/registration.h>
#include <analysis/registration.h>
#include <selection/selectionwindows.h>

WholeProgram::WholeProgram(int failures)
    : TestProgram({registerReferenceWindows, failures::registerFailureWindows, analysis::registerAnalysisWindows,
                   selection::registerSelectionWindows, output::registerOutputCommands, charts::registerChartWindows})
{
    // Written here so that the register is in place before a test calls start().
    writeSnapshot(data::demoSnapshotStates(failures));
}

QWidget *WholeProgram::open(const char *command)
{
    TestProgram::open(command);
    // A command that opens nothing leaves the earlier window active, and that one is returned, so
    // callers check the type or name.
    processEvents();
    return main().activeChild();
}
