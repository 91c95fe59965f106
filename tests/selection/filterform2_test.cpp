/*
 * Exercises the extended filter window against the data module: rows of caption, criterion and
 * value are put into cliFilters, the window is opened over them, and Apply turns them into filter
 * texts on the failure and parameter datasets. The tests then read those texts, the failures still
 * visible and the messages kept by the scripted dialogs. Rows and the filter in force are separate
 * state, so changing rows has no effect on the visible failures until Apply runs. Answers to
 * questions have to be prepared before the action that asks them, and the message log is cleared
 * just before a step whose messages are checked. The keyboard tests also need an active window.
 */
#include "fixture.h"

#include <selection/filterform2.h>

#include <platform/db/dataset.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dbnavigator.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

namespace {

// Adds to the window fixture the means to fill filter rows, click their cells and read the two
// resulting filter texts.
class ExtendedFilterWindow : public WindowFixture {
protected:
    // The form and its subwindow are kept as plain pointers which nothing here resets when the
    // window closes. After a close or a restart, call open again before using them.
    TFilterForm2 *open()
    {
        m_form = new TFilterForm2(*m_dm, m_dialogs);
        m_frame = addChild(m_form);
        return m_form;
    }

    // Writes straight to the dataset, so it works with or without an open window, and leaves the
    // new row current. The Yes is prepared first, ahead of any question raised while the row is
    // added. FieldName is left unset here, so whatever it later holds was derived from the
    // caption.
    void addRow(const char *caption, const char *criteria, const char *value)
    {
        db::DataSet &ds = m_dm->cliFilters;
        m_dialogs.answerYes();
        ds.append();
        ds.fieldByName("ColumnName").setAsString(caption);
        ds.fieldByName("Criteria").setAsString(criteria);
        ds.fieldByName("Value").setAsString(value);
        ds.post();
    }

