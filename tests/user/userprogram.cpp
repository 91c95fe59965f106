/*
 * Runs the whole program inside the test process for the user-level tests. A global gtest
 * environment prepares Qt, the widget texts and one QtDialogs shared by the run. Each UserProgram
 * then gets a temporary folder with a demo snapshot, and start() builds the program over it and
 * has its main window activated. main(), dm() and the methods built on them dereference m_program,
 * so they need a start() first, and another one after quit().
 */
#include "userprogram.h"

#include "userinput.h"

#include <app/mainform.h>
#include <app/program.h>
#include <reference/referencewindows.h>
#include <charts/registration.h>
#include <common/qtenvironment.h>
#include <data/dm.h>
#include <data/newsnapshot.h>
#include <data/snapshot.h>
#include <frame/widgettexts.h>
#include <output/outputregistration.h>
#include <platform/settings/formstorage.h>
#include <platform/ui/application.h>
#include <platform/ui/qtdialogs.h>
#include <register/registration.h>
#include <analysis/registration.h>
#include <selection/selectionwindows.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Borrowed from the environment's m_dialogs; null before SetUp() and after TearDown(), so
// userDialogs() may be called only between them.
ui::QtDialogs *dialogs = nullptr;

class UserEnvironment : public testenv::QtEnvironment {
public:
    UserEnvironment()
        : QtEnvironment("faultek")
    {
    }
    void SetUp() override
    {
        QtEnvironment::SetUp();
        // the program's Russian texts in the widgets, as its main() has them
        frame::installWidgetTexts();
        settings::FormStorage::setExecutableName(QStringLiteral("faultek"));
        m_dialogs = std::make_unique<ui::QtDialogs>();
        dialogs = m_dialogs.get();
        ui::Application::setDialogs(dialogs);
    }
    void TearDown() override
    {
        // The reverse of SetUp(): the application drops its pointer before the boxes are
        // destroyed, and Qt's own teardown comes last.
        ui::Application::setDialogs(nullptr);
        dialogs = nullptr;
        m_dialogs.reset();
        QtEnvironment::TearDown();
    }

private:
    std::unique_ptr<ui::QtDialogs> m_dialogs;
};

// Registered during static initialization, before RUN_ALL_TESTS() can run; gtest owns the object
// and deletes it.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new UserEnvironment);

} // namespace

ui::Dialogs &userDialogs()
{
    return *dialogs;
}

UserProgram::UserProgram(int failures)
{
    EXPECT_TRUE(m_dir.isValid());
    QDir(m_dir.path()).mkpath(QStringLiteral("Data"));
    // A negative count leaves the folder without a snapshot file; 0 still writes one.
    if (failures >= 0) {
        EXPECT_EQ(data::writeSnapshotFile(snapshotPath(), data::demoSnapshotStates(failures)), QString());
    }
}

UserProgram::~UserProgram()
{
    // Skipped when start() never ran or left no main window, after quit(), or when the test has
    // closed the window itself.
    if (m_program && m_program->mainForm() && m_program->mainForm()->isVisible())
        quit();
    m_program.reset();
    user::settle();
}

QString UserProgram::snapshotPath() const
{
    return m_dir.filePath(QStringLiteral("Data/faultek.bin"));
}

bool UserProgram::start()
{
    m_program = std::make_unique<app::Program>(
        userDialogs(), m_dir.filePath(QStringLiteral("faultek")),
        std::vector<app::Program::Registration> {registerReferenceWindows, failures::registerFailureWindows,
                                                 analysis::registerAnalysisWindows, selection::registerSelectionWindows,
                                                 output::registerOutputCommands, charts::registerChartWindows});
    if (!m_program->start())
        return false;
    main().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&main()));
    user::activate(&main());
    EXPECT_EQ(QApplication::activeWindow(), &main()) << "the window manager did not activate the main window";
    user::settle(200);
    return true;
}

void UserProgram::quit()
{
    user::closeByWindowManager(&main());
    // The result is not checked: after 30 seconds the program is destroyed even if its window is
    // still visible.
    user::waitFor([&] { return !main().isVisible(); }, 30000);
    m_program.reset();
    user::settle();
}

TMainForm &UserProgram::main() const
{
    return *m_program->mainForm();
}

data::TDM &UserProgram::dm() const
{
    return *m_program->dataModule();
}

QMdiSubWindow *UserProgram::activeSubWindow() const
{
    QMdiArea *area = main().mdiArea();
    return area ? area->activeSubWindow() : nullptr;
}

QMdiSubWindow *UserProgram::open(frame::CommandId command)
{
    QAction *action = main().action(command);
    EXPECT_TRUE(action && action->isEnabled()) << command.name();
    if (!action)
        return nullptr;
    action->trigger();
    // The result is whichever child window is active after the wait, or null when none came up
    // within 5 seconds.
    user::waitFor([&] { return activeSubWindow() && activeSubWindow()->isVisible(); }, 5000);
    user::settle(150);
    return activeSubWindow();
}
