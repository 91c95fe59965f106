/*
 * Drives a running Qt program as a user would, by starting xdotool and wmctrl as separate
 * processes, and then inspects its widgets and screen pixels. Helpers such as click() turn a
 * widget position into global coordinates, send the input, then call settle() so the program's
 * event loop can handle what arrived. Those waits also let BoxAnswers work: its timer fires inside
 * them and answers dialogs from a queue of handlers. The layout checks gather visible widgets,
 * compare rectangles in window coordinates and return one text per fault, so an empty list means
 * nothing was found.
 */
#include "userinput.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <set>

namespace user {

namespace {
// Raised by xdotool() and read by inputActions(); nothing here sets it back, so it grows for the
// life of the process.
int xdotoolRuns = 0;
}

// Runs one xdotool command and blocks until it ends. No events of this program are handled
// meanwhile, which is why the callers follow it with settle() or waitFor(). The result is true
// only for exit code 0; failures are logged, so callers may ignore it.
bool xdotool(const QStringList &args)
{
    // Counted before the start, so a run that fails or times out counts too.
    ++xdotoolRuns;
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    if (!process.waitForFinished(10000)) {
        process.kill();
        // Reaps the killed process, so that the QProcess is not destroyed while its child still
        // runs.
        process.waitForFinished();
        qWarning("xdotool %s did not end", qPrintable(args.join(' ')));
        return false;
    }
    if (process.exitCode() != 0)
        qWarning("xdotool %s: %s", qPrintable(args.join(' ')), process.readAllStandardError().constData());
    return process.exitCode() == 0;
}

// Sends the strokes, separated by spaces, in a single xdotool run: "ctrl+a Delete" becomes two key
// arguments. They go to whichever window holds the keyboard focus, so the target must be active
// first.
void keys(const QString &sequence)
{
    QStringList args {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
    args += sequence.split(' ', Qt::SkipEmptyParts);
    xdotool(args);
    settle();
}

void type(const QString &text)
{
    // xdotool maps a character missing from the keyboard onto a spare key for
    // the moment; a short delay lets the program see each mapping change.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    settle(120);
}

namespace {

// Converts a point in the widget to a global one. If either coordinate is negative the widget's
// centre is used instead, so (-1, 5) means the centre, not a point left of the widget.
QPoint globalPoint(const QWidget *widget, QPoint local)
{
    if (local.x() < 0 || local.y() < 0)
        local = widget->rect().center();
    return widget->mapToGlobal(local);
}

void pointerTo(QPoint global)
{
    // --sync waits for the pointer to move: it never does when already there
    if (QCursor::pos() == global)
        return;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
             QString::number(global.y())});
}

// The window manager knows top-level windows, not the widgets inside them, so the id is that of
// the enclosing window.
QString windowId(const QWidget *widget)
{
    return QString::number(widget->window()->winId());
}

} // namespace

void moveTo(const QWidget *widget, QPoint local)
{
    pointerTo(globalPoint(widget, local));
    settle();
}

void click(const QWidget *widget, QPoint local, int button)
{
    pointerTo(globalPoint(widget, local));
    xdotool({QStringLiteral("click"), QString::number(button)});
    settle();
}

// Both clicks come from one xdotool run, 80 ms apart. Two separate runs would add process start
// time between them and could exceed the double-click interval.
void doubleClick(const QWidget *widget, QPoint local)
{
    pointerTo(globalPoint(widget, local));
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
    settle();
}

// Presses, moves and releases in separate runs, with events handled between them. That needs
// settle() to return while the button is still down; where the program enters an event loop of its
// own until the release, use dragThroughLoop().
void drag(const QWidget *from, QPoint fromLocal, const QWidget *to, QPoint toLocal)
{
    // Both ends are fixed before the press, so a widget that moves during the drag does not shift
    // the target.
    const QPoint start = globalPoint(from, fromLocal);
    const QPoint end = globalPoint(to, toLocal);
    pointerTo(start);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    settle();
    // through a few points, so the drag starts past the drag distance
    for (int step = 1; step <= 6; ++step) {
        // Multiplying before dividing keeps rounding errors from adding up: over 100 pixels the
        // stops are 17, 33, 50, 67, 83 and 100, and the sixth is exactly the end point.
        pointerTo(start + (end - start) * step / 6);
        settle(30);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    settle(120);
}

// Asks the window manager to close the window, so the program gets an ordinary close request that
// it may refuse. The -i option makes wmctrl read the argument as a numeric id instead of a title.
// The request is handled in settle(), after wmctrl has ended.
void closeByWindowManager(const QWidget *widget)
{
    QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), windowId(widget)});
    settle(120);
}

