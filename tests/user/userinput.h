#pragma once

// Real input for the user-level tests: every key press and mouse click goes
// through the X server (xdotool's XTEST events), so focus, the window manager
// and the real window sizes take part, as they do for a user. The program
// runs in this process, so its widgets can be checked directly.

#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QImage;
class QMenu;
class QTimer;
class QWidget;

namespace user {

// Runs xdotool with these arguments and waits for it; false when it failed.
bool xdotool(const QStringList &args);
// Presses keys as xdotool names them: "Tab", "Return", "Escape", "ctrl+w",
// "alt+F4", "shift+Tab", "Down"; several separated by spaces.
void keys(const QString &sequence);
// Types text, Cyrillic included, one character after another.
void type(const QString &text);
// Moves the pointer to a point of the widget (its centre by default) and clicks.
void click(const QWidget *widget, QPoint local = QPoint(-1, -1), int button = 1);
void doubleClick(const QWidget *widget, QPoint local = QPoint(-1, -1));
void moveTo(const QWidget *widget, QPoint local = QPoint(-1, -1));
// Drags with the left button from one point of a widget to a point of another.
void drag(const QWidget *from, QPoint fromLocal, const QWidget *to, QPoint toLocal);
// Asks the window manager to close the top-level window of this widget, as
// the title bar's close button does.
void closeByWindowManager(const QWidget *widget);
// Clicks the close button in the title bar of a child window of the main
// window (or, for a top-level window, asks the window manager to close it).
void clickTitleBarClose(const QWidget *window);
// Asks the window manager to activate the widget's top-level window.
void activate(const QWidget *widget);

// Lets the program handle what arrived: processes events for about ms.
void settle(int ms = 60);
// Processes events until the condition holds or timeoutMs passes.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);
// The widget that has the keyboard focus now.
QWidget *focused();

// A message box or dialog that comes up while the program works (inside a
// nested event loop) is handed to the next handler, which answers it (by
// keyboard, with keys()). Handlers are taken in order; a box that comes when
// none is left is recorded and closed with Escape.
class BoxAnswers {
public:
    using Handler = std::function<void(QWidget *box)>;
    BoxAnswers();
    ~BoxAnswers();
    BoxAnswers(const BoxAnswers &) = delete;
    BoxAnswers &operator=(const BoxAnswers &) = delete;

    void then(Handler handler);
    // Answers the next box by keys once it has the focus, and keeps its text.
    void thenKeys(const QString &sequence);
    int pending() const { return int(m_handlers.size()); }
    // The texts (title, then text) of every box seen so far, answered or not.
    const QStringList &seen() const { return m_seen; }
    // Boxes that came when no handler was left.
    const QStringList &unexpected() const { return m_unexpected; }

private:
    void poll();
    std::vector<Handler> m_handlers;
    QStringList m_seen;
    QStringList m_unexpected;
    QPointer<QWidget> m_last; // a new box may come at a closed one's address
    QElapsedTimer m_answered;
    QTimer *m_timer;
    bool m_busy = false;
};

// The text a box shows: its title and its main text.
QString boxText(const QWidget *box);

// Layout checks of one window; each returns a line per fault found, naming
// the control by its class, object name and text.
//
// Every visible control lies inside the visible part of the window and of
// each of its parents (a scroll area's viewport counts only in a direction
// without a scroll bar).
QStringList controlsOutside(const QWidget *window);
// No two visible controls cover each other.
QStringList overlappingControls(const QWidget *window);
// Each visible grid column of the window's item views is wide enough for its
// title, or its header ends the title in "…".
QStringList cutColumnTitles(const QWidget *window);
// The editors of the window that take focus by Tab but are not reached by
// pressing Tab (real key presses) at most `presses` times from the current focus.
QStringList editorsNotReachedByTab(const QWidget *window, int presses = 60);
// The editors (line edits, combo boxes, spin boxes, text edits, check boxes)
// of the window, visible and enabled.
std::vector<QWidget *> editors(const QWidget *window);
// A description of a widget for the messages above.
QString describe(const QWidget *widget);

// The screen this run has ("1024x768"), from the display's wrapper.
QString screenName();
// Saves a picture of the whole screen as <folder>/<screen>/<name>.png, where
// folder is FAULTEK_USER_SHOTS or "user-shots" in the working folder.
QString screenshot(const QString &name);

// What the screen shows now over a part of a widget (local coordinates), as
// the X server has it: what the user sees, not what a repaint would draw.
QImage onScreen(const QWidget *widget, const QRect &local);
// The pixels of an image darker than the middle grey (text on a light ground).
int darkPixels(const QImage &image);
// Clicks a menu's item, found by its text without the '&'; false when absent.
bool clickMenuItem(const QMenu *menu, const QString &text);

// Drags with the left button as drag() does, for a widget whose drag runs
// its own event loop (QDrag): the moves and the release come from a process
// of their own while the program waits in that loop.
void dragThroughLoop(const QWidget *from, QPoint fromLocal, const QWidget *to, QPoint toLocal);

} // namespace user

// Test messages show texts as texts, not as code units. Found by the
// argument's namespace, where QString lives.
#include <ostream>
void PrintTo(const QString &text, std::ostream *out);
void PrintTo(const QStringList &texts, std::ostream *out);

namespace user {
// How many input actions (key sequences, typed texts, pointer moves and
// clicks) the run has sent through the X server so far.
int inputActions();
} // namespace user
