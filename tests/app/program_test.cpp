/*
 * Checks the life of the program from start to close: a missing snapshot, a normal save, settings
 * kept over a restart, a refused close, a second copy on the same folder and a read-only folder.
 * Most tests drive it through TestProgram, while the message boxes are answered and recorded by
 * the shared testDialogs(), which each test therefore clears first. Tests that need a second
 * program on an existing folder build app::Program directly with that folder's executable path.
 * The read-only test runs itself again in a child process and judges it by its exit code and
 * output.
 */
#include "program_fixture.h"
#include "qt_env.h"

#include <app/aboutbox.h>
#include <app/mainform.h>
#include <app/program.h>
#include <reference/referencewindows.h>
#include <data/dm.h>
#include <platform/settings/formstorage.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/grids/fieldlistgrid.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// Every file of the configuration folder with its contents.
QMap<QString, QByteArray> configContents()
{
    // Keyed by path, so two results differ when a file was added, removed or changed. A file that
    // can't be opened is left out.
    QMap<QString, QByteArray> result;
    QDirIterator it(testConfigDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            result.insert(path, file.readAll());
    }
    return result;
}

// Sends press, move and release straight to the splitter, without the real pointer. Positive dy
// drags down, negative up: -37 takes 37 pixels off the panel above.
void dragSplitter(QWidget *splitter, int dy)
{
    const QPoint start = splitter->mapToGlobal(splitter->rect().center());
    const QPoint local = splitter->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, local, start, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(splitter, &press);
    // Local and global positions shift by the same dy, so the drag is the same whichever the
    // splitter reads. As in real Qt events, a move names no button of its own but reports the left
    // one as held.
    QMouseEvent move(QEvent::MouseMove, local + QPoint(0, dy), start + QPoint(0, dy), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(splitter, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(0, dy), start + QPoint(0, dy), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(splitter, &release);
}

} // namespace

TEST(Program, MissingSnapshotEndsTheProgramWithOneBox)
{
    testDialogs().clear();
    TestProgram program;
    // Taken after the fixture is built, because its constructor clears the stored settings and
    // would itself change the folder.
    const QMap<QString, QByteArray> before = configContents();
    EXPECT_FALSE(program.start());
    // ASSERT, since first() on an empty list is invalid.
    ASSERT_EQ(testDialogs().shown().size(), 1);
    const ui::Box box = testDialogs().shown().first();
    EXPECT_EQ(box.title, QStringLiteral(">>>"));
    EXPECT_EQ(box.buttons, ui::Buttons(ui::Button::Ok));
    EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(program.snapshotPath()))) << box.text.toStdString();
    EXPECT_FALSE(program.program()->splashExists());
    EXPECT_FALSE(program.program()->mainForm()->isVisible());
    EXPECT_EQ(program.program()->dataModule(), nullptr);
    // Nothing written: no snapshot, no stored value, no placement.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(program.snapshotPath()));
    EXPECT_EQ(configContents(), before);
}

TEST(Program, StartsOnASnapshotAndWritesItAtClose)
{
    testDialogs().clear();
    TestProgram program;
    program.writeNewSnapshot();
    ASSERT_TRUE(program.start());
    EXPECT_FALSE(program.program()->splashExists());
    EXPECT_TRUE(testDialogs().shown().isEmpty()) << testDialogs().texts().join('|').toStdString();
    EXPECT_EQ(program.main().windowTitle(), QStringLiteral("Учет отказов оборудования  Версия 1.4"));
    // The show handler made the parameter values a detail of the failures.
    EXPECT_EQ(program.dm().cliFaultekParamValue.masterSource(), &program.dm().srcFaultek);
    addRow(program.dm().cliReactor, "ID_Reactor", {{"Name_Reactor", "Блок 3"}});
    program.stop();
    // Only the presence of the backup is checked here; that the new data reached the snapshot is
    // shown by the restart below.
    EXPECT_TRUE(QFile::exists(program.snapshotPath() + QStringLiteral(".bak")));

    ASSERT_TRUE(program.start());
    // The added row and the one the new snapshot already had.
    EXPECT_EQ(program.dm().cliReactor.recordCount(), 2);
    program.stop();
}

