/*
 * Runs the whole application inside a test process on a demo register of its own and reads back
 * the files it produces. OutputProgram writes the demo snapshot when it is built, start() brings
 * the program up on it, and the other calls drive it by command name, letting events run so that
 * focus and enabling settle. OutputTest wraps this for each test and ends by checking the scripted
 * dialogs, which tests share through testDialogs(). The free functions run outside programs and
 * return their output for comparison.
 */
#include "outputfixture.h"

#include <app/mainform.h>
#include <app/program.h>
#include <reference/referencewindows.h>
#include <data/newsnapshot.h>
#include <data/snapshot.h>
#include <output/outputcommands.h>
#include <output/outputregistration.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/grids/dbgrid.h>
#include <register/faultekviewform.h>
#include <register/registration.h>
#include <analysis/registration.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

OutputProgram::OutputProgram(int failures)
    : m_program({registerReferenceWindows, failures::registerFailureWindows, analysis::registerAnalysisWindows,
                 output::registerOutputCommands})
{
    // The register is written here, before start(), so the program finds its data when it comes
    // up.
    m_program.writeSnapshot(data::demoSnapshotStates(failures));
}

OutputProgram::~OutputProgram() = default;

bool OutputProgram::start()
{
    // The dialogs are shared between tests, so records left by an earlier one are dropped before
    // this run.
    testDialogs().clear();
    return m_program.start();
}

void OutputProgram::stop()
{
    m_program.stop();
}

TMainForm &OutputProgram::main() const
{
    return m_program.main();
}
data::TDM &OutputProgram::dm() const
{
    return m_program.dm();
}
QString OutputProgram::dir() const
{
    return QFileInfo(m_program.executablePath()).path();
}
QString OutputProgram::path(const QString &name) const
{
    return QDir(dir()).filePath(name);
}

output::OutputCommands &OutputProgram::commands() const
{
    return *main().findChild<output::OutputCommands *>(QStringLiteral("OutputCommands"));
}

QWidget *OutputProgram::open(const char *command)
{
    m_program.open(command);
    // Events run first, so that activation still queued by the command is done before
    // activeChild() is asked.
    processEvents();
    return main().activeChild();
}

widgets::DbGrid &OutputProgram::failureGrid()
{
    auto *form = qobject_cast<TFaultekViewForm *>(open("OpenFaultek"));
    EXPECT_TRUE(form);
    focus(form->failureGrid());
    return *form->failureGrid();
}

void OutputProgram::focus(QWidget *control)
{
    control->setFocus(Qt::OtherFocusReason);
    processEvents();
    main().updateActions();
}

bool OutputProgram::enabled(const char *command)
{
    main().updateActions();
    return main().action(frame::CommandId(command))->isEnabled();
}

void OutputProgram::trigger(const char *command)
{
    main().action(frame::CommandId(command))->trigger();
    processEvents();
}

void OutputTest::SetUp()
{
    program = std::make_unique<OutputProgram>();
    ASSERT_TRUE(program->start());
}

void OutputTest::TearDown()
{
    // TearDown also runs after a fatal failure in SetUp, so program may be unset here.
    if (program)
        program->stop();
    program.reset();
    // Checked after the program is gone, so dialog failures raised while it was stopping count
    // too.
    EXPECT_TRUE(testDialogs().failures().isEmpty()) << testDialogs().failures().join(QLatin1Char('\n')).toStdString();
}

void showOnly(widgets::DbGrid &grid, const QStringList &fieldNames)
{
    for (int c = 0; c < grid.columnCount(); ++c)
        grid.setColumnVisible(c, fieldNames.contains(grid.column(c).fieldName, Qt::CaseInsensitive));
}

ReaderResult runReader(const QString &program, const QStringList &arguments)
{
    ReaderResult result;
    // An existing path is taken as it is; a bare name such as pdftotext is searched for in PATH.
    const QString found = QFile::exists(program) ? program : QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return result;
    result.found = true;
    QProcess process;
    process.start(found, arguments);
    // After a minute, or when the process cannot start, found stays true with exitCode -1 and no
    // output.
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    // Error output is added only on failure, so the text of a successful run holds nothing but the
    // reader's result.
    if (result.exitCode != 0)
        result.out += QString::fromUtf8(process.readAllStandardError());
    return result;
}

ReaderResult runPython(const QString &script, const QStringList &arguments)
{
    // the system interpreter carries the Debian packages (python3-xlrd)
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    return runReader(python, QStringList {QStringLiteral("-c"), script} + arguments);
}

QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // An unreadable file and an empty one both give an empty string.
    return QString::fromUtf8(f.readAll());
}
