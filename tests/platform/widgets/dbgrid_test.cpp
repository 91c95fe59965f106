/*
 * Drives DbGrid and FieldListGrid as a user or a window would, and checks the grid together with
 * the dataset behind it. The fixture joins 30 people, a scripted dialog object and a grid that is
 * already on screen, so confirmations and errors end in a record the test can read. Moving the
 * grid's current cell moves the record, posting a changed one first, and moving the record moves
 * the grid. Cell editors commit from a queued call, so events must be processed after Return
 * before the dataset is read.
 */
#include "people.h"

#include <platform/ui/dialogs.h>
#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/grids/fieldlistgrid.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>

using namespace widgets;
using widgets_test::boxes;
using widgets_test::People;

namespace {

// The order of the members matters: grid is built last from dialogs and destroyed first, while its
// dialogs and data source still exist. The people have the IDs 1 to 30, so in the initial order ID
// 13 sits at row 12.
struct GridFixture : ::testing::Test {
    People p {30};
    ui::ScriptedDialogs dialogs;
    DbGrid grid {dialogs};

    void SetUp() override
    {
        grid.resize(400, 300);
        grid.setDataSource(&p.source);
        grid.show();
        // Focus, geometry and painting need a window that is really up. A fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    // QTest types only ASCII letters; Cyrillic text goes in as key events with text
    void type(const QString &text)
    {
        // One press per character, sent straight to the grid. The key code says nothing here, so
        // the receiver has to go by the event's text.
        for (QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(&grid, &press);
        }
    }

    // Gives the point to click in the header's viewport: the section's left edge plus half its
    // width, so a section at 100 that is 80 wide gives x = 140. The position allows for scrolling,
    // so a column scrolled out of view gives a point outside the viewport.
    QPoint titleCenter(int column) const
    {
        QHeaderView *h = grid.horizontalHeader();
        return QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    }
};

} // namespace

TEST(GridKinds, AreToldApartByType)
{
    DbGrid reg {boxes()};
    FieldListGrid list {boxes()};
    // Both pointers are plain QWidget, so the casts go by the type of the object itself. A
    // FieldListGrid passes as DbGridBase but not as DbGrid.
    QWidget *a = &reg, *b = &list;
    EXPECT_NE(qobject_cast<DbGrid *>(a), nullptr);
    EXPECT_EQ(qobject_cast<DbGrid *>(b), nullptr);
    EXPECT_NE(qobject_cast<DbGridBase *>(b), nullptr);
}

// A window sizes itself from its grid before either is shown: the size the
// grid asks for then holds its row numbers and titles, so its columns show
// whole without scrolling sideways once it is up.
TEST(GridSize, AskedBeforeTheFirstShowHoldsTheHeaders)
{
    People p {30};
    DbGrid grid {boxes()};
    grid.setDataSource(&p.source);
    // Asked while the row number header is not yet visible: a hint that counted only visible
    // headers would come out smaller than the one after the show.
    const QSize before = grid.sizeHint();
    ASSERT_FALSE(grid.verticalHeader()->isVisible());
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_GT(grid.verticalHeader()->width(), 0);
    EXPECT_EQ(before, grid.sizeHint()) << "the size asked before the show is the one asked after it";
    // Takes the hint at its word and gives the grid exactly that size; processing events lets the
    // layout settle before the scroll bar is looked at.
    grid.resize(before);
    QApplication::processEvents();
    EXPECT_FALSE(grid.horizontalScrollBar()->isVisible()) << "the columns fit the size the grid asked for";
}

TEST(FieldListGridTest, ShowsTheChosenFieldsWithTitlesAndWidths)
{
    People p;
    FieldListGrid grid {boxes()};
    grid.setDataSource(&p.source);
    EXPECT_EQ(grid.columnCount(), 3) << "by default the visible fields; the keys stay hidden";
    // Each entry holds a field, a width in letters and a title; an empty title falls back to the
    // field's own, here "Группа". Pixels are letters times letterWidth() plus 8, so 25 letters of
    // 7 pixels make 183.
    grid.setFieldList({{"Name", 25, "Человек"}, {"GrpTitle", 10, {}}});
    ASSERT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.columnTitle(0), QString("Человек"));
    EXPECT_EQ(grid.columnTitle(1), QString("Группа"));
    EXPECT_EQ(grid.columnWidth(0), 25 * grid.letterWidth() + 8);
    EXPECT_EQ(grid.columnWidth(1), 10 * grid.letterWidth() + 8);
    // An empty list does not empty the grid: it brings back the three default columns.
    grid.setFieldList({});
    EXPECT_EQ(grid.columnCount(), 3);
}

