/*
 * Runs the filter and search commands through a TestFrame and checks when they are enabled, which
 * child window they open and what is left once it is closed. The outcome depends on the active
 * child and its focus, so child() builds windows of the kinds needed, with or without a grid. The
 * frame is given the fixture's own MDI area, so windows opened by a command are counted there
 * together with those the tests add.
 */
#include "fixture.h"

#include <common/testframe.h>

#include <selection/searchform.h>
#include <selection/selectionwindows.h>

#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/panes.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHash>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

namespace {

// The kinds of child window the commands look at.
class FailureList : public QWidget, public frame::FailureListWindow { };
class RecordForm : public QWidget, public frame::FailureWindow { };

class SelectionCommands : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        m_main = std::make_unique<TestFrame>(m_dialogs, m_area.get());
        selection::registerSelectionWindows(*m_main, *m_dm);
    }

    // A child of the kind named: "FaultekViewForm", "RecordViewForm" or any other.
    QWidget *child(const char *objectName, bool withGrid)
    {
        const QString name = QString::fromLatin1(objectName);
        // The name picks the C++ type as well; any other name gives a plain QWidget with neither
        // window interface.
        QWidget *w = name == QLatin1String("FaultekViewForm") ? new FailureList
            : name == QLatin1String("RecordViewForm")         ? new RecordForm
                                                              : new QWidget;
        w->setObjectName(name);
        auto *layout = new QVBoxLayout(w);
        auto *edit = new QLineEdit(w);
        layout->addWidget(edit);
        if (withGrid) {
            auto *grid = new widgets::DbGrid(m_dialogs, w);
            grid->setDataSource(&m_dm->srcFaultek);
            layout->addWidget(grid);
            // Set before w gets its frame; w remembers the grid as its focusWidget(), and that is
            // how the tests find it again.
            grid->setFocus();
        } else {
            edit->setFocus();
        }
        addChild(w);
        return w;
    }

    QString activeClass() const
    {
        QWidget *w = m_main->activeChild();
        const std::optional<frame::WindowId> id = frame::windowIdOf(w);
        return id ? id->toString() : QString();
    }

    std::unique_ptr<TestFrame> m_main;
};

TEST_F(SelectionCommands, EnabledOnlyOverTheFailureWindows)
{
    const char *commands[] = {"FilterApply", "Filter2Apply", "LocateAction"};
    struct Case {
        const char *active; // nullptr: no child window
        bool enabled;
    };
    const Case cases[] = {
        {nullptr, false}, {"ReactorForm", false}, {"FaultekViewForm", true}, {"RecordViewForm", true}};
    // Windows stay open from case to case and each new child has to become the active one, so the
    // case with no window must come first.
    for (const Case &c : cases) {
        if (c.active)
            child(c.active, false);
        for (const char *command : commands)
            EXPECT_EQ(m_main->enabled(frame::CommandId(command)), c.enabled)
                << command << " " << (c.active ? c.active : "none");
    }
}

TEST_F(SelectionCommands, OpenTheirWindowsOnceEach)
{
    child("FaultekViewForm", false);
    m_main->run(frame::cmd::FilterApply);
    EXPECT_EQ(activeClass(), QStringLiteral("TFilterForm"));
    EXPECT_EQ(m_main->activeChild()->objectName(), QStringLiteral("FilterForm"));
    m_main->run(frame::cmd::FilterApply); // the filter window is active now: nothing happens
    // Two frames: the list and one filter window. The other filter command below works even with
    // the first filter window active, which brings the count to three, and repeating it adds none.
    EXPECT_EQ(m_area->subWindowList().size(), 2);
    m_main->run(frame::cmd::Filter2Apply);
    EXPECT_EQ(activeClass(), QStringLiteral("TFilterForm2"));
    m_main->run(frame::cmd::Filter2Apply);
    EXPECT_EQ(m_area->subWindowList().size(), 3);
}

TEST_F(SelectionCommands, SearchNeedsAFocusedRegisterGrid)
{
    child("FaultekViewForm", false);
    m_main->run(frame::cmd::LocateAction);
    EXPECT_EQ(m_dialogs.texts(), QStringList {QStringLiteral("Не выбрана таблица")});
    EXPECT_EQ(m_area->subWindowList().size(), 1);

    QWidget *list = child("FaultekViewForm", true);
    m_main->run(frame::cmd::LocateAction);
    EXPECT_EQ(m_main->GridTarget(), list);
    ASSERT_EQ(activeClass(), QStringLiteral("TSearchForm"));
    // The cast is unchecked; the assertion on the active class just above is what makes it valid.
    auto *search = static_cast<TSearchForm *>(m_main->activeChild());
    EXPECT_EQ(search->grid(), widgets::registerGridOf(list->focusWidget()));
    EXPECT_GT(search->ComboFieldList()->count(), 5);
}

// Each window's own "Закрыть" closes the whole child window: no frame is
// left behind, empty or not, and the command opens it afresh.
TEST_F(SelectionCommands, CloseButtonsCloseTheWholeChildWindow)
{
    struct Case {
        frame::CommandId command;
        const char *className;
        const char *closeAction;
    };
    const Case cases[] = {
        {frame::cmd::FilterApply, "TFilterForm", "CloseFilter"},
        {frame::cmd::Filter2Apply, "TFilterForm2", "CloseFilter"},
        {frame::cmd::LocateAction, "TSearchForm", "CancelSearch"},
    };
    QWidget *list = child("FaultekViewForm", true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        for (int round = 0; round < 2; ++round) {
            // The search command needs the list active with the focus on its grid, so both are set
            // again after the previous round closed a window.
            list->focusWidget()->setFocus();
            m_area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(list->parentWidget()));
            m_main->run(c.command);
            ASSERT_EQ(activeClass(), QString::fromLatin1(c.className));
            // Guarded pointers turn null when their objects are destroyed, so the checks after
            // closing can ask about them without touching freed memory.
            QPointer<QWidget> form = m_main->activeChild();
            QPointer<QMdiSubWindow> frame = qobject_cast<QMdiSubWindow *>(form->parentWidget());
            ASSERT_FALSE(frame.isNull());
            auto *close = form->findChild<QAction *>(QString::fromLatin1(c.closeAction));
            ASSERT_NE(close, nullptr);
            close->trigger();
            // Deferred deletions wait for an event loop, and the test body runs none, so they are
            // carried out by hand; a null receiver means for all objects.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(form.isNull());
            EXPECT_TRUE(frame.isNull()) << "the frame is left";
            EXPECT_EQ(m_area->subWindowList().size(), 1);
        }
    }
}

} // namespace
