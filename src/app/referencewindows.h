#pragma once

class TDM;
class TMainForm;

// Registers the seven reference table windows with the main window.
void registerReferenceWindows(TMainForm &main, TDM &dm);
