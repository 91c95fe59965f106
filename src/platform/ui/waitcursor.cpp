#include "waitcursor.h"

namespace ui {

namespace {

CursorDisplay *installedDisplay = nullptr;

} // namespace

void setCursorDisplay(CursorDisplay *display)
{
    installedDisplay = display;
}

// The display is taken once, so a level restores where it showed.
WaitCursor::WaitCursor()
    : m_display(installedDisplay)
{
    if (m_display)
        m_display->showWait();
}

WaitCursor::~WaitCursor()
{
    if (m_display)
        m_display->restore();
}

} // namespace ui
