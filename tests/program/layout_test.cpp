// What a user must read is never cut, and windows open big enough for what
// they hold: checked through the real widgets and fonts, the text widths
// measured with each widget's own font.
#include "program.h"

#include <app/aboutbox.h>
#include <app/mainform.h>
#include <app/splashform.h>
#include <platform/db/field.h>
#include <platform/widgets/grids/dbgrid.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the path from the outermost parent inwards by putting each parent's name in front. A
// widget without an object name appears under its class name, so an unnamed label ends the path as
// "RecordViewForm/QLabel" when that form is its parent.
QString where(const QWidget *w)
{
    QString path;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        const QString name =
            p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName();
        path = path.isEmpty() ? name : name + QLatin1Char('/') + path;
    }
    return path;
}

// isVisible() stays true for a widget squeezed to nothing by its layout, so the size is checked as
// well; such a widget has no text on screen to measure.
bool shown(const QWidget *w)
{
    return w->isVisible() && w->width() > 0 && w->height() > 0;
}

// Every visible label, button text and grid title of the window, whole;
// every button named.
void expectWholeTexts(QWidget *window)
{
    SCOPED_TRACE(window->objectName().toStdString());
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // A wrapping label spreads a line over several rows and a picture label draws no text, so
        // the line-by-line width check fits neither.
        if (!shown(label) || label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull())
            continue;
        const QFontMetrics fm(label->font());
        const QRect room = label->contentsRect();
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        // a trailing blank shows nothing that could be cut
        for (const QString &line : lines)
            EXPECT_LE(fm.horizontalAdvance(line.trimmed()), room.width())
                << where(label).toStdString() << ": " << line.toStdString();
        // One pixel of tolerance is allowed: three lines of 15 pixels need 45, so a label 44 high
        // passes and one 43 high fails.
        EXPECT_LE(fm.height() * lines.size(), room.height() + 1) << where(label).toStdString();
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!shown(button))
            continue;
        // what a screen reader or a test finds it by
        if (QAccessibleInterface *access = QAccessible::queryAccessibleInterface(button)) {
            // The name is checked before buttons without text are skipped, since a picture-only
            // button needs one most.
            EXPECT_FALSE(access->text(QAccessible::Name).isEmpty()) << where(button).toStdString();
        }
        if (button->text().isEmpty())
            continue;
        // a picture-only button shows its text as a tooltip only
        if (auto *tool = qobject_cast<QToolButton *>(button);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            continue;
        // The size hint covers the margins and any icon besides the text, so it asks for more than
        // the bare text width.
        EXPECT_GE(button->width(), button->sizeHint().width())
            << where(button).toStdString() << ": " << button->text().toStdString();
    }
    for (widgets::DbGridBase *grid : window->findChildren<widgets::DbGridBase *>()) {
        if (!shown(grid))
            continue;
        QHeaderView *header = grid->horizontalHeader();
        const QFontMetrics fm(header->font());
        // Null for the other kinds of grid; this chooses below between titles that may end in an
        // ellipsis and titles that must fit whole.
        auto *registerGrid = qobject_cast<widgets::DbGrid *>(grid);
        for (int c = 0; c < grid->columnCount(); ++c) {
            if (grid->isColumnHidden(c))
                continue;
            // dates are never cut
            db::Field *field = grid->columnField(c);
            // An empty grid has no date to measure, so its date columns are passed over.
            if (field && (field->dataType() == db::DataType::Date || field->dataType() == db::DataType::DateTime)
                && grid->model()->rowCount() > 0) {
                // Only the first row is measured and stands for the column.
                const QString date = grid->model()->index(0, c).data().toString();
                // Six pixels are kept beyond the text: a date 70 pixels wide needs a column of at
                // least 76.
                EXPECT_LE(QFontMetrics(grid->font()).horizontalAdvance(date) + 6, grid->columnWidth(c))
                    << where(grid).toStdString() << ": " << date.toStdString();
            }
            const QString title = grid->columnTitle(c);
            if (registerGrid) {
                const QString text = registerGrid->shownTitle(c);
                // A cut is accepted only when the ellipsis tells the user of it; shownTitle gives
                // the text as the header would draw it, not the stored title.
                EXPECT_TRUE(text == title || (text.endsWith(QChar(0x2026)) && title.startsWith(text.chopped(1))))
                    << where(grid).toStdString() << ": " << title.toStdString() << " shown as " << text.toStdString();
            } else {
                // the plain titles are made wide enough for their text
                EXPECT_LE(fm.horizontalAdvance(title), header->sectionSize(c))
                    << where(grid).toStdString() << ": " << title.toStdString();
            }
        }
    }
}

