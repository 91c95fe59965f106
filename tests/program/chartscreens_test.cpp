// Pictures of the charts window for checking by eye under a real window
// system: FAULTEK_SCREENSHOTS=<folder> [FAULTEK_SCREENSHOT_FAILURES=N]
// test_program --gtest_filter=ChartScreenshots.* (DISPLAY set, QT_QPA_PLATFORM=xcb).
#include "program.h"

#include <app/mainform.h>
#include <charts/chartsform.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Saves the whole screen as a PNG named after the step. A failed save is recorded with EXPECT, so
// the remaining pictures are still taken.
void shoot(const QString &folder, const QString &name)
{
    // qWait keeps the event loop running, so paints and the window system's answers arrive before
    // the grab; a plain sleep would hold them back.
    QTest::qWait(400);
    // Window 0 stands for the whole screen, so frames and neighbouring windows are in the picture
    // too.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

} // namespace

// Walks one session of the program through six states, each picture building on the settings left
// by the one before. With 5000 failures the first file is charts-5000-1-pareto.png.
TEST(ChartScreenshots, EveryChart)
{
    const QString folder = qEnvironmentVariable("FAULTEK_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set FAULTEK_SCREENSHOTS to a folder to take the pictures";
    QDir().mkpath(folder);
    // An unset variable or one that is no number reads as 0, so these, zero and negative values
    // all fall back to 5000.
    const int failures = qEnvironmentVariableIntValue("FAULTEK_SCREENSHOT_FAILURES") > 0
        ? qEnvironmentVariableIntValue("FAULTEK_SCREENSHOT_FAILURES")
        : 5000;
    const QString tag = QStringLiteral("charts-%1-").arg(failures);
    WholeProgram program(failures);
    ASSERT_TRUE(program.start());
    TMainForm &main = program.main();
    // setGeometry places the area inside the window frame, so the larger margin of 30 at the top
    // leaves room for the title bar.
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(10, 30, -10, -10));
    program.open("OpenFaultek");
    auto *form = qobject_cast<TChartsForm *>(program.open("OpenCharts"));
    ASSERT_TRUE(form);
    qobject_cast<QMdiSubWindow *>(form->parentWidget())->showMaximized();
    processEvents();
    shoot(folder, tag + QStringLiteral("1-pareto"));
    // The enum value is used as the item index, so the combo's items must stay in the order of the
    // enum.
    form->paretoColumn()->setCurrentIndex(int(charts::Dimension::BriefCase));
    form->paretoMeasure()->setCurrentIndex(int(charts::Measure::Quantity));
    processEvents();
    shoot(folder, tag + QStringLiteral("2-pareto-causes-quantity"));
    form->tabs()->setCurrentIndex(TChartsForm::TrendPage);
    processEvents();
    shoot(folder, tag + QStringLiteral("3-trend-stacked"));
    form->trendStyle()->setCurrentIndex(1);
    form->trendPeriod()->setCurrentIndex(int(charts::Period::Year));
    processEvents();
    shoot(folder, tag + QStringLiteral("4-trend-lines-years"));
    form->tabs()->setCurrentIndex(TChartsForm::ReliabilityPage);
    processEvents();
    shoot(folder, tag + QStringLiteral("5-reliability"));
    // a bar clicked: the failure list beside the charts shows its failures
    form->tabs()->setCurrentIndex(TChartsForm::ParetoPage);
    processEvents();
    form->clickPareto(0);
    main.action(frame::cmd::WindowTileVertical1)->trigger();
    processEvents();
    shoot(folder, tag + QStringLiteral("6-narrowed-list"));
    program.stop();
}
