// Pictures of the preview window and the page setup dialog for checking the
// looks by eye under a real window system: FAULTEK_SCREENSHOTS=<folder>
// test_output --gtest_filter=OutputScreenshots.* (with DISPLAY set and QT_QPA_PLATFORM=xcb).
#include "outputfixture.h"

#include <app/mainform.h>
#include <output/outputcommands.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/printing/gridprinter.h>
#include <platform/widgets/printing/pagesetupdialog.h>
#include <platform/widgets/printing/printpreview.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

// Waits 400 ms with the event loop running so the window system can finish drawing, then grabs the
// whole screen. Other windows in view appear in the picture too, and a failed save is a test
// failure.
void shoot(const QString &folder, const char *name)
{
    QTest::qWait(400);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png"))));
}

} // namespace

TEST(OutputScreenshots, PreviewAndPageSetup)
{
    const QString folder = qEnvironmentVariable("FAULTEK_SCREENSHOTS");
    // Skipped in an ordinary run, since the pictures need a real screen.
    if (folder.isEmpty())
        GTEST_SKIP() << "set FAULTEK_SCREENSHOTS to a folder to take the pictures";
    // Saving does not create folders, so the target is made first.
    QDir().mkpath(folder);
    OutputProgram program(5000);
    ASSERT_TRUE(program.start());
    TMainForm &main = program.main();
    // Sized a little inside the free screen area, which leaves room for the window frame and the
    // title bar.
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(10, 30, -10, -10));
    widgets::DbGrid &grid = program.failureGrid();
    grid.selectRows(0, 120);
    program.trigger("PreviewAction");
    widgets::PrintPreviewWindow *preview = program.commands().gridPrinter().previewWindow();
    ASSERT_TRUE(preview);
    preview->setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(40, 40, -40, -40));
    shoot(folder, "1-preview");
    preview->action(QStringLiteral("PreviewTwoPages"))->trigger();
    shoot(folder, "2-preview-two-pages");
    preview->action(QStringLiteral("PreviewManyPages"))->trigger();
    shoot(folder, "3-preview-many-pages");
    preview->action(QStringLiteral("PreviewOnePage"))->trigger();
    preview->action(QStringLiteral("PreviewZoomIn"))->trigger();
    preview->action(QStringLiteral("PreviewZoomIn"))->trigger();
    shoot(folder, "4-preview-zoomed");
    // Queued before the command, because the dialog blocks in its own event loop. The timer fires
    // there, takes the picture while the dialog is open and then rejects it, which lets the
    // trigger below return.
    QTimer::singleShot(0, [folder] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        shoot(folder, "5-page-setup");
        qobject_cast<QDialog *>(dialog)->reject();
    });
    preview->pageSetupAction()->trigger();
    preview->close();
    processEvents();
    program.stop();
}
