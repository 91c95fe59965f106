#pragma once

#include <functional>

namespace ui {

class Dialogs;

// Reports the exception being handled: db::Abort silently, any other through
// the error box. Call only from inside a catch block.
void reportCurrentException(Dialogs &dialogs);

// Runs the code the way an event handler runs: an exception leaving it is
// reported and swallowed. Returns false when one was.
bool runGuarded(Dialogs &dialogs, const std::function<void()> &code);

} // namespace ui