    // Clicks in the current row, so select the row first. Record numbers start at 1 and model rows
    // at 0, hence the subtraction: record 2 is model row 1. The cell's rectangle is in viewport
    // coordinates, which is why the click goes to the viewport and not to the grid. A failed
    // assert leaves only this helper; the calling test goes on.
    void clickCell(int column)
    {
        widgets::DbGrid *grid = m_form->rowGrid();
        const QModelIndex index = grid->model()->index(m_dm->cliFilters.recNo() - 1, column);
        ASSERT_TRUE(index.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }

    void gotoRow(int recNo) { m_dm->cliFilters.setRecNo(recNo); }

    // The text alone does not tell whether filtering is on, so tests about its removal read
    // filtered() as well.
    std::string record() const { return m_dm->cliFaultek.filterText(); }
    std::string param() const { return m_dm->cliFaultekParamValue.filterText(); }

    TFilterForm2 *m_form = nullptr;
    QMdiSubWindow *m_frame = nullptr;
};

using Keys = std::vector<int>;

TEST_F(ExtendedFilterWindow, ShowsLegendGridNavigatorAndCommands)
{
    TFilterForm2 *form = open();
    EXPECT_EQ(form->objectName(), QStringLiteral("FilterForm2"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Расширенный фильтр"));
    EXPECT_EQ(TFilterForm2::kLegend,
              QStringLiteral("=    равно или точное совпадение   >      больше\r\n"
                             "=*   совпадение от начала строки   <      меньше\r\n"
                             "*=*  совпадение в любой части        >=    больше или равно\r\n"
                             "<>   не равно                                     <=     меньше или равно"));
    // Splitting at the line feed counts the lines whether or not the label keeps the carriage
    // returns.
    EXPECT_EQ(form->legend()->text().split(QLatin1Char('\n')).size(), 4);
    EXPECT_EQ(form->rowGrid()->columnTitle(0), QStringLiteral("Поле"));
    EXPECT_EQ(form->rowGrid()->columnTitle(1), QStringLiteral("Условие"));
    EXPECT_EQ(form->rowGrid()->columnTitle(2), QStringLiteral("Значение"));
    EXPECT_EQ(form->ClearAll()->toolTip(), QStringLiteral("Очистить фильтр"));
    EXPECT_EQ(form->ApplyButton()->text(), QStringLiteral("Применить"));
    EXPECT_EQ(form->ApplyButton()->toolTip(), QStringLiteral("Применить фильтр"));
    EXPECT_EQ(form->CloseButton()->text(), QStringLiteral("Закрыть"));
    EXPECT_EQ(form->CloseButton()->toolTip(), QStringLiteral("Закрыть фильтр"));
    using B = widgets::DbNavigator::Button;
    // The order of this table matters: the button list gathered from it is compared with the
    // navigator's own list, so it fixes the buttons present, their sequence and their hints.
    const std::pair<B, const char *> hints[] = {
        {B::First, "Первая строка"},
        {B::PriorPage, "Назад 10 строк"},
        {B::Prior, "Предыдущая строка"},
        {B::Next, "Следующая строка"},
        {B::NextPage, "Следующие 10 строк"},
        {B::Last, "Последняя строка"},
        {B::Insert, "Добавить строку"},
        {B::Delete, "Удалить строку"},
        {B::Cancel, "Отменить ввод"},
        {B::SaveBookmark, "Сделать закладку"},
        {B::RestoreBookmark, "Перейти к закладке"},
    };
    QList<B> buttons;
    for (const auto &[button, hint] : hints) {
        buttons.append(button);
        EXPECT_EQ(form->navigator()->hint(button), QString::fromUtf8(hint));
    }
    EXPECT_EQ(form->navigator()->buttons(), buttons);
    EXPECT_TRUE(form->navigator()->confirmDelete());
}

// The lists depend on the row clicked: its caption decides which criteria fit and where the values
// come from. The rows cover a text field, a date, a caption that no field has and a parameter.
TEST_F(ExtendedFilterWindow, PickListsOnShowAndOnAClick)
{
    addRow("Причина отказа", "=", "износ");
    addRow("Дата", ">=", "01.01.2005");
    addRow("Цвет", "=", "x");
    addRow("Значение", "=", "5");
    TFilterForm2 *form = open();
    QStringList captions;
    // The expected captions are read from the visible fields, so a changed label or a hidden field
    // does not break the test. The three parameter captions follow them in a fixed order.
    for (const auto &f : m_dm->cliFaultek.fields()) {
        if (f->visible())
            captions.append(QString::fromStdString(f->displayLabel()));
    }
    captions << QStringLiteral("Наименование параметра") << QStringLiteral("Значение") << QStringLiteral("Размерность");
    EXPECT_EQ(form->pickList(TFilterForm2::ColumnNameColumn), captions);
    EXPECT_EQ(form->pickList(TFilterForm2::CriteriaColumn), TFilterForm2::kCriteria);

    // A text field is offered equality and the two wildcard forms; the date in row 2 gets the
    // other set.
    gotoRow(1);
    clickCell(TFilterForm2::CriteriaColumn);
    EXPECT_EQ(form->pickList(TFilterForm2::CriteriaColumn),
              (QStringList {QStringLiteral("="), QStringLiteral("=*"), QStringLiteral("*=*")}));
    // Values are listed as stored, so "износ" and "Износ" are two entries.
    clickCell(TFilterForm2::ValueColumn);
    EXPECT_EQ(form->pickList(TFilterForm2::ValueColumn),
              (QStringList {QStringLiteral("износ"), QStringLiteral("д'Артаньян"), QStringLiteral("Износ"),
                            QStringLiteral("<нет>")}));
    gotoRow(2);
    clickCell(TFilterForm2::CriteriaColumn);
    EXPECT_EQ(form->pickList(TFilterForm2::CriteriaColumn), TFilterForm2::kOtherCriteria);

    // under a filter the values are those of the visible records; for a
    // parameter caption those of the current failure
    m_dm->ApplyRecordFilter(QStringLiteral("Podpis like 'Иванов' "), QString());
    gotoRow(1);
    clickCell(TFilterForm2::ValueColumn);
    EXPECT_EQ(form->pickList(TFilterForm2::ValueColumn),
              (QStringList {QStringLiteral("износ"), QStringLiteral("Износ")}));
    // Moving to failure 3 narrows a parameter's values to the ones of that failure, here the
    // single 12.
    gotoFailure(3);
    gotoRow(4);
    clickCell(TFilterForm2::ValueColumn);
    EXPECT_EQ(form->pickList(TFilterForm2::ValueColumn), QStringList {QStringLiteral("12")});

    // Clearing the log makes the unknown caption's message the only text expected. The criteria
    // list is emptied by the failed lookup, while the value list keeps the 12 from the click
    // before.
    m_dialogs.clear();
    gotoRow(3);
    clickCell(TFilterForm2::CriteriaColumn);
    EXPECT_EQ(m_dialogs.texts(), QStringList {QStringLiteral("Не найдено поле <Цвет>")});
    EXPECT_TRUE(form->pickList(TFilterForm2::CriteriaColumn).isEmpty());
    clickCell(TFilterForm2::ValueColumn);
    EXPECT_EQ(form->pickList(TFilterForm2::ValueColumn), QStringList {QStringLiteral("12")}) << "left as it was";
}

TEST_F(ExtendedFilterWindow, TheThreeExampleRowsGiveTheirExpressions)
{
    addRow("Наименование отказа", "=*", "Насос");
    addRow("Дата", ">=", "01.02.2005");
    addRow("Значение", "*=*", "12");
    TFilterForm2 *form = open();
    // The third row is still current after the rows were added, so this is the field found for the
    // caption "Значение".
    EXPECT_EQ(m_dm->cliFilters.fieldByName("FieldName").asString(), "Value");
    // The middle row is made current because a walk through the rows would end on the first or the
    // last; finding row 2 afterwards shows that the position was restored.
    gotoRow(2);
    m_dialogs.clear();
    form->ApplyButton()->click();
    EXPECT_TRUE(m_dialogs.texts().isEmpty()) << m_dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(record(), "Naimen like 'Насос%' and NDate >=  '01.02.2005' ");
    EXPECT_EQ(param(), "Value like '%12%'");
    EXPECT_EQ(visibleFailures(), (Keys {1}));
    EXPECT_EQ(m_dm->cliFilters.recNo(), 2) << "the current row comes back";
}

// Two rows on one column make a range, as rows are joined by "and". The count is written without
// quotes and compared as a number.
TEST_F(ExtendedFilterWindow, CountsBareAndRangesOfTwoRows)
{
    addRow("Дата", ">=", "01.01.2005");
    addRow("Дата", "<=", "31.12.2005");
    addRow("Количество", ">", "1");
    TFilterForm2 *form = open();
    form->Apply()->trigger();
    EXPECT_EQ(record(), "NDate >=  '01.01.2005'  and NDate <=  '31.12.2005'  and NCount >  1 ");
    EXPECT_EQ(param(), "");
    EXPECT_EQ(visibleFailures(), (Keys {2}));
}

TEST_F(ExtendedFilterWindow, RowsAreKeptInTheSnapshotAcrossARestart)
{
    addRow("Причина отказа", "*=*", "знос");
    TFilterForm2 *form = open();
    EXPECT_EQ(m_dm->cliFilters.fieldByName("Criteria").asString(), "*=*") << "stored whole";
    // The window is closed before the restart, while the data module it was opened on is still in
    // use.
    ASSERT_TRUE(closeChild(m_frame));
    (void)form;
    restart();

    // The dataset reference is taken after the restart, so that it belongs to the data module in
    // use from then on.
    db::DataSet &ds = m_dm->cliFilters;
    ASSERT_EQ(ds.recordCount(), 1);
    ds.first();
    EXPECT_EQ(ds.fieldByName("ColumnName").asString(), "Причина отказа");
    EXPECT_EQ(ds.fieldByName("Criteria").asString(), "*=*");
    EXPECT_EQ(ds.fieldByName("Value").asString(), "знос");
    EXPECT_EQ(ds.fieldByName("FieldName").asString(), "BriefCase");
    EXPECT_FALSE(ds.fieldByName("CreateDate").isNull());
    EXPECT_FALSE(ds.fieldByName("UserName").asString().empty());
    // The reloaded row must still build a working filter. "знос" in any part of the text finds
    // failures 1 and 3, whose causes differ in the first letter's case.
    open()->Apply()->trigger();
    EXPECT_EQ(record(), "BriefCase like '%знос%'");
    EXPECT_EQ(visibleFailures(), (Keys {1, 3}));
}

// Closing the window tries to post a row still being edited. If a required field is empty the post
// is refused, the close is refused with it, and the row stays in editing so that the user can
// complete it.
TEST_F(ExtendedFilterWindow, HalfFilledRowKeepsTheWindowOpen)
{
    TFilterForm2 *form = open();
    db::DataSet &ds = m_dm->cliFilters;
    m_dialogs.answerYes();
    form->navigator()->click(widgets::DbNavigator::Button::Insert);
    ASSERT_TRUE(ds.isEditing());
    ds.fieldByName("ColumnName").setAsString("Дата");
    // The action states are refreshed by hand before they are read. With a row in editing,
    // clearing is not offered.
    form->updateActions();
    EXPECT_FALSE(form->ClearAll()->isEnabled());
    m_dialogs.clear();
    EXPECT_FALSE(closeChild(m_frame));
    EXPECT_EQ(m_dialogs.texts(), QStringList {QStringLiteral("Поле не может быть пустым")});
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_TRUE(ds.isEditing());

    ds.fieldByName("Criteria").setAsString(">=");
    ds.fieldByName("Value").setAsString("01.01.2006");
    // No post is called in the test: the close itself stores the completed row, which is why the
    // count is 1 and editing has ended.
    EXPECT_TRUE(closeChild(m_frame));
    EXPECT_EQ(ds.recordCount(), 1);
    EXPECT_FALSE(ds.isEditing());
}

// Apply either takes effect as a whole or changes nothing. The wildcard on a date is refused by
// the evaluator, the unknown caption already while the expression is built, and both must leave
// the earlier filter, its visible failures and the current row as they were.
TEST_F(ExtendedFilterWindow, RefusedCriterionOrUnknownCaptionLeavesTheFilterInForce)
{
    addRow("Подпись", "=", "Иванов");
    TFilterForm2 *form = open();
    form->Apply()->trigger();
    ASSERT_EQ(visibleFailures(), (Keys {1, 3}));

    struct Case {
        const char *caption;
        const char *criteria;
        const char *message; // empty: the evaluator's own, whatever it says
    };
    const Case cases[] = {
        {"Дата", "=*", ""},
        {"Цвет", "=", "Не найдено поле <Цвет>"},
    };
    for (const Case &c : cases) {
        addRow(c.caption, c.criteria, "01.02.2005");
        // Adding the row made it current; going back to row 1 lets the check below tell that a
        // failed Apply restores the position too.
        gotoRow(1);
        m_dialogs.clear();
        form->Apply()->trigger();
        ASSERT_EQ(m_dialogs.shown(ui::BoxKind::Error).size(), 1) << c.caption;
        if (*c.message)
            EXPECT_EQ(m_dialogs.texts(), QStringList {QString::fromUtf8(c.message)});
        else
            EXPECT_FALSE(m_dialogs.texts().first().isEmpty());
        EXPECT_EQ(record(), "Podpis like 'Иванов'") << c.caption;
        EXPECT_FALSE(m_dm->cliFaultekParamValue.filtered()) << c.caption;
        EXPECT_EQ(visibleFailures(), (Keys {1, 3})) << c.caption;
        EXPECT_EQ(m_dm->cliFilters.recNo(), 1) << c.caption;
        // Removes the bad row, which is the last one, so that the next case starts again from the
        // single good row.
        m_dm->cliFilters.last();
        m_dm->cliFilters.deleteRecord();
    }
}

TEST_F(ExtendedFilterWindow, ClearAllDeletesEveryRowAndALaterApplyRemovesFiltering)
{
    addRow("Подпись", "=", "Иванов");
    addRow("Наименование параметра", "=", "T");
    TFilterForm2 *form = open();
    form->Apply()->trigger();
    ASSERT_EQ(visibleFailures(), (Keys {1, 3}));
    form->updateActions();
    ASSERT_TRUE(form->ClearAll()->isEnabled());
    m_dialogs.clear();
    // Clearing removes the stored rows only. The filter already applied stays until the next
    // Apply, which finds no rows, builds two empty expressions and so switches filtering off on
    // both datasets.
    form->ClearAll()->trigger();
    EXPECT_TRUE(m_dialogs.texts().isEmpty()) << "no confirmation";
    EXPECT_EQ(m_dm->cliFilters.recordCount(), 0);
    EXPECT_EQ(visibleFailures(), (Keys {1, 3})) << "the filter in force stays";
    form->Apply()->trigger();
    EXPECT_FALSE(m_dm->cliFaultek.filtered());
    EXPECT_FALSE(m_dm->cliFaultekParamValue.filtered());
    EXPECT_EQ(visibleFailures(), (Keys {1, 2, 3, 4}));
}

TEST_F(ExtendedFilterWindow, EnterMovesOnAndControlDeleteAsks)
{
    addRow("Подпись", "=", "Иванов");
    addRow("Дата", ">=", "01.01.2005");
    TFilterForm2 *form = open();
    widgets::DbGrid *grid = form->rowGrid();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(grid->currentIndex().column(), 1);

    m_dialogs.clear();
    // The first question is answered with Cancel and both rows remain; the second with Ok and one
    // is left. The log was cleared before, so exactly two questions are counted.
    m_dialogs.enqueue(ui::Button::Cancel);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(m_dm->cliFilters.recordCount(), 2);
    m_dialogs.enqueue(ui::Button::Ok);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(m_dm->cliFilters.recordCount(), 1);
    EXPECT_EQ(m_dialogs.shown(ui::BoxKind::Question).size(), 2);
}

TEST_F(ExtendedFilterWindow, PickListOpensAsSoonAsEditingStarts)
{
    addRow("Подпись", "=", "Иванов");
    TFilterForm2 *form = open();
    // The grid can receive the focus and the keys only in an active window.
    m_area->activateWindow();
    QApplication::setActiveWindow(m_area.get());
    widgets::DbGrid *grid = form->rowGrid();
    grid->setFocus();
    for (int column : {TFilterForm2::ColumnNameColumn, TFilterForm2::CriteriaColumn}) {
        grid->setCurrentIndex(grid->model()->index(0, column));
        QTest::keyClick(grid, Qt::Key_F2);
        QCoreApplication::processEvents();
        QComboBox *box = nullptr;
        // Picks the visible combo box, since an editor that has been closed may still be among the
        // viewport's children until it is deleted.
        for (QComboBox *b : grid->viewport()->findChildren<QComboBox *>()) {
            if (b->isVisible())
                box = b;
        }
        ASSERT_NE(box, nullptr) << column;
        EXPECT_TRUE(box->view()->isVisible()) << column;
        // The list is closed first and then Esc ends the editing, so the next column starts
        // without an open editor. Pending deletions are sent explicitly because processEvents
        // alone may leave them waiting, and the old box would be found again.
        box->hidePopup();
        QTest::keyClick(box, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A list that opened with its cell's editing and was closed (by a pick, Esc
// or a click elsewhere) stays closed: the cell is left to the keyboard.
TEST_F(ExtendedFilterWindow, PickListOpensOncePerEditing)
{
    addRow("Подпись", "=", "Иванов");
    TFilterForm2 *form = open();
    m_area->activateWindow();
    QApplication::setActiveWindow(m_area.get());
    widgets::DbGrid *grid = form->rowGrid();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, TFilterForm2::ColumnNameColumn));
    QTest::keyClick(grid, Qt::Key_F2);
    QCoreApplication::processEvents();
    QComboBox *box = nullptr;
    for (QComboBox *b : grid->viewport()->findChildren<QComboBox *>()) {
        if (b->isVisible())
            box = b;
    }
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->view()->isVisible());
    box->hidePopup();
    // Giving the focus back to the box is the step that could open the list anew. The three rounds
    // of events leave time for an opening that was put off to a later turn of the event loop.
    box->setFocus();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(box->view()->isVisible()) << "the list opened again";
    EXPECT_TRUE(box->isVisible()) << "the cell is still being edited";
}

// Tab goes round the cells and leaves the grid past the last one (Shift+Tab
// before the first); Enter moves on like Tab but stays at the last cell.
TEST_F(ExtendedFilterWindow, TabLeavesTheGridPastItsLastCellEnterStays)
{
    addRow("Подпись", "=", "Иванов");
    addRow("Дата", ">=", "01.01.2005");
    TFilterForm2 *form = open();
    m_area->activateWindow();
    QApplication::setActiveWindow(m_area.get());
    widgets::DbGrid *grid = form->rowGrid();
    // Sets the focus every time, because a Tab that leaves the grid takes it away and the next
    // check has to start inside.
    auto at = [&](int row, int column) {
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, column));
    };
    at(0, TFilterForm2::ValueColumn);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, TFilterForm2::ColumnNameColumn));
    EXPECT_TRUE(grid->hasFocus());

