/*
 * Checks that the wait cursor lasts exactly as long as its guard object, whether the scope ends
 * normally or by an exception. Qt keeps override cursors on a stack, so nested guards must give
 * back what lay beneath them, and each test has to leave the stack empty.
 */
#include <platform/ui/waitcursor.h>

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

// An empty stack gives nullopt, so a test can compare shapes without a null check.
std::optional<Qt::CursorShape> overrideShape()
{
    if (const QCursor *cursor = QGuiApplication::overrideCursor())
        return cursor->shape();
    return std::nullopt;
}

TEST(WaitCursor, ShowsWaitCursorAndRestoresOnEveryExitPath)
{
    ASSERT_EQ(overrideShape(), std::nullopt);
    {
        ui::WaitCursor wait;
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(overrideShape(), std::nullopt);

    EXPECT_THROW(
        {
            ui::WaitCursor wait;
            throw std::runtime_error("walk failed");
        },
        std::runtime_error);
    EXPECT_EQ(overrideShape(), std::nullopt);
}

TEST(WaitCursor, NestsAndGivesBackTheCursorThatWasThere)
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    {
        ui::WaitCursor outer;
        {
            ui::WaitCursor inner;
            EXPECT_EQ(overrideShape(), Qt::WaitCursor);
        }
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    // Both guards have taken off their own cursor, which uncovers the cross set before them.
    EXPECT_EQ(overrideShape(), Qt::CrossCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(overrideShape(), std::nullopt);
}

} // namespace