TEST(Program, AboutBoxShowsVersionAndFile)
{
    testDialogs().clear();
    TAboutBox box;
    box.show();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("О программе"));
    // The version stands between "Версия " and a closing space; with an empty version those two
    // spaces meet, as checked at the end.
    EXPECT_EQ(box.Version->text(), QStringLiteral("Версия 1.4 "));
    EXPECT_EQ(box.Comments->text(),
              QStringLiteral("Файл  ") + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    EXPECT_TRUE(box.ProductName->text().startsWith(QStringLiteral("Подсистема учета технологических")));
    EXPECT_TRUE(box.OKButton->isDefault());
    box.close();

    // A file without a version record: "Версия " and one space.
    box.setExecutablePath(QStringLiteral("/nonexistent/faultek"));
    // Shown again after the path change, so the texts checked are those of a box opened for that
    // file.
    box.show();
    EXPECT_EQ(box.Version->text(), QStringLiteral("Версия  "));
    EXPECT_EQ(box.Comments->text(), QStringLiteral("Файл  ") + QDir::toNativeSeparators("/nonexistent/faultek"));
}

TEST(Program, StoredSettingsSurviveARestart)
{
    testDialogs().clear();
    TestProgram program;
    program.writeNewSnapshot();
    ASSERT_TRUE(program.start());
    // Refers to the window of the first run and is dead after stop(); the second run fetches its
    // own as "again".
    TMainForm &main = program.main();

    program.open("OpenManager");
    main.findChildWindow(frame::win::TManagerForm)->setGeometry(5, 6, 210, 250);
    program.open("OpenGroupNaimen");
    QMdiSubWindow *groups = main.findChildWindow(frame::win::TGroupNaimenForm);
    groups->setGeometry(12, 24, 420, 400);
    auto *groupsForm = qobject_cast<MasterDetailForm *>(groups->widget());
    const int panelBefore = groupsForm->masterPanel->height();
    dragSplitter(groupsForm->splitter, -37);
    // The drag is read back from the maximum height, which the splitter sets at once, while
    // height() may wait for the layout. A panel of 200 dragged by -37 gives 163.
    const int panelAfter = groupsForm->masterPanel->maximumHeight();
    EXPECT_EQ(panelAfter, panelBefore - 37);

    program.open("OpenSystemParam");
    auto *categories = qobject_cast<MasterDetailForm *>(main.activeChild());
    // Dragged the other way than the first window, so a height stored under a shared key would
    // show up after the restart.
    dragSplitter(categories->splitter, 25);
    const int categoriesPanel = categories->masterPanel->maximumHeight();

    auto *reactors = qobject_cast<TReactorForm *>(program.open("OpenReactor"));
    main.findChildWindow(frame::win::TReactorForm)->setGeometry(40, 50, 300, 260);
    QFont chosen(QStringLiteral("Serif"));
    chosen.setPointSize(9);
    chosen.setBold(true);
    // Stands in for the font dialog, which would otherwise wait for a user. It returns both font
    // and colour, and both are checked after the restart.
    main.setFontChooser([&](QWidget *, const TMainForm::FontChoice &) {
        return std::optional<TMainForm::FontChoice>(TMainForm::FontChoice {chosen, Qt::darkRed});
    });
    // The reactor window was opened last, so it is the active one that the command changes.
    main.action(frame::cmd::FontEdit1)->trigger();
    EXPECT_TRUE(reactors->reactorGrid->font().bold());

    // Closing the window stores it; opening it again restores it.
    main.findChildWindow(frame::win::TReactorForm)->close();
    // Lets the close finish before the window is opened again. The old reactors pointer belongs to
    // the closed window and must be fetched anew.
    processEvents();
    reactors = qobject_cast<TReactorForm *>(program.open("OpenReactor"));
    EXPECT_EQ(main.findChildWindow(frame::win::TReactorForm)->geometry(), QRect(40, 50, 300, 260));
    EXPECT_TRUE(reactors->reactorGrid->font().bold());
    main.move(30, 40);
    // Read back rather than assumed to be at 30, 40: move() places the window frame, while
    // normalGeometry() leaves the frame out.
    const QRect mainGeometry = main.normalGeometry();
    // The windows are still open here, so their placement has to be stored by the program's close,
    // not by a close of their own.
    program.stop();

    ASSERT_TRUE(program.start());
    TMainForm &again = program.main();
    EXPECT_EQ(again.normalGeometry(), mainGeometry);
    program.open("OpenManager");
    EXPECT_EQ(again.findChildWindow(frame::win::TManagerForm)->geometry(), QRect(5, 6, 210, 250));
    program.open("OpenGroupNaimen");
    EXPECT_EQ(again.findChildWindow(frame::win::TGroupNaimenForm)->geometry(), QRect(12, 24, 420, 400));
    EXPECT_EQ(qobject_cast<MasterDetailForm *>(again.activeChild())->masterPanel->maximumHeight(), panelAfter);
    program.open("OpenSystemParam");
    EXPECT_EQ(qobject_cast<MasterDetailForm *>(again.activeChild())->masterPanel->maximumHeight(), categoriesPanel);
    reactors = qobject_cast<TReactorForm *>(program.open("OpenReactor"));
    const QFont font = reactors->reactorGrid->font();
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pointSize(), 9);
    EXPECT_EQ(reactors->font(), font);
    EXPECT_EQ(reactors->reactorGrid->palette().color(QPalette::Text), QColor(Qt::darkRed));
    // The grid follows the window's font again.
    QFont other = reactors->font();
    // Italic is set on the window alone; finding it on the grid and its titles shows that the
    // restored font didn't cut them off from the window.
    other.setItalic(true);
    reactors->setFont(other);
    EXPECT_TRUE(reactors->reactorGrid->font().italic());
    EXPECT_TRUE(reactors->reactorGrid->titleFont().italic());
    // The action states are refreshed before the trigger, as a disabled QAction ignores trigger().
    again.setColorChooser([](QWidget *, const QColor &) { return std::optional<QColor>(Qt::blue); });
    again.updateActions();
    again.action(frame::cmd::ColorSelect1)->trigger();
    EXPECT_EQ(reactors->reactorGrid->palette().color(QPalette::Text), QColor(Qt::blue));
    program.stop();
}

