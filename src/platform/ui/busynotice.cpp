/*
 * Puts up a small centred window with a running bar while a task blocks the event loop. The
 * BusyNotice constructor builds the window and passes it to showPaintedNow(), which pumps events
 * only until the window is on screen, so it is already painted when the caller's work begins.
 * Destroying the object takes down the window, then the cursor.
 */
#include "busynotice.h"

#include "qtdialogs.h"
#include "waitcursor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace ui {

void showPaintedNow(QWidget &window)
{
    window.show();
    QElapsedTimer waited;
    waited.start();
    // a window system paints only what it has mapped
    while (window.windowHandle() && !window.windowHandle()->isExposed() && waited.elapsed() < 1000) {
        // User input stays queued, so no click or key is handled in the middle of the caller's
        // work.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        // processEvents() returns as soon as the queue is empty; the pause keeps the loop from
        // spinning.
        QThread::msleep(5);
    }
    // repaint() draws immediately, whereas update() would wait for an event loop that is about to
    // be blocked.
    window.repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The parent and m_window both own the window, so this object must be destroyed before the parent.
BusyNotice::BusyNotice(QWidget *parent, const QString &text)
    : m_cursor(std::make_unique<WaitCursor>())
    , m_window(std::make_unique<QWidget>(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint))
{
    m_window->setObjectName(QStringLiteral("BusyNotice"));
    m_window->setWindowTitle(text);
    m_window->setWindowModality(Qt::ApplicationModal);
    // a box that the work shows (a failed save) is not hidden behind it
    stepAsideForBoxes(*m_window);
    auto *layout = new QVBoxLayout(m_window.get());
    auto *label = new QLabel(text, m_window.get());
    label->setObjectName(QStringLiteral("BusyText"));
    layout->addWidget(label);
    auto *bar = new QProgressBar(m_window.get());
    bar->setObjectName(QStringLiteral("BusyBar"));
    bar->setRange(0, 0); // running, with no measure of how far
    bar->setTextVisible(false);
    layout->addWidget(bar);
    // A hint of 300 gives 340 pixels; anything up to 220 gives the minimum of 260.
    m_window->setMinimumWidth(std::max(260, label->sizeHint().width() + 40));
    // Fixes the size first, because the centring below measures rect().
    m_window->adjustSize();
    if (parent) {
        const QRect over = parent->geometry();
        m_window->move(over.center() - m_window->rect().center());
    }
    showPaintedNow(*m_window);
}

// Defined here because the header only forward-declares WaitCursor and QWidget, and unique_ptr
// needs complete types to delete them.
BusyNotice::~BusyNotice() = default;

} // namespace ui