// An MDI subwindow has its title bar painted by Qt and is unknown to the window manager, so its
// close button must be located and clicked. Other windows go through the window manager.
void clickTitleBarClose(const QWidget *window)
{
    auto *sub = qobject_cast<const QMdiSubWindow *>(window);
    if (!sub) {
        closeByWindowManager(window);
        return;
    }
    // Rebuilds the description of the title bar that the style needs to place its buttons. State
    // and flags matter, as they decide which buttons there are and so where the close button sits.
    QStyleOptionTitleBar option;
    option.initFrom(sub);
    option.titleBarState = sub->windowState();
    option.subControls = QStyle::SC_All;
    option.titleBarFlags = sub->windowFlags();
    option.text = sub->windowTitle();
    option.rect = QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub));
    const QRect button =
        sub->style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarCloseButton, sub);
    click(sub, button.center());
    settle(120);
}

// Makes the widget's window active and waits until Qt has noticed too, which can be later than the
// window manager's switch. After 3 seconds it returns regardless, without reporting it.
void activate(const QWidget *widget)
{
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId(widget)});
    waitFor([&] { return QApplication::activeWindow() == widget->window(); }, 3000);
}

// Runs the event loop for the given time, then finishes pending deleteLater() calls. Those are
// sent explicitly because processEvents() does not deliver them by itself; the last call handles
// what the deletions posted.
void settle(int ms)
{
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Tests the condition before the first wait, so one that already holds returns at once. Between
// tests the event loop runs for 20 ms, so timers, dialogs and BoxAnswers go on working, and the
// condition must not rely on objects those may delete.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

QWidget *focused()
{
    return QApplication::focusWidget();
}

// ---- boxes

QString boxText(const QWidget *box)
{
    QString text = box->windowTitle();
    if (auto *message = qobject_cast<const QMessageBox *>(box))
        text += QStringLiteral("\n") + message->text();
    return text;
}

namespace {

// Polls as soon as a dialog shows: a box that comes and goes between two
// polls (the progress of a short export) is answered all the same.
class ShowWatch : public QObject {
public:
    // The owner is both parent and timer context: deleting it removes this watch and drops a poll
    // that is already scheduled.
    ShowWatch(QObject *owner, std::function<void()> poll)
        : QObject(owner)
        , m_poll(std::move(poll))
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the dialog has handled its own Show event, so the poll is put off
        // to the next turn of the event loop.
        if (event->type() == QEvent::Show && qobject_cast<QDialog *>(watched))
            QTimer::singleShot(0, parent(), m_poll);
        // Returning false lets the event continue to its receiver; true would swallow events for
        // the whole program.
        return false;
    }

private:
    std::function<void()> m_poll;
};

} // namespace

