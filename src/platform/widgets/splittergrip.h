#pragma once

#include <Qt>

class QPainter;
class QRect;
class QSplitter;
class QWidget;

namespace widgets {

// Draws a splitter bar that can be seen: a raised bar in the button colour
// with a grip of dots in its middle. Horizontal: the bar runs from left to
// right (it splits parts above and below it).
void paintSplitterGrip(QPainter &painter, const QRect &rect, Qt::Orientation bar, const QWidget &widget);

// Gives the splitter's handles that look; call once its parts are added.
void showSplitterGrips(QSplitter &splitter);

} // namespace widgets