TEST(Program, RefusedSaveKeepsTheProgramRunning)
{
    testDialogs().clear();
    TestProgram program;
    program.writeNewSnapshot();
    ASSERT_TRUE(program.start());
    bool asked = false;
    program.main().setCloseHandler([&] {
        asked = true;
        return false;
    });
    // close() returns false when the close event is refused, and the window then stays visible.
    EXPECT_FALSE(program.main().close());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(program.main().isVisible());
    // The handler must go before stop(), whose own close would otherwise be refused too; it also
    // refers to a local of this test.
    program.main().setCloseHandler({});
    program.stop();
}

// A second copy on the data folder of a running one says who holds it and
// ends, touching nothing; the first one goes on and saves as usual.
TEST(Program, SecondCopyOnTheSameFolderRefusesToStart)
{
    testDialogs().clear();
    TestProgram first;
    first.writeNewSnapshot();
    ASSERT_TRUE(first.start());
    // Read while the first copy is running, before the second touches the folder. If the file
    // can't be opened the result is empty.
    const QByteArray before = [&] {
        QFile f(first.snapshotPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        // Built directly on the first copy's path, since another TestProgram would get a folder of
        // its own. The inner scope ends the second copy before the file is compared, so its
        // shutdown is covered as well.
        app::Program second(testDialogs(), first.executablePath());
        EXPECT_FALSE(second.start());
        ASSERT_EQ(testDialogs().shown().size(), 1);
        const ui::Box box = testDialogs().shown().first();
        EXPECT_EQ(box.title, QStringLiteral(">>>"));
        EXPECT_TRUE(box.text.contains(QStringLiteral("уже открыт другой копией программы"))) << box.text.toStdString();
        // Both copies live in this one process, so the holder named in the box is our own process
        // number.
        EXPECT_TRUE(box.text.contains(QString::number(QCoreApplication::applicationPid()))) << box.text.toStdString();
        EXPECT_EQ(second.dataModule(), nullptr);
    }
    QFile f(first.snapshotPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // Drops the refusal box, so that the check after stop() sees only what the first copy reports.
    testDialogs().clear();
    addRow(first.dm().cliReactor, "ID_Reactor", {{"Name_Reactor", "Блок 3"}});
    first.stop();
    EXPECT_TRUE(testDialogs().shown(ui::BoxKind::Error).isEmpty()) << testDialogs().texts().join('|').toStdString();
    // Starting again also shows that the stop released the folder.
    ASSERT_TRUE(first.start());
    EXPECT_EQ(first.dm().cliReactor.recordCount(), 2);
    first.stop();
}

// On a read-only disk the program offers to open the register for viewing:
// the caption says so, every change is refused with the reason, and the close
// writes nothing and reports nothing. The program runs in a process of its own
// whose view of the data folder is read-only (a mount namespace).
TEST(Program, ReadOnlyDiskOpensTheRegisterForViewing)
{
    // The test has two roles: with the variable set it is the child that views the register,
    // without it the parent that prepares the folder and starts the child.
    const QByteArray inner = qgetenv("FAULTEK_TEST_READONLY_EXE");
    if (!inner.isEmpty()) {
        // the process started below: the data folder becomes read-only here only
        const QString exe = QString::fromLocal8Bit(inner);
        const QByteArray folder = QFile::encodeName(QFileInfo(exe).absolutePath() + "/Data");
        // Two steps, because a bind mount can't be made read-only in the same call: the folder is
        // first bound onto itself to become a mount point, then that mount is remounted read-only.
        ASSERT_EQ(::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr), 0) << errno;
        ASSERT_EQ(::mount(nullptr, folder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0) << errno;
        testDialogs().clear();
        // The question about viewing comes during start(), so the answer has to be ready before
        // it.
        testDialogs().answerYes();
        app::Program viewer(testDialogs(), exe);
        ASSERT_TRUE(viewer.start()) << testDialogs().texts().join(" | ").toStdString();
        ASSERT_EQ(testDialogs().shown().size(), 1);
        EXPECT_TRUE(testDialogs().shown()[0].text.endsWith("Открыть реестр только для просмотра?"));
        viewer.mainForm()->show();
        EXPECT_EQ(viewer.mainForm()->windowTitle(),
                  QStringLiteral("Учет отказов оборудования  Версия 1.4 — только просмотр"));
        // addRow must end in an exception; reaching the line after it means the change went
        // through.
        try {
            addRow(viewer.dataModule()->cliReactor, "ID_Reactor", {{"Name_Reactor", "Блок 3"}});
            ADD_FAILURE() << "a change was allowed";
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Реестр открыт только для просмотра")) << e.what();
        }
        // Forgets the boxes shown so far, so the check below counts only those of the close.
        testDialogs().clear();
        EXPECT_TRUE(viewer.mainForm()->close());
        EXPECT_TRUE(testDialogs().shown().isEmpty()) << testDialogs().texts().join(" | ").toStdString();
        // Ends the child's role here; going on would start yet another process.
        return;
    }
    testDialogs().clear();
    TestProgram program;
    program.writeNewSnapshot();
    // The bytes the child must leave untouched, compared at the end.
    const QByteArray saved = [&] {
        QFile f(program.snapshotPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set in the child's environment only, so the parent keeps its own role.
    env.insert("FAULTEK_TEST_READONLY_EXE", program.executablePath());
    child.setProcessEnvironment(env);
    // Puts the messages of unshare and the test output into one string for the checks below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args;
    // An ordinary user may mount only inside a user namespace where it is mapped to root; root
    // needs no mapping.
    if (::geteuid() != 0)
        args << "--map-root-user";
    // Private propagation keeps the child's mounts from reaching the parent. The command run is
    // this same test program, filtered down to this test.
    args << "--mount"
         << "--propagation"
         << "private" << QCoreApplication::applicationFilePath()
         << "--gtest_filter=Program.ReadOnlyDiskOpensTheRegisterForViewing";
    child.start("unshare", args);
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString said = QString::fromUtf8(child.readAll());
    // Both conditions are needed: a failure inside the child's test also gives a nonzero code, but
    // without a message from unshare it must count as a failure, not a skip.
    if (child.exitCode() != 0 && said.contains("unshare:"))
        GTEST_SKIP() << "no mount namespace here: " << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    // Exit code 0 alone isn't enough, as a run whose filter matches no test can end with it too.
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
    QFile f(program.snapshotPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), saved);
}
