#include "fixture.h"

#include <selection/selectionwindows.h>

#include <platform/widgets/dbgrid.h>

#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

namespace {

// The part of the main window the selection windows are registered with:
// open-or-activate over an MDI area, named commands, the grid target.
class FakeMainWindow {
public:
    using Factory = std::function<QWidget *(FakeMainWindow &)>;

    FakeMainWindow(QMdiArea &area, ui::Dialogs &dialogs) : m_area(area), m_dialogs(dialogs) {}

    ui::Dialogs &dialogs() const { return m_dialogs; }
    void registerWindow(const QString &className, Factory factory) { m_factories.insert(className, factory); }
    void setCommand(const QString &name, std::function<void()> execute, std::function<bool()> enabled)
    {
        m_execute.insert(name, execute);
        m_enabled.insert(name, enabled);
    }
    void run(const QString &name) { m_execute.value(name)(); }
    bool enabled(const QString &name) { return m_enabled.value(name)(); }

    void OpenChildWindow(const QString &className)
    {
        for (QMdiSubWindow *frame : m_area.subWindowList()) {
            if (frame->widget() && QString::fromLatin1(frame->widget()->metaObject()->className()) == className) {
                m_area.setActiveSubWindow(frame);
                return;
            }
        }
        QWidget *w = m_factories.value(className)(*this);
        w->setAttribute(Qt::WA_DeleteOnClose);
        QMdiSubWindow *frame = m_area.addSubWindow(w);
        frame->setAttribute(Qt::WA_DeleteOnClose);
        frame->show();
        m_area.setActiveSubWindow(frame);
    }
    QWidget *activeChild() const
    {
        QMdiSubWindow *frame = m_area.activeSubWindow();
        return frame ? frame->widget() : nullptr;
    }
    QWidget *focusedRegisterGrid() const
    {
        QWidget *child = activeChild();
        return child ? TSearchForm::registerGridOf(child->focusWidget()) : nullptr;
    }
    void setGridTarget(QWidget *child) { m_gridTarget = child; }
    QWidget *GridTarget() const { return m_gridTarget; }

private:
    QMdiArea &m_area;
    ui::Dialogs &m_dialogs;
    QHash<QString, Factory> m_factories;
    QHash<QString, std::function<void()>> m_execute;
    QHash<QString, std::function<bool()>> m_enabled;
    QPointer<QWidget> m_gridTarget;
};

class SelectionCommands : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        m_main = std::make_unique<FakeMainWindow>(*m_area, m_dialogs);
        selection::registerSelectionWindows(*m_main, *m_dm);
    }

    QWidget *child(const char *objectName, bool withGrid)
    {
        auto *w = new QWidget;
        w->setObjectName(QString::fromLatin1(objectName));
        auto *layout = new QVBoxLayout(w);
        auto *edit = new QLineEdit(w);
        layout->addWidget(edit);
        if (withGrid) {
            auto *grid = new widgets::DbGrid(w);
            grid->setDataSource(&m_dm->srcFaultek);
            layout->addWidget(grid);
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
        return w ? QString::fromLatin1(w->metaObject()->className()) : QString();
    }

    std::unique_ptr<FakeMainWindow> m_main;
};

TEST_F(SelectionCommands, EnabledOnlyOverTheFailureWindows)
{
    const char *commands[] = {"FilterApply", "Filter2Apply", "LocateAction"};
    struct Case {
        const char *active; // nullptr: no child window
        bool enabled;
    };
    const Case cases[] = {{nullptr, false}, {"ReactorForm", false}, {"FaultekViewForm", true}, {"RecordViewForm", true}};
    for (const Case &c : cases) {
        if (c.active)
            child(c.active, false);
        for (const char *command : commands)
            EXPECT_EQ(m_main->enabled(QString::fromLatin1(command)), c.enabled) << command << " " << (c.active ? c.active : "none");
    }
}

TEST_F(SelectionCommands, OpenTheirWindowsOnceEach)
{
    child("FaultekViewForm", false);
    m_main->run(QStringLiteral("FilterApply"));
    EXPECT_EQ(activeClass(), QStringLiteral("TFilterForm"));
    EXPECT_EQ(m_main->activeChild()->objectName(), QStringLiteral("FilterForm"));
    m_main->run(QStringLiteral("FilterApply")); // the filter window is active now: nothing happens
    EXPECT_EQ(m_area->subWindowList().size(), 2);
    m_main->run(QStringLiteral("Filter2Apply"));
    EXPECT_EQ(activeClass(), QStringLiteral("TFilterForm2"));
    m_main->run(QStringLiteral("Filter2Apply"));
    EXPECT_EQ(m_area->subWindowList().size(), 3);
}

TEST_F(SelectionCommands, SearchNeedsAFocusedRegisterGrid)
{
    child("FaultekViewForm", false);
    m_main->run(QStringLiteral("LocateAction"));
    EXPECT_EQ(m_dialogs.texts(), QStringList {QStringLiteral("Не выбрана таблица")});
    EXPECT_EQ(m_area->subWindowList().size(), 1);

    QWidget *list = child("FaultekViewForm", true);
    m_main->run(QStringLiteral("LocateAction"));
    EXPECT_EQ(m_main->GridTarget(), list);
    ASSERT_EQ(activeClass(), QStringLiteral("TSearchForm"));
    auto *search = static_cast<TSearchForm *>(m_main->activeChild());
    EXPECT_EQ(search->grid(), TSearchForm::registerGridOf(list->focusWidget()));
    EXPECT_GT(search->ComboFieldList()->count(), 5);
}

} // namespace
