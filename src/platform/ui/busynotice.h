#pragma once

#include <QString>

#include <memory>

class QWidget;

namespace ui {

class WaitCursor;

// Shows the window and paints it at once, before the caller goes on with
// work that keeps the event loop from running: it waits (a second at the
// most) until the window system has mapped it, then paints it.
void showPaintedNow(QWidget &window);

// A small window that says what the program is busy with (the
// text it is given, such as "Saving data...") with a running bar, and the wait cursor, for the lifetime of
// the object: long work that blocks the event loop shows a sign of life.
class BusyNotice {
public:
    BusyNotice(QWidget *parent, const QString &text);
    ~BusyNotice();

    BusyNotice(const BusyNotice &) = delete;
    BusyNotice &operator=(const BusyNotice &) = delete;

    QWidget *window() const { return m_window.get(); }

private:
    std::unique_ptr<WaitCursor> m_cursor;
    std::unique_ptr<QWidget> m_window;
};

} // namespace ui
