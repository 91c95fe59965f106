#pragma once

#include <common/qtenvironment.h>

namespace ui {
class ScriptedDialogs;
}

// The dialogs installed for the whole test run; cleared before each use.
ui::ScriptedDialogs &testDialogs();
