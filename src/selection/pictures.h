#pragma once

#include "filterbuilders.h"

#include <QIcon>

class QAction;
class QToolButton;

namespace selection {

// The pictures of the filter and search windows' speed buttons, drawn here
// so that no icon theme is needed: the match modes, clearing the editors and
// taking the filter off.
QIcon matchModeIcon(MatchMode mode);
QIcon clearAllIcon();
QIcon cancelFilterIcon();

// A speed button of the action that shows only the picture: the action's
// hint is the button's tooltip and its accessible name.
void showPictureOnly(QToolButton &button, QAction &action, const QIcon &icon);

} // namespace selection
