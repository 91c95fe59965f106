/*
 * Checks when ui::ActionUpdater runs the rules and handlers attached to actions. Requests, watched
 * signals and focus changes mark an update as pending; the pass itself runs in the event loop or
 * at once through updateNow(). The tests turn the loop by hand with processEvents(), so
 * isPending() can be checked between a request and its pass. An application object has to exist
 * beforehand.
 */
#include <platform/ui/actionupdater.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Something whose change the rules look at.
class Flag : public QObject {
    Q_OBJECT

public:
    void set(bool value)
    {
        // Stored before the signal goes out, so a slot that reads value() sees the new state. The
        // signal is sent even when the value stays the same.
        m_value = value;
        emit changed();
    }
    bool value() const { return m_value; }

signals:
    void changed();

private:
    bool m_value = false;
};

TEST(ActionUpdater, ManyRequestsMakeOnePassWhenIdle)
{
    ui::ActionUpdater updater;
    QAction action;
    int passes = 0;
    updater.addHandler(&action, [&](QAction *) { ++passes; });
    for (int i = 0; i < 10; ++i)
        updater.requestUpdate();
    EXPECT_TRUE(updater.isPending());
    EXPECT_EQ(passes, 0);

    QCoreApplication::processEvents();
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(updater.isPending());

    // A second turn of the loop shows that a pass does not request another one.
    QCoreApplication::processEvents();
    EXPECT_EQ(passes, 1);
}

TEST(ActionUpdater, RulesEnableActionsAndHandlersSetAnything)
{
    ui::ActionUpdater updater;
    Flag flag;
    updater.updateOn(&flag, &Flag::changed);
    QAction ruled;
    QAction captioned;
    updater.add(&ruled, [&] { return flag.value(); });
    updater.addHandler(&captioned, [&](QAction *a) {
        a->setText(flag.value() ? QStringLiteral("Включено") : QStringLiteral("Выключено"));
    });
    // No request is made here and the flag has not changed, so the setup itself must leave an
    // update pending. A QAction starts enabled, which makes the disabled state below proof that
    // the rule ran.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ruled.isEnabled());
    EXPECT_EQ(captioned.text(), QStringLiteral("Выключено"));

    flag.set(true);
    EXPECT_TRUE(updater.isPending());
    QCoreApplication::processEvents();
    EXPECT_TRUE(ruled.isEnabled());
    EXPECT_EQ(captioned.text(), QStringLiteral("Включено"));

    flag.set(false);
    // Runs the pass without the loop and also clears the request left by the flag's signal, so no
    // second pass follows.
    updater.updateNow();
    EXPECT_FALSE(ruled.isEnabled());
    EXPECT_FALSE(updater.isPending());
}

TEST(ActionUpdater, DestroyedAndRemovedActionsAreLeftOut)
{
    ui::ActionUpdater updater;
    int destroyedCalls = 0;
    int removedCalls = 0;
    auto doomed = std::make_unique<QAction>();
    QAction removed;
    updater.addHandler(doomed.get(), [&](QAction *) { ++destroyedCalls; });
    updater.addHandler(&removed, [&](QAction *) { ++removedCalls; });
    updater.updateNow();
    EXPECT_EQ(destroyedCalls, 1);
    EXPECT_EQ(removedCalls, 1);

    // The action dies while its handler is still registered. The next pass must leave it out
    // without touching the deleted object.
    doomed.reset();
    updater.remove(&removed);
    updater.updateNow();
    EXPECT_EQ(destroyedCalls, 1);
    EXPECT_EQ(removedCalls, 1);
}

TEST(ActionUpdater, FocusChangeRequestsAnUpdate)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QLineEdit;
    auto *second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    window.activateWindow();
    // hasFocus() needs an active window, and the focus has to settle before the updater exists so
    // that the change below is the one it notices.
    QApplication::setActiveWindow(&window);
    first->setFocus();
    QCoreApplication::processEvents();

    ui::ActionUpdater updater;
    QAction action;
    updater.add(&action, [&] { return second->hasFocus(); });
    // Clears what the setup left pending; otherwise isPending() below would prove nothing about
    // the focus change.
    updater.updateNow();
    EXPECT_FALSE(action.isEnabled());

    second->setFocus();
    ASSERT_TRUE(second->hasFocus());
    EXPECT_TRUE(updater.isPending());
    QCoreApplication::processEvents();
    EXPECT_TRUE(action.isEnabled());
}

} // namespace

#include "actionupdater_test.moc"
