// Pictures of what a user sees on the first day, for checking the looks by
// eye under a real window system: FAULTEK_SCREENSHOTS=<folder> test_program
// --gtest_filter=Screenshots.* (with DISPLAY set and QT_QPA_PLATFORM=xcb).
#include "program.h"

#include <app/mainform.h>
#include <app/splashform.h>
#include <platform/ui/busynotice.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// Waits 300 ms with events running, so that the window system can finish drawing, then takes the
// whole primary screen, since window 0 stands for the desktop. A picture that cannot be saved
// fails the test.
void shoot(const QString &folder, const char *name)
{
    QTest::qWait(300);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png"))));
}

} // namespace

TEST(Screenshots, FirstDay)
{
    const QString folder = qEnvironmentVariable("FAULTEK_SCREENSHOTS");
    // Ordinary runs do not set the variable and skip the test.
    if (folder.isEmpty())
        GTEST_SKIP() << "set FAULTEK_SCREENSHOTS to a folder to take the pictures";
    QDir().mkpath(folder);
    {
        // The inner block destroys the splash before the program starts, so it covers none of the
        // later pictures.
        TSplashForm splash;
        ui::showPaintedNow(splash);
        shoot(folder, "0-splash");
    }
    WholeProgram program(5000);
    ASSERT_TRUE(program.start());
    TMainForm &main = program.main();
    // Leaves 10 pixels free at the sides and bottom and 30 at the top: an area of 1920 by 1080
    // gives a window of 1900 by 1040.
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(10, 30, -10, -10));
    program.open("OpenFaultek");
    shoot(folder, "1-failure-list");
    QWidget *form = program.open("FaultekFormShowAction");
    shoot(folder, "2-record-form");
    for (const char *name : {"ComboSystem", "ComboDocument"}) {
        auto *combo = form->findChild<QComboBox *>(QString::fromLatin1(name));
        combo->showPopup();
        // The open list is a window of its own, which the screen grab includes. The comparison
        // goes through std::string to compare characters and not pointers.
        shoot(folder, name == std::string("ComboSystem") ? "2a-drop-down" : "2b-drop-down-titles");
        combo->hidePopup();
    }
    program.open("FilterApply");
    shoot(folder, "3-filter");
    main.action(frame::cmd::WindowTileVertical1)->trigger();
    shoot(folder, "4-tiled");
    main.action(frame::cmd::WindowCascade1)->trigger();
    shoot(folder, "5-cascade");
    // Everything is closed first, so that the reference windows are pictured without the earlier
    // ones behind them.
    for (QMdiSubWindow *child : main.childWindows())
        child->close();
    processEvents();
    program.open("OpenSystemParam");
    shoot(folder, "6-reference");
    program.open("OpenDocument");
    shoot(folder, "7-documents");
    {
        // The notice exists only inside this block, for as long as the picture takes.
        ui::BusyNotice saving(&main, QStringLiteral("Сохранение данных..."));
        shoot(folder, "8-saving");
    }
    program.stop();
}
