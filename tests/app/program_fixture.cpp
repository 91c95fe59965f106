/*
 * Runs the application inside the test process on a temporary folder, so that a test can write a
 * snapshot, start, act, stop and start again on the same data. Stored settings are cleared in the
 * constructor only, so they carry over from one start() to the next. dm() and open() need a
 * program that has started and has not been stopped.
 */
#include "program_fixture.h"

#include "qt_env.h"

#include <app/mainform.h>
#include <app/program.h>
#include <data/dm.h>
#include <data/newsnapshot.h>
#include <data/snapshot.h>
#include <platform/ui/dialogs.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QTest>

#include <gtest/gtest.h>

TestProgram::TestProgram(std::vector<std::function<void(frame::Frame &, data::TDM &)>> registrations)
    : m_registrations(std::move(registrations))
{
    EXPECT_TRUE(m_dir.isValid());
    clearStoredSettings();
    QDir(m_dir.path()).mkpath(QStringLiteral("Data"));
}

TestProgram::~TestProgram()
{
    // Reset here, not left to member destruction, so that the events it leaves are processed while
    // the temporary folder still exists.
    m_program.reset();
    processEvents();
}

QString TestProgram::executablePath() const
{
    return m_dir.filePath(QStringLiteral("faultek"));
}

QString TestProgram::snapshotPath() const
{
    return m_dir.filePath(QStringLiteral("Data/faultek.bin"));
}

void TestProgram::writeSnapshot(const std::vector<std::string> &states)
{
    // An empty string means success. A failed ASSERT leaves only this function; the calling test
    // goes on.
    ASSERT_EQ(data::writeSnapshotFile(snapshotPath(), states), QString());
}

void TestProgram::writeNewSnapshot()
{
    writeSnapshot(data::newSnapshotStates());
}

bool TestProgram::start(const std::function<void(app::Program &)> &prepare)
{
    m_program = std::make_unique<app::Program>(testDialogs(), executablePath(), m_registrations);
    if (prepare)
        prepare(*m_program);
    // After a failed start m_program is kept, so a test can still look at its windows and data
    // module.
    if (!m_program->start())
        return false;
    main().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&main()));
    // A bare X server has no window manager to activate it.
    QApplication::setActiveWindow(&main());
    return true;
}

void TestProgram::stop()
{
    main().close();
    m_program.reset();
    processEvents();
}

TMainForm &TestProgram::main() const
{
    return *m_program->mainForm();
}

data::TDM &TestProgram::dm() const
{
    return *m_program->dataModule();
}

QWidget *TestProgram::open(const char *command)
{
    main().action(frame::CommandId(command))->trigger();
    return main().activeChild();
}

int64_t addRow(db::DataSet &ds, const char *keyField, const std::vector<std::pair<const char *, std::string>> &values)
{
    // The answer must be in place before insert() asks.
    testDialogs().answerYes();
    ds.insert();
    for (const auto &[name, text] : values)
        ds.fieldByName(name).setAsString(text);
    ds.post();
    return ds.fieldByName(keyField).asInteger();
}
