/*
 * The function here has an empty body and uses neither argument.
 */
#include "referencewindows.h"

#include "mainform.h"

void registerReferenceWindows(TMainForm &, TDM &)
{
}