// The window's frame at least as big as its layout needs.
void expectRoomForLayout(QMdiSubWindow *frame)
{
    SCOPED_TRACE(frame->widget()->objectName().toStdString());
    // The frame and its contents are checked apart: the frame's hint includes borders and title
    // bar, while the second pair of checks sees whether the widget inside got the room its own
    // layout asks for.
    const QSize least = frame->minimumSizeHint();
    EXPECT_GE(frame->width(), least.width());
    EXPECT_GE(frame->height(), least.height());
    const QSize inner = frame->widget()->minimumSizeHint();
    EXPECT_GE(frame->widget()->width(), inner.width());
    EXPECT_GE(frame->widget()->height(), inner.height());
}

// The parameter is the number of failures in the demo register, which is also the row count
// expected in the status bar.
class Layout : public ::testing::TestWithParam<int> { };

// Opens six windows one after another in the same session and checks each while it is active, then
// goes back to the failure list for its row count. The list must come first, because the record
// form and the filter work over it.
TEST_P(Layout, EveryTextIsWholeInTheMainWindowsOfTheFirstDay)
{
    WholeProgram program(GetParam());
    ASSERT_TRUE(program.start());
    TMainForm &main = program.main();
    main.resize(1280, 900);
    struct Opened {
        const char *command;
        const char *window;
    };
    const Opened opened[] = {
        {"OpenFaultek", "FaultekViewForm"}, {"FaultekFormShowAction", "RecordViewForm"}, {"FilterApply", "FilterForm"},
        {"OpenDocument", "DocumentForm"},   {"OpenSystemParam", "SystemParamForm"},      {"OpenReactor", "ReactorForm"},
    };
    for (const Opened &o : opened) {
        QWidget *window = program.open(o.command);
        ASSERT_NE(window, nullptr) << o.command;
        // open() returns whichever window is active afterwards, so the name proves that the
        // command brought up its own window and did not leave the previous one in front.
        EXPECT_EQ(window->objectName(), QString::fromLatin1(o.window));
        // the row count reaches the status bars when the commands update
        if (QString::fromLatin1(o.window) == QStringLiteral("FaultekViewForm"))
            window->findChild<widgets::DbGrid *>(QStringLiteral("DBGridEh2"))->setFocus();
        // open() has already let events run, but the focus was set after that, so the status bar
        // needs another pass.
        processEvents();
        expectWholeTexts(window);
    }
    QWidget *list = main.findChildWindow(frame::win::TFaultekViewForm)->widget();
    // Five other windows have been opened since, so the list is made active and its grid focused
    // again before the row count is read.
    main.mdiArea()->setActiveSubWindow(main.findChildWindow(frame::win::TFaultekViewForm));
    list->findChild<widgets::DbGrid *>(QStringLiteral("DBGridEh2"))->setFocus();
    processEvents();
    auto *status = list->findChild<QStatusBar *>(QStringLiteral("StatusBar1"));
    ASSERT_NE(status, nullptr);
    auto *panel = status->findChild<QLabel *>();
    ASSERT_NE(panel, nullptr);
    // The number is written without group separators, so the larger run expects the text to end in
    // "200000".
    EXPECT_EQ(panel->text(), QStringLiteral("Число строк в таблице - ") + QString::number(GetParam()));
    expectWholeTexts(list);
    expectWholeTexts(&main);
    program.stop();
}

// The second value makes the count six digits long, which tests the status text at a greater width
// than the first.
INSTANTIATE_TEST_SUITE_P(Rows, Layout, ::testing::Values(5000, 200000));

