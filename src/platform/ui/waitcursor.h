#pragma once

namespace ui {

// Shows the wait cursor for the lifetime of the object; the previous cursor
// comes back however the scope is left. Nests: each level restores its own.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();

    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace ui
