/*
 * Puts up a busy notice over a plain window and checks that it is visible and exposed before any
 * work would start, and that its window and the wait cursor are gone once the notice leaves its
 * scope. The label and the bar are reached by object name, so those names are part of what is
 * tested. The second test runs the show-and-paint helper on its own, on a widget with no notice
 * around it.
 */
#include <platform/ui/busynotice.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

TEST(BusyNotice, SaysWhatIsGoingOnWithAWaitCursorWhileItLives)
{
    QWidget main;
    main.resize(400, 300);
    main.show();
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    // A QPointer turns null when its widget is destroyed, so the check after the block tells a
    // deleted window from one that is only hidden.
    QPointer<QWidget> shown;
    {
        ui::BusyNotice notice(&main, QStringLiteral("Сохранение данных..."));
        shown = notice.window();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        ASSERT_TRUE(shown->windowHandle());
        EXPECT_TRUE(shown->windowHandle()->isExposed()) << "painted before the work starts";
        auto *label = shown->findChild<QLabel *>(QStringLiteral("BusyText"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("Сохранение данных..."));
        // At least as wide as its text on one line, so the text is not cut off.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        auto *bar = shown->findChild<QProgressBar *>(QStringLiteral("BusyBar"));
        ASSERT_NE(bar, nullptr);
        // QProgressBar shows a running bar without a percentage when its minimum and maximum are
        // both 0.
        EXPECT_EQ(bar->maximum(), 0) << "a running bar";
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BusyNotice, ShowPaintedNowLeavesTheWindowMappedAndPainted)
{
    QWidget window;
    window.resize(200, 100);
    ui::showPaintedNow(window);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(window.windowHandle());
    EXPECT_TRUE(window.windowHandle()->isExposed());
}