TEST_F(GridFixture, CurrentRowAndRecordFollowEachOther)
{
    p.people.setRecNo(7);
    EXPECT_EQ(grid.currentIndex().row(), 6);
    // Now from the grid to the dataset: row 12 is the record with ID 13, and the Down key goes on
    // to 14.
    grid.setCurrentIndex(grid.dataModel()->index(12, 0));
    EXPECT_EQ(p.currentId(), 13);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(p.currentId(), 14);
    p.people.last();
    EXPECT_EQ(grid.currentIndex().row(), 29);
    // a change of order keeps the record current and the grid on it
    p.people.setIndexFieldNames("Name");
    // The order by name may give the record another row, so the expected one is derived from
    // recNo() instead of being written as a number.
    EXPECT_EQ(grid.currentIndex().row(), p.people.recNo() - 1);
}

// A row that comes and goes again (an insert refused in its after-insert
// rule, or cancelled) leaves the record current that was current before: the
// grid does not hand the neighbour it showed meanwhile to the dataset.
TEST_F(GridFixture, InsertThatGoesAgainKeepsTheCurrentRecord)
{
    struct Way {
        const char *what;
        bool refuse;
        int at; // the record current before
    };
    // Record 8 stands for the middle of the data, 30 and 1 for its two ends, where a grid that
    // grabbed a neighbour would go wrong in different ways.
    for (const Way &way : {Way {"refused by its rule", true, 8}, Way {"cancelled", false, 8},
                           Way {"refused on the last row", true, 30}, Way {"cancelled on the first row", false, 1}}) {
        SCOPED_TRACE(way.what);
        p.people.setRecNo(way.at);
        const int before = p.currentId();
        // The hook holds the loop variable by reference, so it is taken off again before the next
        // case.
        p.people.afterInsert = [&](db::DataSet &ds) {
            if (way.refuse)
                ds.cancel();
        };
        p.people.insert();
        // Where the rule refused the insert, the record is already cancelled and this second
        // cancel must leave the current record alone.
        p.people.cancel();
        p.people.afterInsert = nullptr;
        EXPECT_EQ(p.currentId(), before);
        EXPECT_EQ(grid.currentIndex().row(), p.people.recNo() - 1);
        EXPECT_EQ(p.people.recordCount(), 30);
    }
}

TEST_F(GridFixture, InPlaceEditIsPostedWhenTheRowIsLeft)
{
    const QModelIndex cell = grid.dataModel()->index(2, 0);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    // edit() opens the editor as a child of the viewport, so it is looked up there by its type.
    auto *editor = grid.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), 20) << "the field's size";
    editor->setText("Пётр");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the editor commits from a queued call
    // Return hands the text to the dataset without posting it; the record stays in Edit until the
    // Down key leaves the row.
    EXPECT_EQ(p.people.state(), db::DataSetState::Edit);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(p.people.state(), db::DataSetState::Browse);
    // Down has moved on to record 4, so the test goes back to 3 to read what was stored.
    p.people.setRecNo(3);
    EXPECT_EQ(p.name(), "Пётр");
}

TEST_F(GridFixture, LookupColumnDropDownSetsTheKey)
{
    // Column 1 is GrpTitle, a text looked up through the key in Grp. Choosing an entry must change
    // that key, because two groups share the same text and the text alone cannot tell them apart.
    const QModelIndex cell = grid.dataModel()->index(0, 1);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    auto *box = grid.viewport()->findChild<QComboBox *>();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentIndex(), 0) << "the record's own group";
    box->setCurrentIndex(2); // "Вторая" under key 30, not the first of that text
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    p.people.post();
    EXPECT_EQ(p.people.fieldByName("Grp").asInteger(), 30);
    EXPECT_EQ(grid.dataModel()->text(0, 1), QString("Вторая"));
}