BoxAnswers::BoxAnswers()
    : m_timer(new QTimer)
{
    m_timer->setInterval(30);
    QObject::connect(m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer->start();
    // Owned by the timer, not by this object directly, so deleting the timer ends both sources of
    // polls.
    new ShowWatch(m_timer, [this] { poll(); });
}

BoxAnswers::~BoxAnswers()
{
    delete m_timer;
}

// Queues the answer for one future box. Answers are used in the order given, one per new box,
// whatever that box is.
void BoxAnswers::then(Handler handler)
{
    m_handlers.push_back(std::move(handler));
}

// Waits for the box to become active, because xdotool's keys go to the focused window and would
// otherwise reach the one behind. The sequence is copied into the handler, which runs long after
// this call returns.
void BoxAnswers::thenKeys(const QString &sequence)
{
    then([sequence](QWidget *box) {
        waitFor([box] { return QApplication::activeWindow() == box; }, 3000);
        keys(sequence);
    });
}

// Finds the box now showing and answers it once. A new box takes the next queued handler; with
// none left it is recorded as unexpected and dismissed with Escape, so that a modal box cannot
// hold up the run.
void BoxAnswers::poll()
{
    // Handlers and keys() run the event loop, where the timer fires again. Without this guard a
    // nested poll would act on the box while its answer is still being given.
    if (m_busy)
        return;
    // a box shown again (one kept hidden between its showings) is a new box
    if (m_last && !m_last->isVisible())
        m_last = nullptr;
    QWidget *box = QApplication::activeModalWidget();
    // a modal notice that is no dialog (a busy notice) asks nothing
    if (box && !qobject_cast<QDialog *>(box))
        box = nullptr;
    if (!box) {
        // a box may be up before it is active (or never become so)
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible()
                && (qobject_cast<QMessageBox *>(top) || (qobject_cast<QDialog *>(top) && top->isModal())))
                box = top;
    }
    if (!box || !box->isVisible())
        return;
    if (box == m_last) {
        // a box still up well after its answer did not take it: Escape again
        if (m_answered.elapsed() < 2000)
            return;
        // Each further 2 seconds that the box stays open adds another entry and another Escape, as
        // the clock restarts below.
        m_unexpected << QStringLiteral("still open after its answer: ") + boxText(box);
        m_busy = true;
        activate(box);
        keys(QStringLiteral("Escape"));
        m_answered.start();
        m_busy = false;
        return;
    }
    // Remembered before the answer is given, so the next poll recognises the box and does not
    // spend a second handler on it.
    m_last = box;
    m_busy = true;
    m_seen << boxText(box);
    if (m_handlers.empty()) {
        m_unexpected << boxText(box);
        activate(box);
        keys(QStringLiteral("Escape"));
    } else {
        // Taken out of the queue before it is called, so a handler may itself queue further
        // answers.
        Handler handler = std::move(m_handlers.front());
        m_handlers.erase(m_handlers.begin());
        handler(box);
    }
    // Started after the handler returns, so a slow answer does not use up the 2 seconds of grace.
    m_answered.start();
    m_busy = false;
}

// ---- layout checks

QString describe(const QWidget *widget)
{
    QString text;
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (auto *combo = qobject_cast<const QComboBox *>(widget))
        text = combo->currentText();
    else if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        text = edit->text();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QStringLiteral(" ") + widget->objectName();
    if (!text.isEmpty())
        name += QStringLiteral(" \"") + text.left(40) + QStringLiteral("\"");
    const QRect r(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    // The arg() calls apply to the literal alone, so a "%1" in a button's text stays as it is. A
    // result looks like: QPushButton ok "OK" at 10,20 80x24.
    return name + QStringLiteral(" at %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

namespace {

// The widgets a user reads or works: buttons, editors, grids, texts.
bool isControl(const QWidget *widget)
{
    if (qobject_cast<const QScrollBar *>(widget) || qobject_cast<const QSizeGrip *>(widget))
        return false;
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return !label->text().isEmpty() || label->pixmap().isNull() == false;
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QAbstractItemView *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget);
}

// Children that belong to a composite control and are checked with it.
bool insideComposite(const QWidget *widget, const QWidget *window)
{
    // Starts at the parent and stops short of the window, so neither the widget itself nor the
    // window being checked counts as the composite.
    for (const QWidget *p = widget->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractItemView *>(p) || qobject_cast<const QComboBox *>(p)
            || qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QTabBar *>(p)
            || qobject_cast<const QTextEdit *>(p) || qobject_cast<const QPlainTextEdit *>(p)
            || qobject_cast<const QToolBar *>(p))
            return true;
    }
    return false;
}

bool shown(const QWidget *widget, const QWidget *window)
{
    return widget->isVisibleTo(window) && widget->isVisible();
}

std::vector<QWidget *> controls(const QWidget *window)
{
    std::vector<QWidget *> found;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        // findChildren() searches all levels and also returns dialogs and popups parented to this
        // window. Those have coordinates of their own and are left out.
        if (child->isWindow() || !shown(child, window) || !isControl(child) || insideComposite(child, window))
            continue;
        found.push_back(child);
    }
    return found;
}

QRect inWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

} // namespace

