#include "program.h"
#include "referencewindows.h"

int main(int argc, char **argv)
{
    // Each part of the program that brings windows adds its registration here.
    return app::runProgram(argc, argv, {registerReferenceWindows});
}