TEST_F(GridFixture, ReadOnlyGridOpensNoEditor)
{
    grid.setReadOnly(true);
    const QModelIndex cell = grid.dataModel()->index(0, 0);
    grid.setCurrentIndex(cell);
    // F2 is the usual key for opening a cell editor, so it is the one to try against a read-only
    // grid.
    QTest::keyClick(&grid, Qt::Key_F2);
    EXPECT_EQ(grid.viewport()->findChild<QLineEdit *>(), nullptr);
}

// Column 2 goes from unmarked to Ascending, Descending and back to unmarked. Column 0 is marked in
// between and so comes second in the sort, until column 2 drops out and leaves it alone in the
// list.
TEST_F(GridFixture, AutomaticMarkingCyclesOnTitleClicks)
{
    grid.setAutoSortMarking(true);
    QSignalSpy changed(&grid, &DbGrid::sortMarkersChanged);
    QSignalSpy clicked(&grid, &DbGrid::titleClicked);
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {}, titleCenter(2));
    EXPECT_EQ(grid.sortMarker(2), SortMarker::Ascending);
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {}, titleCenter(0));
    // Calling clickTitle counts as a click: two mouse clicks and two calls give four of each
    // signal.
    grid.clickTitle(2);
    EXPECT_EQ(grid.sortMarker(2), SortMarker::Descending);
    EXPECT_EQ(grid.markedColumns(), (QList<int> {2, 0})) << "in marking order";
    // Sort positions count from 1; 0 means that the column takes no part in the sort.
    EXPECT_EQ(grid.sortPosition(2), 1);
    EXPECT_EQ(grid.sortPosition(0), 2);
    EXPECT_EQ(grid.sortPosition(1), 0);
    grid.clickTitle(2);
    EXPECT_EQ(grid.sortMarker(2), SortMarker::None);
    EXPECT_EQ(grid.markedColumns(), (QList<int> {0}));
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(clicked.count(), 4);
    EXPECT_TRUE(grid.selectionModel()->selectedIndexes().size() <= 1) << "a title click selects no column";
}

TEST_F(GridFixture, ManualMarkingLeavesMarkersToTheWindow)
{
    QSignalSpy changed(&grid, &DbGrid::sortMarkersChanged);
    QSignalSpy clicked(&grid, &DbGrid::titleClicked);
    // Automatic marking has not been turned on, so the click only reports its column and leaves
    // markers to whoever listens.
    grid.clickTitle(1);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().at(0).toInt(), 1);
    EXPECT_EQ(grid.sortMarker(1), SortMarker::None);
    EXPECT_EQ(changed.count(), 0);

    grid.setSortMarker(2, SortMarker::Descending);
    grid.setSortMarker(0, SortMarker::Ascending);
    grid.setSortMarker(2, SortMarker::Ascending); // a new direction keeps the place
    EXPECT_EQ(grid.markedColumns(), (QList<int> {2, 0}));
    // Column 0 moves to first place in the sort and column 2 shifts to second; positions count
    // from 1 here too.
    grid.setSortPosition(0, 1);
    EXPECT_EQ(grid.markedColumns(), (QList<int> {0, 2}));
    // the list follows the columns when they move
    grid.moveColumn(2, 0);
    // Born has gone from column 2 to 0 and Name from 0 to 1, so the list {0, 2} turns into {1, 0}:
    // the same fields in the same sort order under new numbers.
    EXPECT_EQ(grid.column(0).fieldName, QString("Born"));
    EXPECT_EQ(grid.markedColumns(), (QList<int> {1, 0}));
    // With multiple marking off, marking a column drops the markers of the others, so only column
    // 2 is left of three.
    grid.setMultiSortMarking(false);
    grid.setSortMarker(2, SortMarker::Descending);
    EXPECT_EQ(grid.markedColumns(), (QList<int> {2}));
    grid.clearSortMarkers();
    EXPECT_TRUE(grid.markedColumns().isEmpty());
    EXPECT_EQ(changed.count(), 0) << "the window raises the notification itself";
}

