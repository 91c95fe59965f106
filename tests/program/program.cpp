#include "program.h"

#include <app/mainform.h>
#include <app/program.h>
#include <app/referencewindows.h>
#include <data/newsnapshot.h>
#include <data/snapshot.h>
#include <platform/ui/dialogs.h>
#include <register/registration.h>
#include <selection/selectionwindows.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

WholeProgram::WholeProgram(int failures)
{
    EXPECT_TRUE(m_dir.isValid());
    clearStoredSettings();
    QDir(m_dir.path()).mkpath(QStringLiteral("Data"));
    EXPECT_EQ(data::writeSnapshotFile(m_dir.filePath(QStringLiteral("Data/faultek.bin")),
                                      data::demoSnapshotStates(failures)),
              QString());
}

WholeProgram::~WholeProgram()
{
    m_program.reset();
    processEvents();
}

bool WholeProgram::start()
{
    m_program = std::make_unique<app::Program>(
        testDialogs(), m_dir.filePath(QStringLiteral("faultek")),
        std::vector<app::Program::Registration> {registerReferenceWindows,
                                                 failures::registerFailureWindows,
                                                 selection::registerSelectionWindows});
    if (!m_program->start())
        return false;
    main().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&main()));
    QApplication::setActiveWindow(&main());
    return true;
}

void WholeProgram::stop()
{
    main().close();
    m_program.reset();
    processEvents();
}

TMainForm &WholeProgram::main() const { return *m_program->mainForm(); }

QWidget *WholeProgram::open(const char *command)
{
    main().action(frame::CommandId(command))->trigger();
    processEvents();
    return main().activeChild();
}
