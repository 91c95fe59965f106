// What printing and export take of a register grid's selection.
#include "people.h"

#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/grids/gridsheet.h>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTest>

#include <functional>
#include <vector>

using namespace widgets;
using widgets_test::People;

namespace {

// The edit gives record 3 a birth date, while the other records whose dates the tests compare have
// none, so both a filled and an empty date cell can be checked. The dataset is declared before the
// grid and so outlives it.
struct SheetFixture : ::testing::Test {
    People p {8};
    DbGrid grid {widgets_test::boxes()};

    void SetUp() override
    {
        grid.resize(400, 300);
        grid.setDataSource(&p.source);
        p.people.setRecNo(3); // model row 2
        p.people.edit();
        p.people.fieldByName("Born").setAsString("09.01.2019");
        p.people.post();
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    // The texts of a sheet, row by row.
    static QList<QStringList> texts(const GridSheet &sheet)
    {
        QList<QStringList> out;
        // One Row serves all the calls, so fillRow() has to replace the cells of the row before;
        // otherwise the texts would pile up from line to line.
        exporting::Row row;
        for (std::size_t r = 0; r < sheet.rowCount(); ++r) {
            sheet.fillRow(r, row);
            QStringList line;
            for (const exporting::Cell &c : row.cells)
                line << c.text;
            out << line;
        }
        return out;
    }
    // The row is a model row, counted from 0 without the title row that a sheet puts first.
    QString name(int row) const { return grid.dataModel()->text(row, grid.columnIndex(QStringLiteral("Name"))); }
};

TEST_F(SheetFixture, NoSelectionGivesNoRowsNotEvenTheTitles)
{
    // Takes away whatever showing the grid with a current record may have selected.
    grid.clearGridSelection();
    const GridSheet sheet(grid);
    EXPECT_EQ(sheet.rowCount(), 0u);
    EXPECT_TRUE(sheet.columns().empty());
}

TEST_F(SheetFixture, SelectedRowsWithGapsKeepTheirOrderUnderTheTitleRowAndAboveTheFooter)
{
    const int cols = grid.dataModel()->columnCount();
    // Rows 5 and 6 go in first and row 1 after them, so the order 1, 5, 6 expected below cannot
    // come from the order of selecting. Each range spans all columns, which makes this a selection
    // of rows.
    QItemSelection sel(grid.dataModel()->index(5, 0), grid.dataModel()->index(6, cols - 1));
    sel.select(grid.dataModel()->index(1, 0), grid.dataModel()->index(1, cols - 1));
    grid.selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(grid.selectionKind(), DbGrid::SelectionKind::Rows);
    grid.setFooterVisible(true);
    grid.setFooterText(0, QStringLiteral("Итого"));
    const GridSheet sheet(grid, QStringLiteral("Люди"));
    EXPECT_EQ(sheet.title(), QStringLiteral("Люди"));
    EXPECT_EQ(texts(sheet),
              (QList<QStringList> {{"Имя", "Группа", "Родился"},
                                   {name(1), "Вторая", ""},
                                   {name(5), "Вторая", ""},
                                   {name(6), "Первая", ""},
                                   {"Итого", "", ""}}));
    exporting::Row row;
    // One title, three records and one footer make five sheet rows, numbered 0 to 4.
    sheet.fillRow(0, row);
    EXPECT_EQ(row.kind, exporting::RowKind::Title);
    sheet.fillRow(4, row);
    EXPECT_EQ(row.kind, exporting::RowKind::Footer);
}

TEST_F(SheetFixture, RectangleTakesTheVisibleColumnsInsideItAndTypedDates)
{
    // Rows 2 to 3 and columns 0 to 2. Hiding column 1 afterwards leaves columns 0 and 2, so the
    // sheet's second column is the date.
    grid.selectRectangle(2, 0, 3, 2);
    grid.setColumnVisible(1, false);
    const GridSheet sheet(grid);
    ASSERT_EQ(sheet.columns().size(), 2u);
    EXPECT_EQ(sheet.columns()[1].title, QStringLiteral("Родился"));
    exporting::Row row;
    sheet.fillRow(1, row); // the record at row 2
    EXPECT_EQ(row.cells[0].kind, exporting::CellKind::Text);
    EXPECT_EQ(row.cells[1].kind, exporting::CellKind::Date);
    EXPECT_EQ(row.cells[1].text, QStringLiteral("09.01.2019"));
    EXPECT_EQ(row.cells[1].dateTime.date(), QDate(2019, 1, 9));
    // The record at row 3 has no date, and its cell is Empty rather than a Date without a value.
    sheet.fillRow(2, row);
    EXPECT_EQ(row.cells[1].kind, exporting::CellKind::Empty);

    // without titles shown there is no title row
    grid.horizontalHeader()->hide();
    const GridSheet bare(grid);
    EXPECT_EQ(texts(bare), (QList<QStringList> {{name(2), "09.01.2019"}, {name(3), ""}}));
}

TEST_F(SheetFixture, SelectedColumnsAndSelectAllTakeEveryRecord)
{
    grid.selectColumns(2, 2);
    const GridSheet columns(grid);
    ASSERT_EQ(columns.columns().size(), 1u);
    // Eight records and the title row.
    EXPECT_EQ(columns.rowCount(), 9u);
    grid.selectAll();
    const GridSheet all(grid);
    EXPECT_EQ(all.columns().size(), 3u);
    EXPECT_EQ(all.rowCount(), 9u);
    // modelRow() counts the records alone, without the title row, so the last of the eight is
    // number 7.
    EXPECT_EQ(all.selection().modelRow(7), 7);
}

// Printing takes the whole grid whatever is selected: every row in the
// grid's order and every visible column in the order shown.
TEST_F(SheetFixture, WholeScopeTakesEveryRowAndVisibleColumnWhateverIsSelected)
{
    // moveSection() takes positions on screen, so column 2 is first turned into its visual index.
    // The order shown becomes 2, 0, 1.
    grid.horizontalHeader()->moveSection(grid.horizontalHeader()->visualIndex(2), 0);
    // Nothing, whole rows, a single cell and a whole column: the whole scope has to give the same
    // rows and columns for each of them.
    const auto select = std::vector<std::function<void()>> {
        [&] { grid.clearGridSelection(); },
        [&] { grid.selectRows(1, 2); },
        [&] { grid.selectionModel()->select(grid.dataModel()->index(4, 1), QItemSelectionModel::ClearAndSelect); },
        [&] { grid.selectColumns(1, 1); },
    };
    for (std::size_t i = 0; i < select.size(); ++i) {
        SCOPED_TRACE(i);
        select[i]();
        const GridSelection whole(grid, GridSelection::Scope::Whole);
        EXPECT_EQ(whole.recordCount(), std::size_t(grid.dataModel()->rowCount()));
        ASSERT_EQ(whole.columns().size(), 3u);
        // columns() holds model columns, so its first entry is 2, the column now shown at position
        // 0.
        EXPECT_EQ(whole.columns().front(), 2) << "in the order shown";
        for (std::size_t r = 0; r < whole.recordCount(); ++r)
            EXPECT_EQ(whole.modelRow(r), int(r));
        EXPECT_TRUE(whole.hasTitles());
    }
}

// Ctrl+click on titles adds columns and takes one out again, Shift+click
// takes the shown columns from the last one clicked; any other selection
// starts anew.
TEST_F(SheetFixture, ColumnsChosenByTitleClicksWithCtrlAndShift)
{
    grid.selectionModel()->select(grid.dataModel()->index(4, 1), QItemSelectionModel::ClearAndSelect);
    grid.selectColumnByTitle(0, Qt::ControlModifier);
    EXPECT_EQ(grid.selectedColumns(), QList<int>({0})) << "a cell selected before is no column";
    grid.selectColumnByTitle(2, Qt::ControlModifier);
    EXPECT_EQ(grid.selectedColumns(), QList<int>({0, 2}));
    EXPECT_EQ(grid.selectionKind(), DbGrid::SelectionKind::Columns);
    // Taking column 0 out still makes it the last one clicked, so the Shift+click on column 2
    // below spans 0 to 2 and brings column 1 in as well.
    grid.selectColumnByTitle(0, Qt::ControlModifier);
    EXPECT_EQ(grid.selectedColumns(), QList<int>({2}));
    grid.selectColumnByTitle(2, Qt::ShiftModifier); // from column 0, the last one clicked
    EXPECT_EQ(grid.selectedColumns(), QList<int>({0, 1, 2}));
    grid.selectColumnByTitle(1, Qt::NoModifier);
    EXPECT_EQ(grid.selectedColumns(), QList<int>({1}));
    const GridSheet sheet(grid);
    EXPECT_EQ(sheet.columns().size(), 1u);
    EXPECT_EQ(sheet.rowCount(), 9u);
}

} // namespace
