/*
 * Checks that exceptions thrown while events are handled become message boxes and do not stop the
 * event loop. The fixture installs dialogs that record each box, errors are thrown from timer
 * slots and posted events, and processEvents() delivers them before the records are compared. The
 * last test calls runGuarded directly with dialogs of its own.
 */
#include <platform/db/errors.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Receives a posted event and runs whatever the test gave it.
class Thrower : public QObject {
public:
    explicit Thrower(std::function<void()> onEvent)
        : m_onEvent(std::move(onEvent))
    {
    }

    bool event(QEvent *event) override
    {
        // Only the posted User event runs the handler; its exception leaves event() and travels to
        // whoever delivered the event. Other events keep QObject's handling.
        if (event->type() == QEvent::User) {
            m_onEvent();
            return true;
        }
        return QObject::event(event);
    }

private:
    std::function<void()> m_onEvent;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { ui::Application::setDialogs(&m_dialogs); }
    // The application holds a pointer to a fixture member, so it is cleared before that member is
    // destroyed.
    void TearDown() override { ui::Application::setDialogs(nullptr); }

    ui::ScriptedDialogs m_dialogs;
};

TEST_F(ApplicationTest, ErrorLeavingATimerSlotIsShownAndTheLoopGoesOn)
{
    bool laterRan = false;
    QTimer::singleShot(0, qApp, [] { throw db::DataSetError("Поле не может быть пустым"); });
    // Runs within the same processEvents() call only if the first slot's exception was caught on
    // the way.
    QTimer::singleShot(0, qApp, [&] { laterRan = true; });
    QCoreApplication::processEvents();

    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_EQ(m_dialogs.shown().front().kind, ui::BoxKind::Error);
    EXPECT_EQ(m_dialogs.shown().front().text, QStringLiteral("Поле не может быть пустым"));
    EXPECT_TRUE(laterRan);
}

TEST_F(ApplicationTest, PostedEventHandlersReportByExceptionKind)
{
    struct Case {
        const char *name;
        std::function<void()> handler;
        QStringList shown;
    };
    const Case cases[] = {
        {"dataset error",
         [] { throw db::DataSetError("Ошибка набора данных"); },
         {QStringLiteral("Ошибка набора данных")}},
        {"abort is silent", [] { throw db::Abort(); }, {}},
        {"other std::exception", [] { throw std::runtime_error("disk full"); }, {QStringLiteral("disk full")}},
        {"no exception", [] {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.clear();
        Thrower thrower(c.handler);
        // Qt owns and deletes a posted event. The receiver lives until the end of this pass, after
        // processEvents() has delivered it.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        EXPECT_EQ(m_dialogs.texts(), c.shown);
    }
}

TEST_F(ApplicationTest, RunGuardedReportsAndTellsWhetherTheCodeFinished)
{
    ui::ScriptedDialogs dialogs;
    EXPECT_TRUE(ui::runGuarded(dialogs, [] {}));
    // Abort returns false yet shows nothing, so false does not mean the user saw a message.
    EXPECT_FALSE(ui::runGuarded(dialogs, [] { throw db::Abort(); }));
    EXPECT_TRUE(dialogs.shown().isEmpty());

    EXPECT_FALSE(ui::runGuarded(dialogs, [] { throw db::PacketError("Повреждённый пакет"); }));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown().front().kind, ui::BoxKind::Error);
    EXPECT_EQ(dialogs.shown().front().text, QStringLiteral("Повреждённый пакет"));
    // Nothing leaked into the dialogs the application reports through.
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
}

} // namespace
