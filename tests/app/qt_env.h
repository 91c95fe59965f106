#pragma once

#include <QString>

namespace ui {
class ScriptedDialogs;
}

// The temporary folder that stands in for the user's configuration folder.
QString testConfigDir();
// The dialogs installed for the whole test run; cleared before each use.
ui::ScriptedDialogs &testDialogs();
// Deletes the windows closed with deleteLater and runs pending idle work.
void processEvents();
// Removes every stored setting, so that each test starts as a first run.
void clearStoredSettings();
