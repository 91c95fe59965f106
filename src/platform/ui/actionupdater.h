#pragma once

#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace ui {

// Runs the enabling handlers of a set of commands in one pass when the event
// loop next goes idle, however many times an update was requested before.
// Focus changes request an update by themselves; anything else that changes
// what the handlers look at is connected with updateOn().
class ActionUpdater : public QObject {
    Q_OBJECT

public:
    explicit ActionUpdater(QObject *parent = nullptr);

    // The action is enabled while the rule holds.
    void add(QAction *action, std::function<bool()> enabled);
    // The handler sets whatever it likes on the action (caption, hint, enabled).
    void addHandler(QAction *action, std::function<void(QAction *)> update);
    void remove(QAction *action);

    template<typename Sender, typename Signal>
    void updateOn(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &ActionUpdater::requestUpdate);
    }

    bool isPending() const { return m_pending; }
    // Runs the pass at once (the pending one, if any, is dropped).
    void updateNow();

    void requestUpdate();

private:
    struct Entry {
        QPointer<QAction> action;
        std::function<void(QAction *)> update;
    };

    void runPending();

    QList<Entry> m_entries;
    bool m_pending = false;
};

} // namespace ui