    // With two rows, row 1 and the value column make the last cell. Tab is pressed right after
    // Enter from the same cell, so the two keys are compared under equal conditions.
    at(1, TFilterForm2::ValueColumn);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, TFilterForm2::ValueColumn));
    EXPECT_TRUE(grid->hasFocus()) << "Enter left the grid";
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_FALSE(grid->hasFocus()) << "Tab past the last cell stays in the grid";

    at(0, TFilterForm2::ColumnNameColumn);
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(grid->hasFocus()) << "Shift+Tab before the first cell stays in the grid";
}

// The columns share the grid's width, whatever the window's width: no cell
// lies out of view.
TEST_F(ExtendedFilterWindow, ColumnsFitTheGridsWidth)
{
    TFilterForm2 *form = open();
    widgets::DbGrid *grid = form->rowGrid();
    // The widths shrink from 900 to 480 and then grow to 700, so the columns have to follow in
    // both directions. The sum must equal the viewport exactly, so pixels left over from dividing
    // the width cannot be dropped.
    for (int width : {900, 480, 700}) {
        m_frame->resize(width, 400);
        QCoreApplication::processEvents();
        int total = 0;
        for (int i = 0; i < grid->horizontalHeader()->count(); ++i)
            total += grid->horizontalHeader()->isSectionHidden(i) ? 0 : grid->horizontalHeader()->sectionSize(i);
        EXPECT_EQ(total, grid->viewport()->width()) << width;
        EXPECT_GT(grid->horizontalHeader()->sectionSize(TFilterForm2::ColumnNameColumn),
                  grid->horizontalHeader()->sectionSize(TFilterForm2::CriteriaColumn))
            << width;
    }
}

} // namespace