// Both windows are built directly, without a program behind them, so this test needs no register
// and no start.
TEST(Layout, TheSplashAndTheAboutBoxShowTheirWholeTexts)
{
    TSplashForm splash;
    // nothing covers it while the data loads and no paint can run
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    splash.show();
    processEvents();
    expectWholeTexts(&splash);

    TAboutBox about;
    about.setExecutablePath(QStringLiteral("/opt/faultek/bin/faultek"));
    about.show();
    processEvents();
    expectWholeTexts(&about);
}

// Opens sixteen windows in one session and checks each right after opening, for frame size and for
// whole texts. The arranging commands at the end resize all of them together, so the frame sizes
// are checked once more after each command.
TEST(FirstOpen, EveryWindowOpensAtLeastAsBigAsItsLayoutAndStaysSoWhenArranged)
{
    WholeProgram program(50);
    ASSERT_TRUE(program.start());
    TMainForm &main = program.main();
    main.resize(1280, 900);
    // OpenFaultek has to stay first: the commands after it that need a focused register grid find
    // it in the failure list.
    const char *commands[] = {"OpenFaultek",   "FaultekFormShowAction", "FilterApply",     "Filter2Apply",
                              "LocateAction",  "CheckColumnAction",     "OpenManager",     "OpenReactor",
                              "OpenSystem",    "OpenSystemParam",       "OpenGroupNaimen", "OpenParam",
                              "OpenDimention", "OpenDocument",          "OpenAnalyze",     "OpenCharts"};
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        // the filters, the search and the column setup open over the failure list's grid
        main.mdiArea()->setActiveSubWindow(main.findChildWindow(frame::win::TFaultekViewForm));
        // In the first round the list is not open yet, so there is nothing to focus.
        if (QMdiSubWindow *list = main.findChildWindow(frame::win::TFaultekViewForm))
            list->widget()->findChild<widgets::DbGrid *>(QStringLiteral("DBGridEh2"))->setFocus();
        processEvents(); // the commands' enabling follows
        QWidget *window = program.open(command);
        ASSERT_NE(window, nullptr);
        // A disabled command would leave the failure list active and open() would return it. For
        // every command but the first, that counts as a window that did not open.
        if (std::string(command) != "OpenFaultek") {
            EXPECT_NE(window->objectName().toStdString(), "FaultekViewForm") << "it opened";
        }
        // Relies on the new window being the active one, as open() does for its result.
        expectRoomForLayout(main.mdiArea()->activeSubWindow());
        expectWholeTexts(window);
    }
    // the record form shows every editor and the parameter grid without scrolling
    QWidget *form = main.findChildWindow(frame::win::TRecordViewForm)->widget();
    auto *box = form->findChild<QScrollArea *>(QStringLiteral("ScrollBox1"));
    // When the viewport is at least as large as the contents' minimum, the scroll box has nothing
    // to scroll in either direction.
    EXPECT_GE(box->viewport()->width(), box->widget()->minimumWidth());
    EXPECT_GE(box->viewport()->height(), box->widget()->minimumHeight());
    // the failure list shows most of its columns
    QWidget *list = main.findChildWindow(frame::win::TFaultekViewForm)->widget();
    auto *grid = list->findChild<widgets::DbGrid *>(QStringLiteral("DBGridEh2"));
    // A column counts when its right edge lies within the viewport: one at 180 with a width of 60
    // ends at 240 and counts in a viewport of 240, but not in one of 239.
    int visibleColumns = 0;
    for (int c = 0; c < grid->columnCount(); ++c)
        visibleColumns += grid->columnViewportPosition(c) + grid->columnWidth(c) <= grid->viewport()->width() ? 1 : 0;
    // Integer division rounds down, so a grid of 11 columns must show 5 of them.
    EXPECT_GE(visibleColumns, grid->columnCount() / 2);
    EXPECT_GE(grid->viewport()->height(), 5 * grid->rowHeight());

    // Tiling divides the area among all open windows, which is where a frame could be squeezed
    // below what its layout needs.
    for (const char *arrange : {"WindowTileVertical1", "WindowTileHorizontal1", "WindowCascade1"}) {
        SCOPED_TRACE(arrange);
        main.action(frame::CommandId(arrange))->trigger();
        processEvents();
        for (QMdiSubWindow *frame : main.childWindows())
            expectRoomForLayout(frame);
    }
    program.stop();
}

} // namespace
