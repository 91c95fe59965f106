// A picture of the main window with the manager and two reference windows,
// for checking the looks by eye: FAULTEK_SCREENSHOT=<file.png> test_app
// --gtest_filter=Screenshot.* (under xvfb-run for the real window system).
#include "program_fixture.h"
#include "qt_env.h"

#include <app/mainform.h>
#include <data/newsnapshot.h>

#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

// Starts the program on a demo snapshot, opens three child windows at fixed places and saves a
// grab of the main window, then draws four of its menus side by side into a second picture.
// Without FAULTEK_SCREENSHOT it skips before the stored settings are cleared. Each window has to
// be opened before it can be found and placed.
TEST(Screenshot, MainWindowWithReferenceWindows)
{
    const QString target = qEnvironmentVariable("FAULTEK_SCREENSHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "set FAULTEK_SCREENSHOT to the picture's file name to take it";
    clearStoredSettings();
    TestProgram program;
    program.writeSnapshot(data::demoSnapshotStates(300));
    ASSERT_TRUE(program.start());
    TMainForm &main = program.main();
    main.resize(1000, 700);
    program.open("OpenManager");
    main.findChildWindow(frame::win::TManagerForm)->setGeometry(0, 0, 230, 330);
    program.open("OpenSystemParam");
    main.findChildWindow(frame::win::TSystemParamForm)->setGeometry(235, 0, 480, 440);
    program.open("OpenReactor");
    main.findChildWindow(frame::win::TReactorForm)->setGeometry(560, 200, 400, 300);
    // The wait runs the event loop, so pending layout and paint events are handled before the
    // grab.
    QTest::qWait(200);
    EXPECT_TRUE(main.grab().save(target));
    // The menus, one beside the other.
    int x = 0;
    QPixmap menus(1200, 420);
    menus.fill(Qt::white);
    QPainter painter(&menus);
    for (const char *title : {"Файл", "Правка", "Данные", "Окно"}) {
        QMenu *menu = main.MainMenuItem(QString::fromUtf8(title));
        if (menu == main.WindowMenu())
            emit menu->aboutToShow();
        menu->popup(main.mapToGlobal(QPoint(0, 0)));
        QTest::qWait(50);
        const QPixmap shot = menu->grab();
        painter.drawPixmap(x, 0, shot);
        // x is the left edge of the next menu: a shot 200 wide at 0 puts the next one at 210.
        x += shot.width() + 10;
        menu->hide();
    }
    // Painting must end before the pixmap is saved.
    painter.end();
    EXPECT_TRUE(menus.save(target + QStringLiteral("-menus.png")));
    program.stop();
}
