#include "people.h"

#include <platform/widgets/editors/dbedit.h>
#include <platform/widgets/editors/dbnavigator.h>
#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/grouping/groupinggrid.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

#include <memory>

using namespace widgets;
using widgets_test::boxes;
using widgets_test::People;

// A source destroyed before the controls bound to it tells them: they read
// null from then on, show nothing, and never call into it again, neither
// while the dataset keeps changing nor when they are destroyed themselves.
TEST(SourceLifetime, ControlsAndModelsOutliveTheirSource)
{
    People p;
    auto source = std::make_unique<db::DataSource>(&p.people);
    auto window = std::make_unique<QWidget>();
    auto *grid = new DbGrid(boxes(), window.get());
    grid->setDataSource(source.get());
    auto *edit = new DbEdit(boxes(), window.get());
    edit->setDataField(source.get(), "Name");
    auto *navigator = new DbNavigator(boxes(), window.get());
    navigator->setDataSource(source.get());
    auto *grouping = new GroupingGrid(boxes(), window.get());
    grouping->setDataSource(source.get());
    grouping->setColumns({"Name", "Grp"});
    DataSetModel model(source.get());
    window->show();
    QApplication::processEvents();
    ASSERT_EQ(model.rowCount(), 5);
    ASSERT_EQ(edit->text(), QString("Имя 1"));
    ASSERT_TRUE(navigator->button(DbNavigator::Button::Next)->isEnabled());

    source.reset();
    EXPECT_EQ(grid->dataSource(), nullptr);
    EXPECT_EQ(model.dataSource(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(navigator->dataSource(), nullptr);
    EXPECT_FALSE(navigator->button(DbNavigator::Button::Next)->isEnabled());
    EXPECT_EQ(grouping->dataSource(), nullptr);
    EXPECT_EQ(grouping->dataSet(), nullptr);
    EXPECT_TRUE(edit->text().isEmpty()) << "an editor without a source shows nothing";

    // the dataset goes on; what was bound to the gone source hears nothing
    p.people.next();
    p.addPerson(6, "Новый", 10);
    QApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 0);
    window.reset(); // each control lets go of a source that is no longer there
}
