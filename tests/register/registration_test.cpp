/*
 * Runs the register windows inside a test frame and checks the commands that follow the focused
 * grid: column setup and the row count in the status bars, plus duplication of a record. A test
 * opens a child by its class name, moves the focus, then reads or triggers an action and looks at
 * the active child or at the data module. The scripted dialogs hold answers prepared in advance
 * and keep the texts shown. The frame has to be the active window before a test starts, because Qt
 * gives a widget keyboard focus only there.
 */
#include "registerfixture.h"

#include "register/checkcolumnform.h"
#include "register/faultekviewform.h"
#include "register/recordviewform.h"
#include "register/registration.h"

#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dblookupcombo.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QStatusBar>

namespace {

using Frame = TestFrame;

// a window of another part of the program
constexpr frame::WindowId kOtherWindow {"QWidget"};

class RegistrationTest : public RegisterTest {
protected:
    // The base SetUp goes first: the frame and the window registration use its dialogs and data
    // module. The assert stops a test whose focus checks would mean nothing in an inactive window.
    void SetUp() override
    {
        RegisterTest::SetUp();
        frame = std::make_unique<Frame>(dialogs);
        failures::registerFailureWindows(*frame, *dm);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    }
    // Children are closed and events settled while the frame and data module still exist; the base
    // is torn down last.
    void TearDown() override
    {
        frame->mdi()->closeAllSubWindows();
        settle();
        frame.reset();
        RegisterTest::TearDown();
    }
    // Gives null both when no such child was found and when its widget is not a T, so callers
    // assert the result before using it.
    template<typename T>
    T *open(const char *className)
    {
        frame->OpenChildWindow(frame::WindowId(className));
        settle();
        QMdiSubWindow *w = frame->find(frame::WindowId(className));
        return w ? qobject_cast<T *>(w->widget()) : nullptr;
    }
    std::unique_ptr<Frame> frame;
};

TEST_F(RegistrationTest, ColumnSetupOpensOnlyOverAFocusedRegisterGrid)
{
    EXPECT_FALSE(frame->enabled(frame::cmd::CheckColumnAction));
    frame->action(frame::cmd::CheckColumnAction)->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList({"Не выбрана таблица"}));
    EXPECT_FALSE(frame->find(frame::win::TCheckColumnForm));

    auto *form = open<TRecordViewForm>("TRecordViewForm");
    ASSERT_TRUE(form);
    // An open register window is not enough: with the focus in a combo box the command stays
    // disabled.
    form->ComboSystem()->setFocus();
    EXPECT_FALSE(frame->enabled(frame::cmd::CheckColumnAction));
    form->paramGrid()->setFocus();
    EXPECT_TRUE(frame->enabled(frame::cmd::CheckColumnAction));
    frame->action(frame::cmd::CheckColumnAction)->trigger();
    settle();
    auto *setup = qobject_cast<TCheckColumnForm *>(frame->activeChild());
    ASSERT_TRUE(setup);
    // The setup window is now the active child, yet the target remains the form whose grid had the
    // focus.
    EXPECT_EQ(frame->GridTarget(), form);
    EXPECT_EQ(setup->targetGrid(), form->paramGrid());
    EXPECT_EQ(setup->TLCustomize()->topLevelItemCount(), 4);
}

TEST_F(RegistrationTest, ColumnSetupWorksOnAnyWindowsRegisterGrid)
{
    // a window of another part of the program, which keeps no focus memory
    frame->registerWindow(kOtherWindow, [this] {
        auto *w = new QWidget;
        auto *grid = new widgets::DbGrid(dialogs, w);
        grid->setObjectName(QStringLiteral("GridReactor"));
        grid->setDataSource(&dm->srcReactor);
        return w;
    });
    auto *other = open<QWidget>("QWidget");
    ASSERT_TRUE(other);
    auto *grid = other->findChild<widgets::DbGrid *>();
    grid->setFocus();
    frame->action(frame::cmd::CheckColumnAction)->trigger();
    settle();
    auto *setup = qobject_cast<TCheckColumnForm *>(frame->activeChild());
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->targetGrid(), grid);
    EXPECT_EQ(setup->TLCustomize()->topLevelItemCount(), grid->columnCount());
}

TEST_F(RegistrationTest, StatusBarsOfTheActiveChildShowTheFocusedGridsCount)
{
    auto *list = open<TFaultekViewForm>("TFaultekViewForm");
    ASSERT_TRUE(list);
    list->paramGrid()->setFocus();
    EXPECT_TRUE(frame->enabled(frame::cmd::StatusBarAction));
    EXPECT_EQ(failures::firstPanelText(list->statusBar()), QStringLiteral("Число строк в таблице - 3"));
    list->failureGrid()->setFocus();
    // The result is dropped; the call is made so that the panel text follows the focus, from 3
    // rows to 5.
    frame->enabled(frame::cmd::StatusBarAction);
    EXPECT_EQ(failures::firstPanelText(list->statusBar()), QStringLiteral("Число строк в таблице - 5"));
}

TEST_F(RegistrationTest, DuplicateCommandIsAlwaysEnabledAndOnTheFormsButton)
{
    EXPECT_TRUE(frame->enabled(frame::cmd::DoubleData));
    auto *form = open<TRecordViewForm>("TRecordViewForm");
    ASSERT_TRUE(form);
    // The answers must be queued before the click, which asks its questions while it runs.
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::Yes, ui::Button::Yes});
    form->duplicateButton()->click();
    EXPECT_EQ(dm->cliFaultek.recordCount(), 6);
    EXPECT_EQ(dm->cliFaultek.fieldByName("ID_Faultek").asInteger(), 7);
}

} // namespace