// Follows each control up through its ancestors and reports the first one that does not contain
// it, so a control gives at most one fault.
QStringList controlsOutside(const QWidget *window)
{
    QStringList faults;
    for (QWidget *control : controls(window)) {
        QRect rect = inWindow(control);
        for (const QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
            QRect visible = inWindow(p);
            bool scrolled = false;
            // Only the viewport of a scroll area gets the wider bounds, and only along an axis
            // whose scroll bar is visible. A control at y 500 in a viewport 100 high passes with a
            // vertical bar and is a fault without one.
            if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
                area && area->viewport() == p) {
                // what a scroll bar reaches is not out of view
                if (area->horizontalScrollBar()->isVisible())
                    visible.setLeft(-1000000), visible.setRight(1000000), scrolled = true;
                if (area->verticalScrollBar()->isVisible())
                    visible.setTop(-1000000), visible.setBottom(1000000), scrolled = true;
            }
            if (!visible.contains(rect)) {
                faults << describe(control) + QStringLiteral(" lies outside ") + describe(p);
                break;
            }
            // beyond a scrolled viewport only its visible part of the control counts
            if (scrolled) {
                // A control 20 high whose top is at 90 in a viewport 100 high is trimmed to its
                // upper 10 pixels, and the outer ancestors are checked against those alone.
                rect &= inWindow(p);
                if (rect.isEmpty())
                    break; // scrolled out of view, not out of reach
            }
            if (p == window || p->isWindow())
                break;
        }
    }
    // and the window itself on the screen
    if (QScreen *screen = window->screen()) {
        const QRect frame = window->window()->frameGeometry();
        if (!screen->geometry().contains(frame))
            faults << describe(window->window()) + QStringLiteral(" reaches outside the screen");
    }
    return faults;
}

// Compares each pair once. Parent and child are skipped, as a child naturally lies on its parent.
QStringList overlappingControls(const QWidget *window)
{
    QStringList faults;
    const std::vector<QWidget *> all = controls(window);
    for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = i + 1; j < all.size(); ++j) {
            const QWidget *a = all[i];
            const QWidget *b = all[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            // controls on different pages of a stack never show together
            if (!a->isVisible() || !b->isVisible())
                continue;
            const QRect overlap = inWindow(a) & inWindow(b);
            // A shared border one pixel wide is accepted: with one control spanning x 0 to 99, a
            // neighbour starting at 99 passes, while one starting at 98 is reported if they also
            // share two or more rows.
            if (overlap.width() > 1 && overlap.height() > 1)
                faults << describe(a) + QStringLiteral(" covers ") + describe(b);
        }
    }
    return faults;
}

// Reports horizontal header titles wider than their section. Headers that elide are exempt, since
// they show a shortened title with an ellipsis.
QStringList cutColumnTitles(const QWidget *window)
{
    QStringList faults;
    for (QHeaderView *header : window->findChildren<QHeaderView *>()) {
        if (header->orientation() != Qt::Horizontal || !shown(header, window))
            continue;
        QAbstractItemModel *model = header->model();
        if (!model)
            continue;
        const bool elides = header->textElideMode() != Qt::ElideNone;
        // These are logical indexes, for the header and the model alike, so size and title still
        // match after the user has moved columns.
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section) || header->sectionSize(section) == 0)
                continue;
            const QString title = model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
            if (title.isEmpty())
                continue;
            // A title 60 pixels wide needs a section of 68; at 67 it is reported.
            const int needed = header->fontMetrics().horizontalAdvance(title) + 8;
            if (header->sectionSize(section) < needed && !elides)
                faults << describe(header) + QStringLiteral(" cuts the title \"") + title + QStringLiteral("\"");
        }
    }
    return faults;
}

// Collects the editors that Tab should be able to reach: visible, enabled and accepting focus by
// Tab. Disabled ones are left out because Tab passes over them.
std::vector<QWidget *> editors(const QWidget *window)
{
    std::vector<QWidget *> found;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (child->isWindow() || !shown(child, window) || !child->isEnabled() || insideComposite(child, window))
            continue;
        const bool editor = qobject_cast<QLineEdit *>(child) || qobject_cast<QComboBox *>(child)
            || qobject_cast<QAbstractSpinBox *>(child) || qobject_cast<QTextEdit *>(child)
            || qobject_cast<QPlainTextEdit *>(child) || qobject_cast<QCheckBox *>(child);
        if (editor && (child->focusPolicy() & Qt::TabFocus))
            found.push_back(child);
    }
    return found;
}

