#include "registerfixture.h"

#include "register/registration.h"

#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dblookupcombo.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QStatusBar>

namespace {

// A frame with the main window's registry and command operations, enough for
// the registration to be driven as the program drives it.
class Frame : public QMainWindow {
public:
    using WindowFactory = std::function<QWidget *(Frame &)>;

    explicit Frame(ui::Dialogs &dialogs)
        : m_dialogs(dialogs)
    {
        m_mdi = new QMdiArea(this);
        setCentralWidget(m_mdi);
        resize(1200, 900);
        m_popup = new QMenu(this);
        for (const char *name : {"DoubleData", "StatusBarAction", "CheckColumnAction"}) {
            auto *a = new QAction(QString::fromLatin1(name), this);
            a->setObjectName(QString::fromLatin1(name));
            connect(a, &QAction::triggered, this, [this, name] {
                ui::runGuarded(m_dialogs, [&] { m_execute.value(QString::fromLatin1(name))(); });
            });
            m_actions.insert(a->objectName(), a);
        }
    }

    ui::Dialogs &dialogs() const { return m_dialogs; }
    void registerWindow(const QString &className, WindowFactory factory) { m_factories.insert(className, factory); }
    void setCommand(const QString &name, std::function<void()> execute, std::function<bool()> enabled = {})
    {
        m_execute.insert(name, execute);
        if (enabled)
            m_enabled.insert(name, enabled);
    }
    bool enabled(const QString &name) const { return m_enabled.value(name)(); }
    QAction *action(const QString &name) const { return m_actions.value(name); }
    QMenu *PopupMenu1() const { return m_popup; }
    QList<QMdiSubWindow *> childWindows() const
    {
        QList<QMdiSubWindow *> out;
        for (QMdiSubWindow *w : m_mdi->subWindowList())
            if (!w->isHidden())
                out << w;
        return out;
    }
    QWidget *activeChild() const
    {
        QMdiSubWindow *w = m_mdi->activeSubWindow();
        return w && !w->isHidden() ? w->widget() : nullptr;
    }
    QWidget *GridTarget() const { return m_target; }
    void setGridTarget(QWidget *child) { m_target = child; }
    QMdiSubWindow *find(const QString &className) const
    {
        for (QMdiSubWindow *w : childWindows())
            if (QString::fromLatin1(w->widget()->metaObject()->className()) == className)
                return w;
        return nullptr;
    }
    void OpenChildWindow(const QString &className)
    {
        if (QMdiSubWindow *w = find(className)) {
            m_mdi->setActiveSubWindow(w);
            return;
        }
        QWidget *widget = m_factories.value(className)(*this);
        widget->setAttribute(Qt::WA_DeleteOnClose);
        QMdiSubWindow *w = m_mdi->addSubWindow(widget);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        m_mdi->setActiveSubWindow(w);
    }
    QMdiArea *mdi() const { return m_mdi; }

private:
    ui::Dialogs &m_dialogs;
    QMdiArea *m_mdi;
    QMenu *m_popup;
    QHash<QString, QAction *> m_actions;
    QHash<QString, WindowFactory> m_factories;
    QHash<QString, std::function<void()>> m_execute;
    QHash<QString, std::function<bool()>> m_enabled;
    QPointer<QWidget> m_target;
};

class RegistrationTest : public RegisterTest {
protected:
    void SetUp() override
    {
        RegisterTest::SetUp();
        frame = std::make_unique<Frame>(dialogs);
        failures::registerFailureWindows(*frame, *dm);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    }
    void TearDown() override
    {
        frame->mdi()->closeAllSubWindows();
        settle();
        frame.reset();
        RegisterTest::TearDown();
    }
    template<typename T>
    T *open(const char *className)
    {
        frame->OpenChildWindow(QString::fromLatin1(className));
        settle();
        QMdiSubWindow *w = frame->find(QString::fromLatin1(className));
        return w ? qobject_cast<T *>(w->widget()) : nullptr;
    }
    std::unique_ptr<Frame> frame;
};

TEST_F(RegistrationTest, ColumnSetupOpensOnlyOverAFocusedRegisterGrid)
{
    EXPECT_FALSE(frame->enabled(QStringLiteral("CheckColumnAction")));
    frame->action(QStringLiteral("CheckColumnAction"))->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList({"Не выбрана таблица"}));
    EXPECT_FALSE(frame->find(QStringLiteral("TCheckColumnForm")));

    auto *form = open<TRecordViewForm>("TRecordViewForm");
    ASSERT_TRUE(form);
    form->ComboSystem()->setFocus();
    EXPECT_FALSE(frame->enabled(QStringLiteral("CheckColumnAction")));
    form->DBGridEh1()->setFocus();
    EXPECT_TRUE(frame->enabled(QStringLiteral("CheckColumnAction")));
    frame->action(QStringLiteral("CheckColumnAction"))->trigger();
    settle();
    auto *setup = qobject_cast<TCheckColumnForm *>(frame->activeChild());
    ASSERT_TRUE(setup);
    EXPECT_EQ(frame->GridTarget(), form);
    EXPECT_EQ(setup->targetGrid(), form->DBGridEh1());
    EXPECT_EQ(setup->TLCustomize()->topLevelItemCount(), 4);
}

TEST_F(RegistrationTest, ColumnSetupWorksOnAnyWindowsRegisterGrid)
{
    // a window of another part of the program, which keeps no focus memory
    frame->registerWindow(QStringLiteral("QWidget"), [this](Frame &) {
        auto *w = new QWidget;
        auto *grid = new widgets::DbGrid(w);
        grid->setObjectName(QStringLiteral("GridReactor"));
        grid->setDataSource(&dm->srcReactor);
        return w;
    });
    auto *other = open<QWidget>("QWidget");
    ASSERT_TRUE(other);
    auto *grid = other->findChild<widgets::DbGrid *>();
    grid->setFocus();
    frame->action(QStringLiteral("CheckColumnAction"))->trigger();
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
    list->DBGridEh1()->setFocus();
    EXPECT_TRUE(frame->enabled(QStringLiteral("StatusBarAction")));
    EXPECT_EQ(failures::firstPanelText(list->StatusBar1()), QStringLiteral("Число строк в таблице - 3"));
    list->DBGridEh2()->setFocus();
    frame->enabled(QStringLiteral("StatusBarAction"));
    EXPECT_EQ(failures::firstPanelText(list->StatusBar1()), QStringLiteral("Число строк в таблице - 5"));
}

TEST_F(RegistrationTest, DuplicateCommandIsAlwaysEnabledAndOnTheFormsButton)
{
    EXPECT_TRUE(frame->enabled(QStringLiteral("DoubleData")));
    auto *form = open<TRecordViewForm>("TRecordViewForm");
    ASSERT_TRUE(form);
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::Yes, ui::Button::Yes});
    form->Button1()->click();
    EXPECT_EQ(dm->cliFaultek.recordCount(), 6);
    EXPECT_EQ(dm->cliFaultek.fieldByName("ID_Faultek").asInteger(), 7);
}

} // namespace
