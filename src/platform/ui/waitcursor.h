#pragma once

namespace ui {

// Shows the wait cursor for the lifetime of the object; the previous cursor
// comes back however the scope is left. Nests: each level restores its own.
// Without a cursor display installed (a command-line tool) it shows nothing.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();

    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    class CursorDisplay *m_display;
};

// What puts the wait cursor up and takes it down; the widgets part's
// application object installs the real one for its lifetime.
class CursorDisplay {
public:
    virtual ~CursorDisplay() = default;
    virtual void showWait() = 0;
    virtual void restore() = 0;
};

// Not owned; nullptr shows nothing.
void setCursorDisplay(CursorDisplay *display);

} // namespace ui