// Presses Tab up to the given number of times and lists the editors that never had the focus. The
// window must already be active, as the keys go wherever the focus is.
QStringList editorsNotReachedByTab(const QWidget *window, int presses)
{
    const std::vector<QWidget *> wanted = editors(window);
    std::set<const QWidget *> reached;
    auto note = [&] {
        // a combo box's line edit stands for its combo box
        for (const QWidget *w = focused(); w; w = w->parentWidget()) {
            reached.insert(w);
            if (w == window)
                break;
        }
    };
    // The editor that has the focus at the start counts as reached without a key press.
    note();
    for (int i = 0; i < presses && reached.size() < wanted.size() + 100; ++i) {
        keys(QStringLiteral("Tab"));
        note();
        bool all = true;
        for (QWidget *w : wanted)
            all = all && reached.count(w);
        if (all)
            break;
    }
    QStringList faults;
    for (QWidget *w : wanted)
        if (!reached.count(w))
            faults << describe(w) + QStringLiteral(" is not reached by Tab");
    return faults;
}

QString screenName()
{
    const QString name = qEnvironmentVariable("FAULTEK_USER_SCREEN");
    return name.isEmpty() ? QStringLiteral("screen") : name;
}

// Saves the whole primary screen, not just one window, as a PNG in a folder per screen name. A
// picture of the same name is replaced, and the path is returned whether or not an image was
// saved.
QString screenshot(const QString &name)
{
    QString folder = qEnvironmentVariable("FAULTEK_USER_SHOTS");
    if (folder.isEmpty())
        folder = QDir::current().filePath(QStringLiteral("user-shots"));
    folder = QDir(folder).filePath(screenName());
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    // Gives pending repaints time to reach the screen before it is grabbed.
    settle(100);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(path);
    return path;
}

// Reads the pixels from the screen instead of rendering the widget, so anything lying over it is
// in the picture. Without a screen the image is null, for which darkPixels() gives 0.
QImage onScreen(const QWidget *widget, const QRect &local)
{
    const QPoint at = widget->mapToGlobal(local.topLeft());
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->grabWindow(0, at.x(), at.y(), local.width(), local.height()).toImage();
}

int darkPixels(const QImage &image)
{
    int count = 0;
    // qGray() weighs red, green and blue by 11, 16 and 5 of 32, so pure red gives 87 and counts as
    // dark, and so does pure green with 127.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++count;
    return count;
}

// Clicks the first entry whose text matches exactly once the mnemonic marks are removed: "&Open"
// is found as "Open". The menu must be open, and submenus are not searched. False means no entry
// matched.
bool clickMenuItem(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text().remove(QLatin1Char('&')) != text)
            continue;
        click(menu, menu->actionGeometry(action).center());
        return true;
    }
    return false;
}

// Hands the whole drag to one xdotool process that runs alongside the program. If the drag starts
// an event loop that ends only on release, waitFor() is stuck inside it, but the process carries
// on and releases the button. With drag(), the release would wait for a settle() that cannot
// return.
void dragThroughLoop(const QWidget *from, QPoint fromLocal, const QWidget *to, QPoint toLocal)
{
    const QPoint start = globalPoint(from, fromLocal);
    const QPoint end = globalPoint(to, toLocal);
    // The sleeps, in seconds, give the program time to handle each step; with the moves and the
    // release below they add up to 0.83 seconds, far under the limit of 15.
    QStringList args {QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y()),
                      QStringLiteral("sleep"),     QStringLiteral("0.1"),      QStringLiteral("mousedown"),
                      QStringLiteral("1"),         QStringLiteral("sleep"),    QStringLiteral("0.1")};
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = start + (end - start) * step / 8;
        args << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
             << QStringLiteral("sleep") << QStringLiteral("0.06");
    }
    args << QStringLiteral("sleep") << QStringLiteral("0.15") << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, 15000)) {
        process.kill();
        process.waitForFinished();
        qWarning("xdotool drag did not end");
    }
    settle(150);
}

} // namespace user

// GoogleTest calls PrintTo() to show values in failure messages. It finds the overload through the
// argument's type, so this must stay in the global namespace beside QString, not in user.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << "{";
    // One text per line keeps a long list of faults readable; an empty list prints as {}.
    for (const QString &text : texts)
        *out << "\n    \"" << text.toStdString() << '"';
    *out << (texts.isEmpty() ? "}" : "\n}");
}

namespace user {

// Counts runs of xdotool(), not gestures: a key sequence is one run, while drag() takes up to
// nine, namely the move to the start, the press, six moves and the release. A pointer already in
// place saves its run.
int inputActions()
{
    return xdotoolRuns;
}

} // namespace user
