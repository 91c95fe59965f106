#include "program.h"
#include <frame/widgettexts.h>
#include <reference/referencewindows.h>

#include <charts/registration.h>
#include <register/registration.h>
#include <analysis/registration.h>
#include <selection/selectionwindows.h>
#include <output/outputregistration.h>

int main(int argc, char **argv)
{
    // the Russian texts of the widget libraries, before any window exists
    frame::installWidgetTexts();
    // Each part of the program that brings windows registers them with the
    // frame here; each command and window is registered by one part only.
    return app::runProgram(argc, argv,
                           {
                               registerReferenceWindows,
                               failures::registerFailureWindows,
                               analysis::registerAnalysisWindows,
                               selection::registerSelectionWindows,
                               output::registerOutputCommands,
                               charts::registerChartWindows,
                           });
}
