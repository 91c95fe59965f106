/*
 * Checks that boundDataSource and gridOf find the data control from the control itself or from a
 * widget inside it, and give null for an unbound widget; boundDataSource also accepts null.
 */
#include "people.h"

#include <platform/widgets/editors/databound.h>
#include <platform/widgets/editors/dbdateedit.h>
#include <platform/widgets/editors/dbedit.h>
#include <platform/widgets/grids/dbgrid.h>

#include <gtest/gtest.h>

#include <QLineEdit>

using namespace widgets;
using widgets_test::boxes;
using widgets_test::People;

TEST(BoundDataSource, IsFoundFromTheControlOrAWidgetInsideIt)
{
    People p;
    QWidget window;
    auto *grid = new DbGrid(boxes(), &window);
    grid->setDataSource(&p.source);
    auto *date = new DbDateEdit(boxes(), &window);
    // Bound to another source than the grid and the edit, so the result tells which control was
    // found although all share one window.
    date->setDataField(&p.groupSource, "Title");
    auto *edit = new DbEdit(boxes(), &window);
    edit->setDataField(&p.source, "Name");
    auto *plain = new QLineEdit(&window);

    EXPECT_EQ(boundDataSource(grid), &p.source);
    EXPECT_EQ(boundDataSource(grid->viewport()), &p.source) << "where the cell editor lives";
    EXPECT_EQ(boundDataSource(date->lineEdit()), &p.groupSource);
    EXPECT_EQ(boundDataSource(edit), &p.source);
    EXPECT_EQ(boundDataSource(plain), nullptr);
    EXPECT_EQ(boundDataSource(nullptr), nullptr);
    EXPECT_EQ(gridOf(grid->viewport()), grid);
    EXPECT_EQ(gridOf(edit), nullptr);
}
