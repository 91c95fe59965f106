/*
 * Keeps a list of actions with their handlers and runs the whole list from a zero timer.
 * requestUpdate() sets m_pending and starts the timer; updateNow() clears the flag and makes the
 * pass, so a burst of requests costs one pass.
 */
#include "actionupdater.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace ui {

ActionUpdater::ActionUpdater(QObject *parent)
    : QObject(parent)
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, &ActionUpdater::requestUpdate);
}

void ActionUpdater::add(QAction *action, std::function<bool()> enabled)
{
    addHandler(action, [enabled = std::move(enabled)](QAction *a) { a->setEnabled(enabled()); });
}

void ActionUpdater::addHandler(QAction *action, std::function<void(QAction *)> update)
{
    m_entries.append({action, std::move(update)});
    requestUpdate();
}

void ActionUpdater::remove(QAction *action)
{
    m_entries.removeIf([action](const Entry &entry) { return entry.action == action; });
}

void ActionUpdater::requestUpdate()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, &ActionUpdater::runPending);
}

void ActionUpdater::runPending()
{
    // updateNow() may have been called since the timer was started; the cleared flag then makes
    // this shot do nothing.
    if (m_pending)
        updateNow();
}

void ActionUpdater::updateNow()
{
    // Cleared before the handlers run, so a request made by one of them starts a new timer instead
    // of being lost.
    m_pending = false;
    m_entries.removeIf([](const Entry &entry) { return entry.action.isNull(); });
    // A handler may add or remove entries; walk a copy.
    const QList<Entry> entries = m_entries;
    for (const Entry &entry : entries) {
        // An earlier handler in this pass may have deleted the action.
        if (entry.action)
            entry.update(entry.action.data());
    }
}

} // namespace ui
