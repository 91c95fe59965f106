#pragma once

#include <platform/ui/guarded.h>

#include <functional>

namespace widgets {

// Runs what a user's action started the way an event handler runs: an error
// goes to the error box (Abort silently) instead of unwinding through Qt.
// Returns false when one did.
inline bool guarded(ui::Dialogs &dialogs, const std::function<void()> &code)
{
    return ui::runGuarded(dialogs, code);
}

} // namespace widgets
