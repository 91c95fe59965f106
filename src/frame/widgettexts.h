#pragma once

namespace frame {

// Puts the program's Russian texts into the widget libraries: the navigator's
// hints, the grids' and editors' accessible names, the grouping grid's menus,
// the preview, the page setup dialog and the message boxes' buttons. Called
// once at the very start of the program (and of every test program above the
// widget libraries), before any window exists.
void installWidgetTexts();

} // namespace frame