TEST_F(GridFixture, FrozenColumnsStayWhileScrollingSideways)
{
    // Three columns of 250 pixels make 750 in a grid 400 wide, which leaves something to scroll.
    for (int i = 0; i < 3; ++i)
        grid.setColumnWidthPixels(i, 250);
    QApplication::processEvents();
    grid.setFrozenColumns(1);
    EXPECT_EQ(grid.frozenColumns(), 1);
    // The frozen part is a table view of its own, laid over the grid: it shows the frozen columns
    // and hides the others.
    QTableView *frozen = grid.frozenView();
    EXPECT_TRUE(frozen->isVisible());
    EXPECT_FALSE(frozen->isColumnHidden(0));
    EXPECT_TRUE(frozen->isColumnHidden(1));
    const int left = frozen->geometry().left();
    // Scrolled as far right as it goes, the grid must leave the frozen view in its place, still
    // showing column 0 from its left edge.
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_GT(grid.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(frozen->geometry().left(), left);
    EXPECT_EQ(frozen->horizontalHeader()->sectionViewportPosition(0), 0);
    p.people.setRecNo(20);
    EXPECT_EQ(frozen->currentIndex().row(), 19) << "one selection for both parts";
    grid.setFrozenColumns(5);
    EXPECT_EQ(grid.frozenColumns(), 3) << "no more than there are columns";
    grid.setFrozenColumns(0);
    EXPECT_FALSE(frozen->isVisible());
}

TEST_F(GridFixture, FooterShowsTextsAndTheHook)
{
    grid.setFooterVisible(true);
    grid.setFooterText(0, "Итого");
    EXPECT_EQ(grid.footerText(0), QString("Итого"));
    QStringList drawn;
    // The entry in drawn is taken before the hook changes the cell, which is why Born is recorded
    // as "Born=" with nothing after it although the record count is put there next.
    grid.setFooterHook([&](QPainter &, const QRect &, CellDraw &cell) {
        drawn << cell.column.fieldName + "=" + cell.text;
        if (cell.column.fieldName == "Born")
            cell.text = QString::number(grid.dataSet()->recordCount());
    });
    // grab() paints the grid at once, so the hook has run by the time the next line looks at
    // drawn.
    grid.grab();
    EXPECT_TRUE(drawn.contains("Name=Итого"));
    EXPECT_TRUE(drawn.contains("Born="));
    EXPECT_LT(grid.viewport()->geometry().bottom(), grid.height() - grid.rowHeight())
        << "the cells leave room for the footer";
}

TEST_F(GridFixture, CellHookDrawsAnEmptyLineForAnEmptyDataSet)
{
    QList<int> rows;
    // A row of -1 tells the hook that the dataset has no records and that it is drawing the one
    // line shown in their place; real rows count from 0. Hooks that use the row as an index must
    // test for it.
    grid.setCellHook([&](QPainter &, const QRect &, CellDraw &cell) {
        if (cell.column.fieldName == "Name") {
            rows << cell.row;
            if (cell.row < 0)
                cell.text = "<empty>";
        }
    });
    grid.grab();
    EXPECT_TRUE(rows.contains(0));
    rows.clear();
    // The IDs start at 1, so this filter leaves no record.
    p.people.setFilterText("ID = 0");
    p.people.setFiltered(true);
    grid.grab();
    EXPECT_EQ(rows, (QList<int> {-1}));
}

TEST_F(GridFixture, SelectionKinds)
{
    using K = DbGrid::SelectionKind;
    grid.clearGridSelection();
    EXPECT_EQ(grid.selectionKind(), K::None);
    grid.selectRows(2, 4);
    EXPECT_EQ(grid.selectionKind(), K::Rows);
    EXPECT_EQ(grid.selectedRows(), (QList<int> {2, 3, 4}));
    // The arguments are top row, left column, bottom row and right column, while QRect takes the
    // column as x and the row as y. So (1, 0, 3, 1) comes back as the points (0, 1) and (1, 3).
    grid.selectRectangle(1, 0, 3, 1);
    EXPECT_EQ(grid.selectionKind(), K::Rectangle);
    EXPECT_EQ(grid.selectedRectangle(), QRect(QPoint(0, 1), QPoint(1, 3)));
    grid.selectColumns(1, 1);
    EXPECT_EQ(grid.selectionKind(), K::Columns);
    EXPECT_EQ(grid.selectedColumns(), (QList<int> {1}));
    grid.selectAll();
    EXPECT_EQ(grid.selectionKind(), K::All);
    EXPECT_EQ(grid.selectedRows().size(), 30);
    // Narrowing the allowed kinds leaves the present selection as it is; it only bars later
    // requests of another kind.
    grid.setAllowedSelections(DbGrid::Selection::Rows);
    grid.selectColumns(0, 0);
    EXPECT_EQ(grid.selectionKind(), K::All) << "a kind not allowed changes nothing";
}

TEST_F(GridFixture, IncrementalSearchLocatesOnTheCurrentColumn)
{
    // A read-only grid opens no cell editor, which leaves typed letters to the search.
    grid.setReadOnly(true);
    grid.setIncrementalSearch(true);
    p.addPerson(31, "Борис", 10);
    p.people.first();
    grid.setFocus();
    // The search ignores case: "бо" in small letters finds "Борис".
    type("бо");
    EXPECT_EQ(p.name(), "Борис");
    EXPECT_EQ(grid.searchText(), QString("бо"));
    type("x");
    EXPECT_EQ(grid.searchText(), QString("бо")) << "a letter that matches nothing is dropped";
    EXPECT_EQ(p.name(), "Борис");
    // Moving with an arrow key ends the search, so the next letter typed starts a new one.
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_TRUE(grid.searchText().isEmpty());
}

TEST_F(GridFixture, RowHeightAndLines)
{
    grid.setRowHeight(40);
    EXPECT_EQ(grid.rowHeight(), 40);
    EXPECT_EQ(grid.verticalHeader()->sectionSize(0), 40);
    // A number of lines replaces the fixed 40 pixels: the height becomes lines times line spacing
    // plus 6, so two lines of 15 pixels make 36.
    grid.setRowLines(2);
    EXPECT_EQ(grid.rowLines(), 2);
    EXPECT_EQ(grid.rowHeight(), 2 * grid.fontMetrics().lineSpacing() + 6);
}

// Wrapped cells are drawn and measured from layouts the grid keeps: pixel for
// pixel what the style draws, as high as it measures them, also after the
// font, the width or the text changes.
TEST_F(GridFixture, WrappedCellsLookAsTheStyleDrawsThem)
{
    // Renames whichever record is current and posts it at once, so the cursor has to be moved
    // first.
    const auto rename = [this](const std::string &name) {
        p.people.edit();
        p.people.fieldByName("Name").setAsString(name);
        p.people.post();
    };
    p.people.first();
    rename("Анна Мария фон Штерн");
    p.people.next();
    rename("Подполковник Иванов");
    p.people.first();
    const int name = grid.columnIndex(QStringLiteral("Name"));
    grid.setColumnWidthPixels(name, 70);
    grid.setRowsFitText(true);
    grid.setFocus();
    grid.setCurrentIndex(grid.model()->index(0, name));
    QAbstractItemDelegate *ours = grid.itemDelegate();
    // May live on the stack because a view takes no ownership of its delegate, but the grid's own
    // one must be back in place before this goes away.
    QStyledItemDelegate styles;
    // Paints the viewport and measures row 0 with the grid's own delegate and with a plain
    // QStyledItemDelegate, then compares pictures and heights. Nothing but the delegate changes
    // between the two pictures. The own delegate is put back and the row measured again at the
    // end, so each call leaves the grid ready for the next.
    const auto sameAsStyle = [&](const char *after) {
        const QImage mine = grid.viewport()->grab().toImage();
        grid.setItemDelegate(&styles);
        const QImage theirs = grid.viewport()->grab().toImage();
        grid.resizeRowToContents(0);
        const int theirHeight = grid.verticalHeader()->sectionSize(0);
        grid.setItemDelegate(ours);
        grid.resizeRowToContents(0);
        const int myHeight = grid.verticalHeader()->sectionSize(0);
        EXPECT_TRUE(mine == theirs) << after;
        EXPECT_EQ(myHeight, theirHeight) << after;
    };
    // If row 0 were no higher than an ordinary row, nothing would be wrapped and the comparisons
    // below would miss their subject.
    ASSERT_GT(grid.verticalHeader()->sectionSize(0), grid.rowHeight()) << "the text wraps";
    sameAsStyle("first paint");
    sameAsStyle("a repaint");
    QFont larger = grid.font();
    larger.setPointSize(larger.pointSize() + 3);
    grid.setFont(larger);
    sameAsStyle("a font change");
    grid.setColumnWidthPixels(name, 110);
    sameAsStyle("a width change");
    // rows of two lines: the last line shown ends in "…"
    grid.setRowsFitText(false);
    grid.setRowLines(2);
    // With fitting off the height no longer follows the text, so row 0 is brought down to two
    // lines by hand to cut the text short.
    grid.verticalHeader()->resizeSection(0, grid.rowHeight());
    sameAsStyle("rows lower than the text");
    grid.setRowLines(1);
    grid.setRowsFitText(true);
    // The same words in another order, equal in length: a kept layout that was checked by the
    // text's length alone would go on showing the old name.
    rename("Штерн фон Мария Анна");
    sameAsStyle("a text change");
    grid.selectRow(1);
    sameAsStyle("a selected row");
}

TEST_F(GridFixture, HiddenColumnsAndTitlesSurviveAReset)
{
    // Set before a record is added, because what a window chose for its columns has to outlast a
    // model reset; otherwise each new record would undo it.
    grid.setColumnVisible(1, false);
    grid.setColumnTitle(0, "Кто");
    grid.setColumnWidthPixels(0, 123);
    p.addPerson(40, "Ещё", 10); // the model is reset
    EXPECT_TRUE(grid.isColumnHidden(1));
    EXPECT_EQ(grid.columnWidth(0), 123);
    EXPECT_EQ(grid.dataModel()->headerData(0, Qt::Horizontal).toString(), QString("Кто"));
}

TEST_F(GridFixture, ContextMenuHookGetsTheColumn)
{
    // Neither a column nor the customary -1 for none, so a hook that never ran cannot pass for one
    // that got no column.
    int column = -2;
    grid.setContextMenuHook([&](const QPoint &, int c) { column = c; });
    const QRect cell = grid.visualRect(grid.dataModel()->index(0, 1));
    QContextMenuEvent e(QContextMenuEvent::Mouse, cell.center(), grid.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid.viewport(), &e);
    EXPECT_EQ(column, 1);
}

TEST_F(GridFixture, ColumnLayoutsApplyWhatTheyHoldAndLeaveTheRest)
{
    // Gives Name a marker beforehand, so that the marker of 0 in its layout has something to
    // remove.
    grid.setSortMarker(0, SortMarker::Ascending);
    QHash<QString, DbGrid::ColumnLayout> layouts;
    // The marker numbers map to directions: the checks below find 1 on Born as Descending and 0 on
    // Name as None. A value left out of a layout is unset, which is not the same as zero, and
    // leaves the column's own value alone.
    layouts["Born"] = {.position = 0, .width = 111, .marker = 1, .visible = 1, .sortPosition = 1};
    layouts["GrpTitle"] = {.position = 1, .marker = 2, .visible = 0, .sortPosition = 2};
    layouts["Name"] = {.position = 2, .marker = 0}; // no width: it keeps its own
    // Read before the layouts move the columns: Name is still column 0 here and column 2
    // afterwards.
    const int nameWidth = grid.column(0).width;
    grid.applyColumnLayouts(layouts);
    EXPECT_EQ(grid.column(0).fieldName, QString("Born"));
    EXPECT_EQ(grid.column(1).fieldName, QString("GrpTitle"));
    EXPECT_EQ(grid.column(2).fieldName, QString("Name"));
    EXPECT_EQ(grid.columnWidth(0), 111);
    EXPECT_EQ(grid.column(2).width, nameWidth);
    EXPECT_TRUE(grid.isColumnHidden(1));
    EXPECT_EQ(grid.markedColumns(), (QList<int> {0, 1})) << "hidden but sorted";
    EXPECT_EQ(grid.sortMarker(0), SortMarker::Descending);
    EXPECT_EQ(grid.sortMarker(2), SortMarker::None);

    // The way back: the column's state comes out in the same numbers that were applied, and a
    // hidden column keeps its marker and sort position.
    const DbGrid::ColumnLayout l = grid.columnLayout(1);
    EXPECT_EQ(*l.position, 1);
    EXPECT_EQ(*l.marker, 2);
    EXPECT_EQ(*l.visible, 0);
    EXPECT_EQ(*l.sortPosition, 2);
}

TEST_F(GridFixture, InsertedRecordBecomesTheCurrentRow)
{
    p.people.setRecNo(4);
    // The new row opens in front of record 4, so it takes row 3 and the grid's current row goes
    // with it.
    p.people.insert();
    EXPECT_EQ(grid.dataModel()->rowCount(), 31);
    EXPECT_EQ(grid.currentIndex().row(), 3);
    p.people.fieldByName("ID").setAsInteger(100);
    p.people.fieldByName("Name").setAsString("Вставка");
    // leaving the new row for another posts it and lands on the row chosen
    const QString target = grid.dataModel()->text(10, 0);
    grid.setCurrentIndex(grid.dataModel()->index(10, 0));
    EXPECT_EQ(p.people.state(), db::DataSetState::Browse);
    EXPECT_EQ(p.people.recordCount(), 31);
    // Compared by the name noted before the move, since the post may shift rows: the grid has to
    // end on the record that was chosen, whatever its number is by then.
    EXPECT_EQ(QString::fromStdString(p.name()), target);
    EXPECT_EQ(grid.currentIndex().row(), p.people.recNo() - 1);
}

TEST_F(GridFixture, KeysInsertDeleteAndMove)
{
    grid.setFocus();
    p.people.setRecNo(2);
    // Queued before the keys are pressed, one answer for each deletion, because a question with no
    // answer waiting throws.
    dialogs.enqueue({ui::Button::Cancel, ui::Button::Ok});
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(p.people.recordCount(), 30) << "Cancel keeps the row";
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(p.people.recordCount(), 29);
    EXPECT_EQ(dialogs.texts(), (QStringList {"Delete the record?", "Delete the record?"}));

    QTest::keyClick(&grid, Qt::Key_Insert);
    EXPECT_EQ(p.people.state(), db::DataSetState::Insert);
    // Escape cancels the record just inserted, which puts the dataset back in Browse.
    QTest::keyClick(&grid, Qt::Key_Escape);
    EXPECT_EQ(p.people.state(), db::DataSetState::Browse);

    grid.setEnterMovesToNextCell(true);
    grid.setCurrentIndex(grid.dataModel()->index(0, 0));
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(grid.currentIndex().column(), 1);

    grid.setReadOnly(true);
    QTest::keyClick(&grid, Qt::Key_Insert);
    EXPECT_EQ(p.people.state(), db::DataSetState::Browse) << "a read-only grid inserts nothing";
}

TEST_F(GridFixture, PickListColumnsEditByTheirTexts)
{
    // A pick list turns the column's editor into a combo box with exactly these texts. The chosen
    // text itself is stored, unlike in a lookup column, where the choice sets a key.
    grid.setColumnPickList(0, {"Один", "Два"});
    const QModelIndex cell = grid.dataModel()->index(0, 0);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    auto *box = grid.viewport()->findChild<QComboBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 2);
    box->setCurrentIndex(1);
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    p.people.post();
    EXPECT_EQ(p.name(), "Два");
}

