#pragma once

// The pages of a print preview as assistive technology sees them: the view
// is a document whose children are its pages, each with its name
// ("Page 2 of 5"), its place on the screen and its text.

class QAccessibleInterface;
class QObject;
class QString;

namespace widgets {

// The factory that gives a PageView its accessible interface; installed once.
QAccessibleInterface *pageViewAccessible(const QString &className, QObject *object);
void installPageViewAccessible();
// Tells a screen reader that the view's current page is another one.
void notifyCurrentPage(QObject *view, int page);

} // namespace widgets