// Stored rows keep the user's text as typed; the expression built from them
// writes a % as \% and a backslash as \\, and _ is a plain letter.
TEST_F(ExtendedFilterWindow, PercentUnderscoreAndBackslashInStoredRowsAreLetters)
{
    setCauses({{1, "износ 50%"}, {2, "Иван_в"}, {3, "износ 500"}, {4, "C:\\x"}});
    struct Case {
        const char *criteria;
        const char *value;
        const char *expression;
        Keys failures;
    };
    // A typed percent sign is escaped while the wildcards from the criterion stay bare: "50%" with
    // "*=*" becomes '%50\%%' and finds "износ 50%" but not "износ 500". The underscore needs no
    // escape, so "Иванов" does not find "Иван_в". The doubled backslashes follow from C++
    // literals: the value is C:\x and the expression holds C:\\x.
    const Case cases[] = {
        {"*=*", "50%", "BriefCase like '%50\\%%'", {1}}, {"=", "Иван_в", "BriefCase like 'Иван_в'", {2}},
        {"=*", "Иван_", "BriefCase like 'Иван_%'", {2}}, {"=", "Иванов", "BriefCase like 'Иванов'", {}},
        {"=", "C:\\x", "BriefCase like 'C:\\\\x'", {4}}, {"*=*", "0%_", "BriefCase like '%0\\%_%'", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        m_dialogs.clear();
        // Empties the rows left by the case before, with a Yes prepared for each deletion, so that
        // the expression comes from one row.
        while (!m_dm->cliFilters.isEmpty()) {
            m_dialogs.answerYes();
            m_dm->cliFilters.deleteRecord();
        }
        addRow("Причина отказа", c.criteria, c.value);
        EXPECT_EQ(m_dm->cliFilters.fieldByName("Value").asString(), c.value); // stored as typed
        // The window is opened in the first case and reused later, so the first row exists before
        // it opens and the following ones are added while it is open.
        TFilterForm2 *form = m_form ? m_form : open();
        m_dialogs.clear();
        form->Apply()->trigger();
        EXPECT_TRUE(m_dialogs.texts().isEmpty()) << m_dialogs.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(record(), c.expression);
        EXPECT_EQ(visibleFailures(), c.failures);
    }
}
