/*
 * Exercises registerGridOf, which maps a widget to the DbGrid it is or sits in, and the
 * makeNavigator and makeHeading factories. Widgets made with new hang under a local window, which
 * deletes them when the test ends. The window is not shown and no events are processed, so the
 * checks read plain widget state.
 */
#include "people.h"

#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/grids/fieldlistgrid.h>
#include <platform/widgets/panes.h>

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace widgets;
using widgets_test::boxes;
using widgets_test::People;

TEST(Panes, RegisterGridOfAControlInsideIt)
{
    QWidget window;
    auto *grid = new DbGrid(boxes(), &window);
    auto *list = new FieldListGrid(boxes(), &window);
    auto *edit = new QLineEdit(&window);
    // Parented to the viewport and not to the grid, so the search has to climb two levels: editor,
    // viewport, grid.
    auto *inGridEditor = new QLineEdit(grid->viewport());
    EXPECT_EQ(registerGridOf(grid), grid);
    EXPECT_EQ(registerGridOf(grid->viewport()), grid);
    EXPECT_EQ(registerGridOf(inGridEditor), grid);
    EXPECT_EQ(registerGridOf(list), nullptr); // a field-list grid is none
    EXPECT_EQ(registerGridOf(edit), nullptr);
    EXPECT_EQ(registerGridOf(nullptr), nullptr);
}

TEST(Panes, NavigatorWithButtonsAndHintsAndHeading)
{
    // Declared before the window so that it is destroyed after it: the navigators bound to
    // p.source go while the source still exists.
    People p {3};
    QWidget window;
    using B = DbNavigator::Button;
    DbNavigator *nav = makeNavigator(boxes(), &p.source, QStringLiteral("nav"), &window,
                                     {{B::First, QStringLiteral("Первая")}, {B::Last, QStringLiteral("Последняя")}});
    EXPECT_EQ(nav->objectName(), QStringLiteral("nav"));
    EXPECT_EQ(nav->parentWidget(), &window);
    EXPECT_EQ(nav->buttons(), QList<B>({B::First, B::Last}));
    EXPECT_EQ(nav->hint(B::Last), QStringLiteral("Последняя"));
    EXPECT_EQ(nav->dataSource(), &p.source);
    // Without a button list the result must match a default-built navigator, so the default set is
    // not spelled out here.
    EXPECT_EQ(makeNavigator(boxes(), &p.source, QStringLiteral("all"), &window)->buttons(),
              DbNavigator(boxes()).buttons());

    QLabel *heading = makeHeading(QStringLiteral("Список"), QStringLiteral("Label1"), 17, &window);
    EXPECT_EQ(heading->text(), QStringLiteral("Список"));
    EXPECT_EQ(heading->font().pixelSize(), 17);
    EXPECT_TRUE(heading->font().bold() && heading->font().italic());
    EXPECT_EQ(heading->palette().color(QPalette::WindowText), QColor(Qt::blue));
}