TEST_F(GridFixture, WidthsInLettersFollowTheFontAndDraggedOnesStay)
{
    grid.setColumnWidthLetters(0, 20);
    grid.setColumnWidthPixels(1, 77);
    QFont big = grid.font();
    big.setPixelSize(30);
    grid.setFont(big);
    // The width given in letters is worked out again for the larger font, while the one given in
    // pixels stays at 77.
    EXPECT_EQ(grid.columnWidth(0), 20 * grid.letterWidth() + 8);
    EXPECT_EQ(grid.columnWidth(1), 77);
    grid.horizontalHeader()->resizeSection(0, 90); // as the user's drag does
    // A dragged width counts in pixels from then on: widthLetters drops to 0, so the column no
    // longer follows the font.
    EXPECT_EQ(grid.column(0).width, 90);
    EXPECT_EQ(grid.column(0).widthLetters, 0);
    EXPECT_EQ(grid.rowHeight(), grid.fontMetrics().lineSpacing() + 6) << "rows follow the font";
}

TEST_F(GridFixture, ARefusedCellTextGoesToTheErrorBox)
{
    const QModelIndex cell = grid.dataModel()->index(0, 2);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    auto *editor = grid.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText("31.02.2020");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    // On the bare model the same text makes setData throw; through the grid's editor it ends in
    // one error box, and the field stays null.
    ASSERT_EQ(dialogs.shown(ui::BoxKind::Error).size(), 1);
    EXPECT_TRUE(p.people.fieldByName("Born").isNull());
}

