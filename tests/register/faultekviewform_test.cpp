/*
 * Checks the failures list window: its columns, sorting through the title menu, the parameter grid
 * that follows the current failure, the status bar, and the layout kept between openings. A title
 * click only remembers a column and shows the menu; the chosen item sets the marker, and the
 * markers become an index on the failures data set. Closing the window stores the layout and the
 * next opening reads it back, so these tests close, sometimes restart, and open again before
 * comparing.
 */
#include "registerfixture.h"

#include "register/faultekviewform.h"
#include "register/gridlayout.h"

#include <platform/widgets/grids/dbgrid.h>

#include <QImage>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>

namespace {

using widgets::SortMarker;

class FaultekViewFormTest : public RegisterTest {
protected:
    // dm is read inside the factory, so a window opened after restart() works with whatever dm
    // points to by then.
    void registerWindows() override
    {
        host->registerWindow(frame::win::TFaultekViewForm,
                             [this] { return new TFaultekViewForm(*dm, dialogs, *host); });
    }
    TFaultekViewForm *open()
    {
        auto *form = qobject_cast<TFaultekViewForm *>(host->open(frame::win::TFaultekViewForm));
        settle();
        return form;
    }
    void close(TFaultekViewForm *form)
    {
        // The form sits inside an MDI subwindow, and that one is closed, as a user would do. The
        // form pointer must not be used afterwards; callers get a new one from open().
        qobject_cast<QMdiSubWindow *>(form->parentWidget())->close();
        settle();
    }
    // The title click on a column and the menu item, as the user does it.
    void sortBy(TFaultekViewForm *form, const char *field, QAction *item)
    {
        const int c = form->failureGrid()->columnIndex(QString::fromLatin1(field));
        ASSERT_GE(c, 0);
        // The click must come before the item is triggered, because the item acts on the column
        // the click remembered.
        form->failureGrid()->clickTitle(c);
        EXPECT_TRUE(form->sortMenu()->isVisible());
        item->trigger();
        // Triggering the action from code does not close the popup. Left open, it would let the
        // visibility check of the next call pass without a new click.
        form->sortMenu()->hide();
    }
    static SortMarker marker(TFaultekViewForm *form, const char *field)
    {
        return form->failureGrid()->sortMarker(form->failureGrid()->columnIndex(QString::fromLatin1(field)));
    }
    static QStringList fieldOrder(const widgets::DbGrid *grid)
    {
        QStringList out;
        for (int i = 0; i < grid->columnCount(); ++i)
            out << grid->column(i).fieldName;
        return out;
    }
};

TEST_F(FaultekViewFormTest, OpensWithTheColumnsTitlesAndSettingsOfTheRegister)
{
    TFaultekViewForm *form = open();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->objectName(), QStringLiteral("FaultekViewForm"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Таблица отказов"));
    // Tests that address columns by number rely on this order: RecN is 1, NDate is 2 and Reactor
    // is 3.
    const QStringList expected = {"ID_Faultek",  "RecN",      "NDate",  "Reactor", "System",   "GroupNaimen", "Naimen",
                                  "ExectNaimen", "BriefCase", "NCount", "Action",  "Document", "DocRegN",     "Podpis"};
    EXPECT_EQ(fieldOrder(form->failureGrid()), expected);
    EXPECT_EQ(form->failureGrid()->columnTitle(0), QStringLiteral("ID_Faultek"));
    EXPECT_EQ(form->failureGrid()->columnTitle(2), QStringLiteral("Дата"));
    EXPECT_EQ(form->failureGrid()->columnTitle(3), QStringLiteral("Расположения"));
    EXPECT_EQ(fieldOrder(form->paramGrid()), QStringList({"RecN", "Param", "Value", "Dimention"}));
    // Automatic marking is off here, so a click leaves the choice to the menu, while multiple
    // marking allows a sort by several keys.
    EXPECT_FALSE(form->failureGrid()->autoSortMarking());
    EXPECT_TRUE(form->failureGrid()->multiSortMarking());
    EXPECT_TRUE(form->failureGrid()->isReadOnly());
    EXPECT_TRUE(form->paramGrid()->autoSortMarking());
    EXPECT_TRUE(form->failureGrid()->markedColumns().isEmpty());
    EXPECT_EQ(form->sortMenu()->actions().size(), 3);
    EXPECT_EQ(form->NoSorting()->text(), QStringLiteral("Нет сортировки"));
    EXPECT_EQ(form->SortDesc()->text(), QStringLiteral("По убыванию"));
    EXPECT_EQ(form->SortAsc()->text(), QStringLiteral("По возрастанию"));
    EXPECT_EQ(dm->cliFaultek.recNo(), 1);
    EXPECT_EQ(frame::focusedRegisterGrid(form), form->failureGrid());
    // a title click alone marks nothing: it offers the sort menu
    form->failureGrid()->clickTitle(2);
    EXPECT_TRUE(form->sortMenu()->isVisible());
    form->sortMenu()->hide();
    EXPECT_TRUE(form->failureGrid()->markedColumns().isEmpty());
}

TEST_F(FaultekViewFormTest, TwoKeySortOrdersTheFailuresAndSurvivesReopeningAndRestart)
{
    TFaultekViewForm *form = open();
    sortBy(form, "NDate", form->SortDesc());
    sortBy(form, "Reactor", form->SortAsc());
    EXPECT_EQ(marker(form, "NDate"), SortMarker::Descending);
    EXPECT_EQ(marker(form, "Reactor"), SortMarker::Ascending);
    // Failures 3 and 5 share the latest date, 4 and 2 an earlier one, and 6 has the oldest.
    // Reactor decides only inside the pairs.
    const std::vector<int64_t> order = {3, 5, 4, 2, 6};
    EXPECT_EQ(keys(dm->cliFaultek, "ID_Faultek"), order);
    ASSERT_EQ(dm->cliFaultek.indexDefs().size(), 1u);
    // Keys are listed in the order they were marked; descFields repeats just those that run
    // downwards.
    EXPECT_EQ(dm->cliFaultek.indexDefs()[0].fields, "NDate;Reactor");
    EXPECT_EQ(dm->cliFaultek.indexDefs()[0].descFields, "NDate");

    // a new direction on the first key keeps it first
    sortBy(form, "NDate", form->SortAsc());
    // Turning the date round reverses the groups, but 4 still precedes 2 and 3 precedes 5, as
    // Reactor remains ascending.
    EXPECT_EQ(keys(dm->cliFaultek, "ID_Faultek"), std::vector<int64_t>({6, 4, 2, 3, 5}));
    sortBy(form, "NDate", form->SortDesc());

    close(form);
    // Another order is put on the data set while the window is closed, so the old one can only
    // return from the stored markers.
    dm->cliFaultek.setIndexFieldNames("ID_Faultek");
    form = open();
    EXPECT_EQ(marker(form, "NDate"), SortMarker::Descending);
    EXPECT_EQ(marker(form, "Reactor"), SortMarker::Ascending);
    EXPECT_EQ(form->failureGrid()->sortPosition(form->failureGrid()->columnIndex("NDate")), 1);
    EXPECT_EQ(keys(dm->cliFaultek, "ID_Faultek"), order);
    EXPECT_EQ(dm->cliFaultek.recNo(), 1);

    close(form);
    restart();
    // Before the window opens the data is back in key order: the sort is kept with the window's
    // settings, not with the data.
    EXPECT_EQ(keys(dm->cliFaultek, "ID_Faultek"), std::vector<int64_t>({2, 3, 4, 5, 6}));
    form = open();
    EXPECT_EQ(marker(form, "NDate"), SortMarker::Descending);
    EXPECT_EQ(marker(form, "Reactor"), SortMarker::Ascending);
    EXPECT_EQ(keys(dm->cliFaultek, "ID_Faultek"), order);
}

TEST_F(FaultekViewFormTest, ParameterRowsKeepOneHeightBeforeAndAfterARestartAndFollowTheFont)
{
    // Row heights from one opening: at the window's normal font, and at the font enlarged by 8
    // pixels.
    struct Seen {
        int fresh;
        int grown;
    };
    // the rows' height, then again once the window's font is larger
    auto look = [this] {
        TFaultekViewForm *form = open();
        widgets::DbGrid *grid = form->paramGrid();
        Seen seen {grid->rowHeight(), 0};
        QFont larger = form->font();
        // pixelSize() is -1 for a font set in points, so this arithmetic depends on the window's
        // font being set in pixels.
        larger.setPixelSize(larger.pixelSize() + 8);
        form->setFont(larger);
        settle();
        seen.grown = grid->rowHeight();
        // The font is put back before closing, so the layout is stored at the normal size and the
        // second look starts from the same state.
        QFont back = form->font();
        back.setPixelSize(back.pixelSize() - 8);
        form->setFont(back);
        settle();
        close(form);
        return seen;
    };
    const Seen first = look();
    EXPECT_GT(first.grown, first.fresh) << "the rows follow the font";
    restart();
    const Seen again = look();
    // A stored layout must not pin the height: equal numbers in both looks mean the rows are still
    // measured from the font.
    EXPECT_EQ(again.fresh, first.fresh);
    EXPECT_EQ(again.grown, first.grown) << "after a restart the rows still follow the font";
}

TEST_F(FaultekViewFormTest, NoSortingOnTheOnlyMarkedColumnLeavesNoOrder)
{
    TFaultekViewForm *form = open();
    sortBy(form, "NDate", form->SortDesc());
    sortBy(form, "NDate", form->NoSorting());
    EXPECT_EQ(marker(form, "NDate"), SortMarker::None);
    EXPECT_TRUE(form->failureGrid()->markedColumns().isEmpty());
    // Clearing the last marker does not delete the index. One definition with no fields remains
    // and is still the active one.
    ASSERT_EQ(dm->cliFaultek.indexDefs().size(), 1u);
    EXPECT_EQ(dm->cliFaultek.indexDefs()[0].fields, "");
    EXPECT_EQ(dm->cliFaultek.indexName(), dm->cliFaultek.indexDefs()[0].name);
}

TEST_F(FaultekViewFormTest, SortItemNeedsAFocusedRegisterGridButActsOnTheRememberedColumn)
{
    TFaultekViewForm *form = open();
    const int date = form->failureGrid()->columnIndex("NDate");
    form->failureGrid()->clickTitle(date);
    form->sortMenu()->hide();
    // the parameter grid focused: still the failure grid's column
    form->paramGrid()->setFocus();
    form->SortDesc()->trigger();
    EXPECT_EQ(marker(form, "NDate"), SortMarker::Descending);
    EXPECT_TRUE(form->paramGrid()->markedColumns().isEmpty());
    EXPECT_EQ(form->titleColumn(), &form->failureGrid()->column(date));
}

TEST_F(FaultekViewFormTest, ParameterGridFollowsTheCurrentFailureAndItsTitlesOrderNothing)
{
    TFaultekViewForm *form = open();
    db::DataSet &pv = dm->cliFaultekParamValue;
    EXPECT_EQ(form->paramGrid()->dataSet(), &pv);
    // Record numbers start at 1. For a failure without parameters the inner loop has nothing to
    // check, and the row count comparison still covers it.
    for (int pos = 1; pos <= dm->cliFaultek.recordCount(); ++pos) {
        dm->cliFaultek.setRecNo(pos);
        const int64_t key = dm->cliFaultek.fieldByName("ID_Faultek").asInteger();
        for (int64_t owner : keys(pv, "IFaultek"))
            EXPECT_EQ(owner, key);
        EXPECT_EQ(form->paramGrid()->model()->rowCount(), pv.recordCount());
    }
    dm->cliFaultek.first();
    EXPECT_EQ(pv.recordCount(), 3);
    // a title click marks the column but the order stays the master's
    const std::vector<int64_t> before = keys(pv, "ID_FaultekParVal");
    form->paramGrid()->clickTitle(form->paramGrid()->columnIndex("Value"));
    EXPECT_NE(form->paramGrid()->sortMarker(2), SortMarker::None);
    EXPECT_EQ(keys(pv, "ID_FaultekParVal"), before);
    // IFaultek ties the rows to the current failure, so the detail must stay on this index
    // whatever its titles show.
    EXPECT_EQ(pv.indexFieldNames(), "IFaultek");
}

TEST_F(FaultekViewFormTest, StatusBarCountsRowsAndAnEmptyGridShowsPusto)
{
    TFaultekViewForm *form = open();
    failures::StatusBarActionUpdate(*host);
    EXPECT_EQ(failures::firstPanelText(form->statusBar()), QStringLiteral("Число строк в таблице - 5"));

    dm->cliFaultek.setFilterText("ID_Faultek = 999");
    dm->cliFaultek.setFiltered(true);
    // The count is asked for again after filtering; it follows the filtered rows, so it drops from
    // 5 to 0.
    failures::StatusBarActionUpdate(*host);
    EXPECT_EQ(failures::firstPanelText(form->statusBar()), QStringLiteral("Число строк в таблице - 0"));

    QImage image(200, 40, QImage::Format_ARGB32);
    QPainter painter(&image);
    widgets::DbGrid *grid = form->failureGrid();
    // Row -1 with no text stands for the line of an empty grid. The hook supplies the "<пусто>"
    // text and leaves drawDefault false, so the grid does not paint the cell again.
    widgets::CellDraw cell {grid->column(grid->columnIndex("RecN")), grid->columnField(1), -1, QString(), false, true};
    grid->drawCell(painter, QRect(0, 0, 80, 20), cell);
    EXPECT_EQ(cell.text, QStringLiteral("<пусто>"));
    EXPECT_FALSE(cell.drawDefault);
    grid->grab(); // paints the empty line through the hook without trouble

    dm->cliFaultek.setFiltered(false);
    // With a real row the same column keeps its number: the placeholder belongs to the empty grid
    // only.
    widgets::CellDraw numbered {grid->column(1), grid->columnField(1), 0, QStringLiteral("1"), false, true};
    grid->drawCell(painter, QRect(0, 0, 80, 20), numbered);
    EXPECT_EQ(numbered.text, QStringLiteral("1"));
    // other columns are drawn by the grid
    widgets::CellDraw date {grid->column(2), grid->columnField(2), 0, QStringLiteral("01.03.2020"), false, true};
    grid->drawCell(painter, QRect(0, 0, 80, 20), date);
    EXPECT_TRUE(date.drawDefault);
}

TEST_F(FaultekViewFormTest, StoredLayoutKeepsWidthsPositionsVisibilityAndPanelHeight)
{
    TFaultekViewForm *form = open();
    widgets::DbGrid *grid = form->failureGrid();
    // Moving the last column to the front shifts the others right by one, so NDate goes from
    // position 2 to 3.
    grid->moveColumn(grid->columnIndex("Podpis"), 0);
    grid->setColumnWidthPixels(grid->columnIndex("NDate"), 120);
    grid->setColumnVisible(grid->columnIndex("ID_Faultek"), false);
    form->splitter()->setSizes({230, 300});
    const int panelHeight = form->failurePanel()->height();
    // Closing is what writes the layout, so the store can be inspected only after this.
    close(form);

    {
        auto registry = settings::FormStorage::openStore(settings::Store::Registry);
        registry->beginGroup(QStringLiteral("TFaultekViewFormDBGridEh2"));
        // The first number is the position and the second the width: Podpis is at 0 and 78 wide.
        // NDate below begins with 3,120 for its shifted position and new width.
        EXPECT_EQ(registry->value(QStringLiteral("DBGridEh2.Podpis")).toString(), QStringLiteral("0,78,0,1,0,7,0"));
        EXPECT_TRUE(
            registry->value(QStringLiteral("DBGridEh2.NDate")).toString().startsWith(QStringLiteral("3,120,0,1,0")));
        EXPECT_TRUE(registry->value(QStringLiteral("Default")).isValid());
        // Leaving the group returns to the root, where childGroups lists one group for each grid.
        registry->endGroup();
        EXPECT_TRUE(registry->childGroups().contains(QStringLiteral("TFaultekViewFormDBGridEh1")));
        // a damaged value leaves its column as it is
        registry->setValue(QStringLiteral("TFaultekViewFormDBGridEh2/DBGridEh2.Action"), QStringLiteral("x,y"));
    }
    form = open();
    grid = form->failureGrid();
    EXPECT_EQ(grid->column(0).fieldName, QStringLiteral("Podpis"));
    EXPECT_EQ(grid->column(grid->columnIndex("NDate")).width, 120);
    EXPECT_FALSE(grid->column(grid->columnIndex("ID_Faultek")).visible);
    // The unreadable value is skipped and Action keeps its width of 79, while the other columns
    // are still restored.
    EXPECT_EQ(grid->column(grid->columnIndex("Action")).width, 79);
    EXPECT_EQ(form->failurePanel()->height(), panelHeight);
}

TEST_F(FaultekViewFormTest, DetailDatasetIsNotReSorted)
{
    TFaultekViewForm *form = open();
    form->paramGrid()->setSortMarker(2, SortMarker::Descending);
    // Called directly with the parameter grid. For the failures grid a marker leads to a new
    // index, but the detail must keep its link index and gain no definitions.
    form->sortMarkingChanged(form->paramGrid());
    EXPECT_EQ(dm->cliFaultekParamValue.indexFieldNames(), "IFaultek");
    EXPECT_TRUE(dm->cliFaultekParamValue.indexDefs().empty());
}

} // namespace
