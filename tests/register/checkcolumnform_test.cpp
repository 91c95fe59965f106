/*
 * Drives the column setup window against the failures grid of a real list window, both opened
 * through the host. A test prepares the grid, opens the setup window over it, changes the order
 * list, the sort list or the fixed count, and presses OK. Results are read back from the grid's
 * columns, markers and frozen count, from the data set's index, and from the setup window, whose
 * lists are reloaded after a successful OK. The setup window must be opened through openSetup,
 * which names the list window as the host's grid target beforehand.
 */
#include "registerfixture.h"

#include "register/checkcolumnform.h"
#include "register/faultekviewform.h"

#include <platform/widgets/grids/dbgrid.h>

#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using widgets::SortMarker;

// a window of another part of the program
constexpr frame::WindowId kOtherWindow {"QWidget"};

class CheckColumnFormTest : public RegisterTest {
protected:
    // The factories capture this, so dm, dialogs and host are read when a window is opened, not
    // when it is registered.
    void registerWindows() override
    {
        host->registerWindow(frame::win::TFaultekViewForm,
                             [this] { return new TFaultekViewForm(*dm, dialogs, *host); });
        host->registerWindow(frame::win::TCheckColumnForm, [this] { return new TCheckColumnForm(*host, dialogs); });
        // A bare widget is enough here: its only job is to take the activation away from the setup
        // window.
        host->registerWindow(kOtherWindow, [] {
            auto *w = new QWidget;
            w->setWindowTitle(QStringLiteral("другое окно"));
            return w;
        });
    }
    // The base part has to run first, because the list window is opened through host right after
    // it.
    void SetUp() override
    {
        RegisterTest::SetUp();
        list = qobject_cast<TFaultekViewForm *>(host->open(frame::win::TFaultekViewForm));
        settle();
        grid = list->failureGrid();
    }
    TCheckColumnForm *openSetup()
    {
        // Focus and target are settled while the list window is still the active child. Once the
        // setup window is open, activeChild could return that window instead of the list.
        grid->setFocus();
        host->setGridTarget(host->activeChild());
        auto *form = qobject_cast<TCheckColumnForm *>(host->open(frame::win::TCheckColumnForm));
        settle();
        return form;
    }
    // Matches the whole caption and returns the first hit, or null when no row has it. Callers
    // that use the result directly rely on the caption being present.
    static QTreeWidgetItem *rowOf(QTreeWidget *l, const QString &caption)
    {
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            if (l->topLevelItem(i)->text(0) == caption)
                return l->topLevelItem(i);
        return nullptr;
    }
    // Column 0 holds the caption; in the sort list column 1 holds the direction, so the same
    // helper reads both.
    static QStringList captions(QTreeWidget *l, int column = 0)
    {
        QStringList out;
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            out << l->topLevelItem(i)->text(column);
        return out;
    }
    // Goes through the button rather than adding a row itself, so the form's own handling of
    // repeated and hidden columns takes part in the test.
    void addSortKey(TCheckColumnForm *form, const QString &caption)
    {
        form->TLCustomize()->setCurrentItem(rowOf(form->TLCustomize(), caption));
        form->SpeedButtonDown()->click();
    }
    // Picks a direction in the sort list's drop-down.
    void pickDirection(TCheckColumnForm *form, const QString &caption, const QString &direction)
    {
        QTreeWidget *l = form->sortTree();
        QTreeWidgetItem *row = rowOf(l, caption);
        // An ASSERT in a helper returns from the helper only; the calling test goes on and fails
        // at its own checks.
        ASSERT_TRUE(row);
        l->setCurrentItem(row, 1); // the editor opens at once
        auto *box = l->findChild<QComboBox *>();
        // If changing the current cell did not open the editor, it is opened explicitly. The box
        // is searched for among the tree's descendants because the view creates it only while a
        // cell is edited.
        if (!box) {
            l->editItem(row, 1);
            box = l->findChild<QComboBox *>();
        }
        ASSERT_TRUE(box);
        EXPECT_EQ(box->count(), 2);
        box->setCurrentIndex(box->findText(direction));
        // Both slots are protected in the Qt view, so they are called by name. The commit must
        // come before the close, because closing discards the editor together with a choice not
        // yet written to the row.
        QMetaObject::invokeMethod(l, "commitData", Q_ARG(QWidget *, box));
        QMetaObject::invokeMethod(l, "closeEditor", Q_ARG(QWidget *, box),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
        EXPECT_EQ(row->text(1), direction);
    }
    // Drags the row onto the row of `onto` in the list `target` (the drag
    // started in `from`).
    void drag(TCheckColumnForm *form, QTreeWidget *from, const QString &row, QTreeWidget *target, const QString &onto)
    {
        from->setCurrentItem(rowOf(from, row));
        // No real drag is running, and the events below carry empty mime data, so the form is told
        // here which list the row comes from.
        form->TLCustomizeStartDrag(from);
        // visualItemRect works in viewport coordinates, which is why the events go to the viewport
        // and not to the tree itself.
        const QPoint at = target->visualItemRect(rowOf(target, onto)).center();
        QMimeData mime;
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target->viewport(), &enter);
        // A target that refuses the enter event gets no move or drop, just as in a real drag; the
        // leave event ends the attempt.
        if (!enter.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(target->viewport(), &leave);
            return;
        }
        QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target->viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target->viewport(), &drop);
    }
    QStringList gridFields() const
    {
        QStringList out;
        for (int i = 0; i < grid->columnCount(); ++i)
            out << grid->column(i).fieldName;
        return out;
    }
    SortMarker marker(const char *field) const
    {
        return grid->sortMarker(grid->columnIndex(QString::fromLatin1(field)));
    }

    // Both pointers belong to the list window opened in SetUp and are valid only while it stays
    // open.
    TFaultekViewForm *list = nullptr;
    widgets::DbGrid *grid = nullptr;
};

