#include "mainform.h"
#include "program.h"
#include "referencewindows.h"

#ifdef FAULTEK_WITH_REGISTER
#include <register/registration.h>
#endif
#ifdef FAULTEK_WITH_SELECTION
#include <selection/selectionwindows.h>
#endif
#ifdef FAULTEK_WITH_OUTPUT
#include <output/outputregistration.h>
#endif

int main(int argc, char **argv)
{
    // Each part of the program that brings windows registers them here, in
    // this order: later ones may give shared commands their behaviour.
    return app::runProgram(argc, argv, {
        registerReferenceWindows,
#ifdef FAULTEK_WITH_REGISTER
        failures::registerFailureWindows<TMainForm>,
#endif
#ifdef FAULTEK_WITH_SELECTION
        selection::registerSelectionWindows<TMainForm>,
#endif
#ifdef FAULTEK_WITH_OUTPUT
        output::registerOutputCommands<TMainForm>,
#endif
    });
}
