// The grid's rows: heights from the font unless a text wraps, the frozen
// columns' view only while columns are frozen, and exact changes that keep
// the selection and the scroll position.

#include "people.h"

#include <platform/widgets/grids/dbgrid.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace widgets;
using widgets_test::boxes;
using widgets_test::People;

namespace {

// The dataset holder is declared before the grid, so the grid is destroyed first and its source is
// still alive then. 200 records in a window 300 pixels high need scrolling, which the scroll
// position test relies on.
struct Grid : ::testing::Test {
    People p {200};
    DbGrid grid {boxes()};

    void SetUp() override
    {
        grid.resize(400, 300);
        grid.setDataSource(&p.source);
        grid.show();
        // Row heights, visibility and scroll values are read later, so the window has to be on
        // screen first; if it does not come up, the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
};

} // namespace

TEST_F(Grid, FrozenViewExistsOnlyWhileColumnsAreFrozen)
{
    EXPECT_EQ(grid.frozenView(), nullptr);
    grid.setFrozenColumns(1);
    ASSERT_NE(grid.frozenView(), nullptr);
    EXPECT_TRUE(grid.frozenView()->isVisible());
    // A QPointer turns null when its object is destroyed, which tells a deleted view from one that
    // is merely let go.
    QPointer<QTableView> frozen = grid.frozenView();
    grid.setFrozenColumns(0);
    EXPECT_EQ(grid.frozenView(), nullptr);
    // A deleteLater() waits for the event loop, which does not run here, so deferred deletions are
    // carried out by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frozen.isNull()) << "gone, not hidden";
    grid.setFrozenColumns(2);
    ASSERT_NE(grid.frozenView(), nullptr);
    // Record numbers count from 1 and view rows from 0, so record 50 is row 49.
    p.people.setRecNo(50);
    EXPECT_EQ(grid.frozenView()->currentIndex().row(), 49) << "a new one shares the selection";
}

TEST_F(Grid, RowsFitTheirTextOnlyWhereItWraps)
{
    // 80 pixels hold the short names but not the long one posted below, which therefore wraps.
    grid.setColumnWidthPixels(0, 80);
    grid.setRowsFitText(true);
    const int normal = grid.verticalHeader()->defaultSectionSize();
    EXPECT_EQ(grid.QTableView::rowHeight(0), normal) << "a short text keeps the font's height";
    p.people.first();
    p.people.edit();
    p.people.fieldByName("Name").setAsString("Очень длинное имя");
    p.people.post();
    const int row = p.people.recNo() - 1;
    EXPECT_GT(grid.QTableView::rowHeight(row), normal) << "a wrapping text makes its row taller";
    p.people.edit();
    p.people.fieldByName("Name").setAsString("Аня");
    p.people.post();
    EXPECT_EQ(grid.QTableView::rowHeight(p.people.recNo() - 1), normal);
}

TEST_F(Grid, PostAndDeleteKeepSelectionAndScrollPosition)
{
    QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
    p.people.setRecNo(120);
    // Lets any scrolling still pending finish, so that the value read next is the settled one.
    QApplication::processEvents();
    const int scrolled = grid.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    const auto nameAt = [&](int row) { return grid.model()->index(row, 0).data().toString(); };
    grid.selectionModel()->select(grid.model()->index(118, 0), QItemSelectionModel::Select);
    ASSERT_EQ(nameAt(118), QString("Имя 119"));
    // through another cursor: a row added, one changed, one deleted above;
    // the selection stays on its record, the view where it was
    db::DataSet other("Other");
    other.cloneCursor(p.people, true);
    other.append();
    other.fieldByName("ID").setAsInteger(1000);
    other.fieldByName("Name").setAsString("Имя 1000");
    other.post();
    // Record 119 is the selected one, at row 118. It is edited before the deletion, after which it
    // would be record 118.
    other.setRecNo(119);
    other.edit();
    other.fieldByName("Born").setAsString("01.02.2003");
    other.post();
    other.setRecNo(10);
    other.deleteRecord();
    EXPECT_EQ(resets.count(), 0);
    // 200 records, one added and one deleted. Deleting record 10 moves the selected row from 118
    // to 117 and the current row from 119 to 118.
    EXPECT_EQ(grid.model()->rowCount(), 200);
    EXPECT_TRUE(grid.selectionModel()->isSelected(grid.model()->index(117, 0)));
    EXPECT_EQ(nameAt(117), QString("Имя 119"));
    EXPECT_EQ(grid.verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(grid.currentIndex().row(), 118) << "the current record, one row up";
}

TEST_F(Grid, ASortKeepsTheSelectionOnTheSameRecords)
{
    QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
    QSignalSpy layouts(grid.model(), &QAbstractItemModel::layoutChanged);
    const auto nameAt = [&](int row) { return grid.model()->index(row, 0).data().toString(); };
    p.people.setRecNo(120);
    grid.selectionModel()->select(grid.model()->index(5, 0), QItemSelectionModel::Select);
    ASSERT_EQ(nameAt(5), QString("Имя 6"));
    p.people.setIndexFieldNames("Name"); // Имя 1, Имя 10, Имя 100, ...
    EXPECT_EQ(resets.count(), 0) << "a new order is a layout change";
    EXPECT_EQ(layouts.count(), 1);
    // In text order row 5 holds Имя 103, after 1, 10, 100, 101 and 102.
    ASSERT_NE(nameAt(5), QString("Имя 6")) << "the rows did move";
    // This gives one index for each selected cell, and the current record may be selected too, so
    // the name is looked for among all of them.
    const QModelIndexList selected = grid.selectionModel()->selectedIndexes();
    QStringList names;
    for (const QModelIndex &i : selected)
        names << i.data().toString();
    EXPECT_TRUE(names.contains(QString("Имя 6"))) << names.join(u',').toStdString();
    EXPECT_EQ(p.people.fieldByName("Name").asString(), "Имя 120");
    EXPECT_EQ(nameAt(grid.currentIndex().row()), QString("Имя 120")) << "the current record is current still";
    EXPECT_EQ(grid.model()->rowCount(), 200);
}
