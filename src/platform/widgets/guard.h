#pragma once

#include <platform/ui/application.h>

#include <functional>

namespace widgets {

// Runs what a user's action started the way an event handler runs: an error
// goes to the error box (Abort silently) instead of unwinding through Qt.
// Returns false when one did.
inline bool guarded(ui::Dialogs *dialogs, const std::function<void()> &code)
{
    return ui::runGuarded(dialogs ? *dialogs : ui::Application::dialogs(), code);
}

} // namespace widgets