TEST_F(CheckColumnFormTest, LoadsEveryColumnAndTheSortKeysOfTheTargetGrid)
{
    // The marker and the hidden column are set before the setup window opens, because it takes its
    // lists from the grid at that moment.
    grid->setSortMarker(grid->columnIndex("NDate"), SortMarker::Descending);
    grid->setColumnVisible(grid->columnIndex("ID_Faultek"), false);
    TCheckColumnForm *form = openSetup();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->objectName(), QStringLiteral("CheckColumnForm"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Настройка таблицы"));
    EXPECT_EQ(form->targetGrid(), grid);
    QTreeWidget *order = form->TLCustomize();
    // The hidden ID_Faultek column counts among the 14 and keeps its place as row 0, only
    // unticked.
    ASSERT_EQ(order->topLevelItemCount(), 14);
    EXPECT_EQ(order->topLevelItem(2)->text(0), QStringLiteral("Дата"));
    EXPECT_EQ(TCheckColumnForm::visibleValue(order->topLevelItem(0)), QStringLiteral("False"));
    EXPECT_EQ(TCheckColumnForm::visibleValue(order->topLevelItem(2)), QStringLiteral("True"));
    // Compared by address: the row refers to the grid's own column, not to a copy of it.
    EXPECT_EQ(TCheckColumnForm::rowColumn(order->topLevelItem(2)), &grid->column(2));
    EXPECT_EQ(captions(form->sortTree()), QStringList({"Дата"}));
    EXPECT_EQ(captions(form->sortTree(), 1), QStringList({"убыв."}));
    EXPECT_EQ(form->EditFix()->text(), QStringLiteral("0"));
    EXPECT_EQ(form->SpeedButtonDown()->toolTip(), QStringLiteral("Сортировать по данной колонке"));
    EXPECT_EQ(form->SpeedButtonUp()->toolTip(), QStringLiteral("Не сортировать по данной колонке"));
}

TEST_F(CheckColumnFormTest, HidingAColumnKeepsItInTheOrderListUnticked)
{
    TCheckColumnForm *form = openSetup();
    rowOf(form->TLCustomize(), "Количество")->setCheckState(1, Qt::Unchecked);
    form->ButtonOk()->click();
    EXPECT_FALSE(grid->column(grid->columnIndex("NCount")).visible);
    // The row is looked up again because OK reloads the list, and the item found before the click
    // may no longer exist.
    QTreeWidgetItem *row = rowOf(form->TLCustomize(), "Количество");
    ASSERT_TRUE(row);
    EXPECT_EQ(TCheckColumnForm::visibleValue(row), QStringLiteral("False"));
    EXPECT_TRUE(host->find(frame::win::TCheckColumnForm)); // stays open
}

TEST_F(CheckColumnFormTest, AddButtonAddsOnceAndRefusesHiddenColumns)
{
    TCheckColumnForm *form = openSetup();
    addSortKey(form, "Дата");
    // The second request for the same column adds no row. A new key starts as descending, "убыв.".
    addSortKey(form, "Дата");
    EXPECT_EQ(captions(form->sortTree()), QStringList({"Дата"}));
    EXPECT_EQ(captions(form->sortTree(), 1), QStringList({"убыв."}));
    // The refusal goes by the tick in the form: OK has not been pressed, so the grid still shows
    // the column.
    rowOf(form->TLCustomize(), "Подпись")->setCheckState(1, Qt::Unchecked);
    addSortKey(form, "Подпись");
    EXPECT_EQ(dialogs.texts(), QStringList({"Нельзя сортировать невидимые колонки"}));
    EXPECT_EQ(captions(form->sortTree()), QStringList({"Дата"}));
    form->sortTree()->setCurrentItem(form->sortTree()->topLevelItem(0));
    form->SpeedButtonUp()->click();
    EXPECT_EQ(form->sortTree()->topLevelItemCount(), 0);
    form->SpeedButtonUp()->click(); // nothing focused: nothing happens
}

TEST_F(CheckColumnFormTest, DragReordersWithinItsOwnListOnly)
{
    TCheckColumnForm *form = openSetup();
    // The dragged row takes the place of the row it is dropped on. "Подпись" goes from 13 to 1 and
    // "№" moves from 1 to 2, while row 0 stays put.
    drag(form, form->TLCustomize(), "Подпись", form->TLCustomize(), "№");
    EXPECT_EQ(form->TLCustomize()->topLevelItem(1)->text(0), QStringLiteral("Подпись"));
    // onto the other list: refused
    addSortKey(form, "Дата");
    drag(form, form->TLCustomize(), "Количество", form->sortTree(), "Дата");
    EXPECT_EQ(captions(form->sortTree()), QStringList({"Дата"}));
    form->ButtonOk()->click();
    EXPECT_EQ(grid->column(1).fieldName, QStringLiteral("Podpis"));
    EXPECT_EQ(grid->column(2).fieldName, QStringLiteral("RecN"));
    EXPECT_EQ(gridFields().size(), 14);
}

TEST_F(CheckColumnFormTest, TwoKeySortWithDirectionsOrdersTheFailures)
{
    TCheckColumnForm *form = openSetup();
    addSortKey(form, "Расположения");
    addSortKey(form, "Дата");
    pickDirection(form, "Расположения", "возр.");
    // the date becomes the first key by dragging it onto the location row
    drag(form, form->sortTree(), "Дата", form->sortTree(), "Расположения");
    EXPECT_EQ(captions(form->sortTree()), QStringList({"Дата", "Расположения"}));
    form->ButtonOk()->click();
    EXPECT_EQ(marker("NDate"), SortMarker::Descending);
    EXPECT_EQ(marker("Reactor"), SortMarker::Ascending);
    // sortPosition counts from 1, so the first key gives 1 and not 0.
    EXPECT_EQ(grid->sortPosition(grid->columnIndex("NDate")), 1);
    EXPECT_EQ(keys(dm->cliFaultek, "ID_Faultek"), std::vector<int64_t>({3, 5, 4, 2, 6}));
    EXPECT_EQ(captions(form->sortTree(), 1), QStringList({"убыв.", "возр."}));

    // every sort row removed: no markers, an index without fields
    for (int i = 0; i < 2; ++i) {
        // Row 0 is removed each time because the remaining row moves up into its place.
        form->sortTree()->setCurrentItem(form->sortTree()->topLevelItem(0));
        form->SpeedButtonUp()->click();
    }
    form->ButtonOk()->click();
    EXPECT_TRUE(grid->markedColumns().isEmpty());
    // The index definition itself remains; only its field list becomes empty.
    EXPECT_EQ(dm->cliFaultek.indexDefs().at(0).fields, "");
}

TEST_F(CheckColumnFormTest, SortedColumnUntickedStaysSortedButLeavesTheSortList)
{
    TCheckColumnForm *form = openSetup();
    // The key is added while the column is still ticked, since a hidden column would be refused.
    addSortKey(form, "Дата");
    rowOf(form->TLCustomize(), "Дата")->setCheckState(1, Qt::Unchecked);
    form->ButtonOk()->click();
    EXPECT_FALSE(grid->column(grid->columnIndex("NDate")).visible);
    EXPECT_EQ(marker("NDate"), SortMarker::Descending);
    EXPECT_EQ(form->sortTree()->topLevelItemCount(), 0);
}

TEST_F(CheckColumnFormTest, FrozenColumnsFromTheUpDownArrows)
{
    TCheckColumnForm *form = openSetup();
    // The count does not go below zero: pressing "fewer" at 0 leaves 0.
    form->fixFewerButton()->click();
    EXPECT_EQ(form->EditFix()->text(), QStringLiteral("0"));
    form->fixMoreButton()->click();
    form->fixMoreButton()->click();
    EXPECT_EQ(form->EditFix()->text(), QStringLiteral("2"));
    form->ButtonOk()->click();
    EXPECT_EQ(grid->frozenColumns(), 2);
    EXPECT_EQ(form->EditFix()->text(), QStringLiteral("2"));
}

TEST_F(CheckColumnFormTest, NonNumericFixedCountIsReportedAfterTheColumnsAreApplied)
{
    TCheckColumnForm *form = openSetup();
    addSortKey(form, "Дата");
    form->EditFix()->setText(QStringLiteral("два"));
    form->ButtonOk()->click();
    // OK applies the columns and sort markers before it converts the count. The bad text therefore
    // costs only the frozen columns, which stay at 0, and the reload that would have replaced the
    // text.
    ASSERT_EQ(dialogs.shown(ui::BoxKind::Error).size(), 1);
    EXPECT_EQ(marker("NDate"), SortMarker::Descending);
    EXPECT_EQ(grid->frozenColumns(), 0);
    EXPECT_EQ(form->EditFix()->text(), QStringLiteral("два")); // no reload
}

TEST_F(CheckColumnFormTest, ResetAndAnotherWindowCloseWithoutApplying)
{
    TCheckColumnForm *form = openSetup();
    rowOf(form->TLCustomize(), "Дата")->setCheckState(1, Qt::Unchecked);
    // Reset discards the pending untick and closes the window, so the column is still visible in
    // the grid.
    form->resetButton()->click();
    settle();
    EXPECT_FALSE(host->find(frame::win::TCheckColumnForm));
    EXPECT_TRUE(grid->column(grid->columnIndex("NDate")).visible);

    form = openSetup();
    ASSERT_TRUE(form);
    rowOf(form->TLCustomize(), "Дата")->setCheckState(1, Qt::Unchecked);
    addSortKey(form, "Подпись");
    // Activating any other window must drop the pending untick and the new sort key alike, which
    // the two grid checks below confirm.
    host->open(kOtherWindow);
    settle();
    EXPECT_FALSE(host->find(frame::win::TCheckColumnForm));
    EXPECT_TRUE(grid->column(grid->columnIndex("NDate")).visible);
    EXPECT_TRUE(grid->markedColumns().isEmpty());

    // the list window clicked while the setup is open closes it as well
    form = openSetup();
    host->mdi()->setActiveSubWindow(host->find(frame::win::TFaultekViewForm));
    settle();
    EXPECT_FALSE(host->find(frame::win::TCheckColumnForm));
}

TEST_F(CheckColumnFormTest, PanelHeightIsStored)
{
    TCheckColumnForm *form = openSetup();
    form->splitter()->setSizes({140, 300});
    // The splitter fits the requested sizes to the room it has, so the real height is read back
    // instead of expecting 140.
    const int height = form->orderPanel()->height();
    // Even Reset keeps the panel height: it drops the column changes, not the window's own layout.
    form->resetButton()->click();
    settle();
    form = openSetup();
    EXPECT_EQ(form->orderPanel()->height(), height);
}

} // namespace