TEST_F(GridFixture, AFailedPostKeepsTheGridOnTheRecord)
{
    // Refuses each post by throwing; the exception's text is what the box shows.
    p.people.beforePost = [](db::DataSet &) { throw db::DataSetError("Нельзя"); };
    p.people.setRecNo(2);
    p.people.edit();
    p.people.fieldByName("Name").setAsString("Правка");
    // Going to row 5 means posting record 2 first. The post fails, so the dataset stays on record
    // 2 and the grid goes back to row 1, where the text can still be corrected or cancelled.
    grid.setCurrentIndex(grid.dataModel()->index(5, 0));
    EXPECT_EQ(dialogs.texts(), QStringList {"Нельзя"});
    EXPECT_EQ(p.people.recNo(), 2);
    EXPECT_EQ(grid.currentIndex().row(), 1);
    p.people.beforePost = nullptr;
    p.people.cancel();

    // an unchanged edit is dropped on the way, and the grid lands where it was sent
    p.people.edit();
    grid.setCurrentIndex(grid.dataModel()->index(5, 0));
    EXPECT_EQ(p.people.recNo(), 6);
    EXPECT_EQ(grid.currentIndex().row(), 5);
}

TEST(GridColumns, SeveralAddedAtOnceAreTheSameAsOneByOne)
{
    People p;
    DbGrid one {boxes()}, many {boxes()};
    for (DbGrid *g : {&one, &many})
        g->setDataSource(&p.source);
    // the defaults go, as with the first single column
    EXPECT_EQ(many.addColumns({"Born", "Name"}), 0);
    // The result is the index of the first column added: 0 for the first call, which replaced the
    // defaults, and 2 here, behind Born and Name.
    EXPECT_EQ(many.addColumns({"ID", "GrpTitle"}), 2);
    for (const char *name : {"Born", "Name", "ID", "GrpTitle"})
        one.addColumn(QString::fromLatin1(name));
    // Checked first, because the loop runs over the columns of one grid and uses the same numbers
    // for the other.
    ASSERT_EQ(many.columnCount(), one.columnCount());
    for (int c = 0; c < one.columnCount(); ++c) {
        EXPECT_EQ(many.column(c).fieldName, one.column(c).fieldName) << c;
        EXPECT_EQ(many.columnTitle(c), one.columnTitle(c)) << c;
        EXPECT_EQ(many.columnWidth(c), one.columnWidth(c)) << c;
        EXPECT_EQ(many.dataModel()->headerData(c, Qt::Horizontal), one.dataModel()->headerData(c, Qt::Horizontal));
    }
}
