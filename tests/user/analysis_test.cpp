#include "userinput.h"
#include "userprogram.h"

#include <app/mainform.h>
#include <platform/ui/qtdialogs.h>
#include <platform/widgets/grouping/groupinggrid.h>
#include <platform/widgets/texts.h>
#include <analysis/analyzeform.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

TAnalyzeForm *analyzeForm(QMdiSubWindow *window)
{
    return window ? qobject_cast<TAnalyzeForm *>(window->widget()) : nullptr;
}

// The tool bar button of a command, as the user clicks it.
QWidget *toolButton(TMainForm &main, QAction *action)
{
    for (QToolBar *bar : main.findChildren<QToolBar *>())
        if (QWidget *button = bar->widgetForAction(action); button && button->isVisible())
            return button;
    return nullptr;
}

// A point in the middle of a title of the grid.
QPoint titlePoint(const widgets::GroupingGrid &grid, int column)
{
    const QHeaderView *header = grid.header();
    return {header->sectionViewportPosition(column) + std::min(30, header->sectionSize(column) / 3),
            header->height() / 2};
}

// Opens the save menu with a right click on the grid's first row and picks
// one of its items; the dialog that comes is answered by `answers`.
void saveByMenu(TAnalyzeForm &form, const QString &item)
{
    widgets::GroupingGrid *grid = form.groupingGrid();
    user::click(grid->bodyViewport(), QPoint(40, grid->lineHeight() / 2), 3);
    ASSERT_TRUE(user::waitFor([&] { return form.saveMenu()->isVisible(); }, 3000)) << "no save menu";
    ASSERT_TRUE(user::clickMenuItem(form.saveMenu(), item));
}

// Types a file name into a save dialog's name box and accepts it. A dialog
// that cannot be answered so is closed, so the test goes on and fails.
void answerWithFile(QWidget *box, const QString &path)
{
    user::activate(box);
    auto *dialog = qobject_cast<QFileDialog *>(box);
    auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    EXPECT_NE(name, nullptr) << user::boxText(box).toStdString();
    if (name) {
        user::click(name);
        user::keys(QStringLiteral("ctrl+a BackSpace"));
        user::type(path);
        EXPECT_TRUE(user::waitFor([&] { return name->text() == path; }, 3000)) << name->text().toStdString();
        user::keys(QStringLiteral("Return"));
    }
    QPointer<QWidget> guard(box);
    if (!user::waitFor([&] { return !guard || !guard->isVisible(); }, 3000)) {
        ADD_FAILURE() << "the save dialog did not take the name";
        user::keys(QStringLiteral("Escape Escape"));
    }
}

ui::QtDialogs &realDialogs()
{
    return dynamic_cast<ui::QtDialogs &>(userDialogs());
}

} // namespace

// The preview command switches the rows' preview in the analysis grid; its
// caption and hint say at once what the next use will do.
TEST(UserAnalysis, PreviewCommandCaptionFollowsAtOnce)
{
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    TAnalyzeForm *form = analyzeForm(program.open(frame::cmd::OpenAnalyze));
    ASSERT_NE(form, nullptr);
    widgets::GroupingGrid *grid = form->groupingGrid();
    user::click(grid->bodyViewport(), QPoint(40, grid->lineHeight() / 2));
    QAction *preview = program.main().action(frame::cmd::PreviewAction);
    QWidget *button = toolButton(program.main(), preview);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(user::waitFor([&] { return preview->isEnabled(); }, 3000));
    EXPECT_EQ(preview->text(), QStringLiteral("Предварительный просмотр"));

    const struct {
        bool shown;
        const char *caption;
        const char *hint;
    } steps[] = {{true, "Закрыть предварительный просмотр", "Закрыть отчет"},
                 {false, "Предварительный просмотр", "Просмотреть отчет"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.caption);
        user::moveTo(grid->bodyViewport()); // the pointer comes to the button afresh
        user::click(button);
        EXPECT_TRUE(user::waitFor([&] { return grid->isRowPreviewShown() == step.shown; }, 3000));
        // no focus change and no other input: the caption must follow by itself
        EXPECT_TRUE(user::waitFor([&] { return preview->text() == QString::fromUtf8(step.caption); }, 3000))
            << preview->text().toStdString();
        EXPECT_EQ(preview->statusTip(), QString::fromUtf8(step.hint));
        EXPECT_EQ(preview->toolTip(), QString::fromUtf8(step.hint));
    }
}

// A place that takes no files is named for what it is; the window stays usable.
TEST(UserAnalysis, SaveToUnwritablePlaceNamesTheCause)
{
    UserProgram program(50);
    ASSERT_TRUE(program.start());
    TAnalyzeForm *form = analyzeForm(program.open(frame::cmd::OpenAnalyze));
    ASSERT_NE(form, nullptr);
    QString error;
    user::BoxAnswers answers;
    answers.then([](QWidget *box) { answerWithFile(box, QStringLiteral("/proc/qq-report")); });
    answers.then([&](QWidget *box) {
        error = user::boxText(box);
        user::activate(box);
        user::keys(QStringLiteral("Return"));
    });
    saveByMenu(*form, QStringLiteral("Сохранить все"));
    ASSERT_TRUE(user::waitFor([&] { return answers.pending() == 0 && !QApplication::activeModalWidget(); }, 15000));
    EXPECT_TRUE(error.contains(QStringLiteral("/proc/qq-report.txt"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("в папке «/proc» нельзя создавать файлы"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("не существует"))) << error.toStdString();
    EXPECT_EQ(answers.unexpected(), QStringList());
    EXPECT_TRUE(form->isVisible());
}

// The save dialog starts in the user's documents, then where the user last saved.
TEST(UserAnalysis, SaveDialogOpensWhereTheUserLastSaved)
{
    realDialogs().setSaveFolder(QString());
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    UserProgram program(50);
    ASSERT_TRUE(program.start());
    TAnalyzeForm *form = analyzeForm(program.open(frame::cmd::OpenAnalyze));
    ASSERT_NE(form, nullptr);
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(documents).isDir())
        documents = QDir::homePath();

    QStringList started;
    user::BoxAnswers answers;
    const QString target = QDir(out.path()).filePath(QStringLiteral("stat"));
    answers.then([&](QWidget *box) {
        if (auto *dialog = qobject_cast<QFileDialog *>(box))
            started << dialog->directory().absolutePath();
        answerWithFile(box, target);
    });
    saveByMenu(*form, QStringLiteral("Сохранить все"));
    ASSERT_TRUE(user::waitFor([&] { return answers.pending() == 0 && !QApplication::activeModalWidget(); }, 15000));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral(".txt")));

    answers.then([&](QWidget *box) {
        if (auto *dialog = qobject_cast<QFileDialog *>(box))
            started << dialog->directory().absolutePath();
        user::activate(box);
        user::keys(QStringLiteral("Escape"));
    });
    saveByMenu(*form, QStringLiteral("Сохранить выделенное"));
    ASSERT_TRUE(user::waitFor([&] { return answers.pending() == 0 && !QApplication::activeModalWidget(); }, 15000));
    EXPECT_EQ(started, QStringList({QDir(documents).absolutePath(), QDir(out.path()).absolutePath()}));
    EXPECT_EQ(answers.unexpected(), QStringList());
}

// Grouping while the columns are scrolled to the right: the group rows'
// texts are on screen, where the user reads them.
TEST(UserAnalysis, GroupRowsReadableWhenScrolledSideways)
{
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    QMdiSubWindow *window = program.open(frame::cmd::OpenAnalyze);
    TAnalyzeForm *form = analyzeForm(window);
    ASSERT_NE(form, nullptr);
    window->showNormal();
    window->resize(640, 420); // narrower than its columns on any screen
    widgets::GroupingGrid *grid = form->groupingGrid();
    auto *body = qobject_cast<QAbstractScrollArea *>(grid->body());
    ASSERT_NE(body, nullptr);
    QScrollBar *bar = body->horizontalScrollBar();
    ASSERT_TRUE(user::waitFor([&] { return bar->isVisible() && bar->maximum() > 300; }, 3000)) << bar->maximum();
    // the user clicks the bar's right end until the last columns show
    for (int i = 0; i < 40 && bar->value() < bar->maximum(); ++i)
        user::click(bar, QPoint(bar->width() - 30, bar->height() / 2));
    ASSERT_EQ(bar->value(), bar->maximum());

    const int podpis = grid->columnOf(QStringLiteral("Podpis"));
    ASSERT_GE(podpis, 0);
    user::dragThroughLoop(grid->header()->viewport(), titlePoint(*grid, podpis), grid->groupPanel(), QPoint(20, 20));
    ASSERT_TRUE(user::waitFor([&] { return grid->groupColumns() == QList<int> {podpis}; }, 3000));
    user::settle(150);
    user::screenshot(QStringLiteral("analysis-grouped-scrolled"));
    ASSERT_EQ(grid->lineAt(0).kind, widgets::GroupingCore::LineKind::Group);
    // the first line, without its bottom rule, shows the group's text
    const QImage row =
        user::onScreen(grid->bodyViewport(), QRect(0, 0, grid->bodyViewport()->width() / 2, grid->lineHeight() - 2));
    EXPECT_GT(user::darkPixels(row), 40) << "the group row looks empty";
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A column grouped by dragging its title shows its sort marker at once, as
// a full repaint of the titles would draw it.
TEST(UserAnalysis, GroupedByDragShowsSortMarker)
{
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    TAnalyzeForm *form = analyzeForm(program.open(frame::cmd::OpenAnalyze));
    ASSERT_NE(form, nullptr);
    widgets::GroupingGrid *grid = form->groupingGrid();
    const int system = grid->columnOf(QStringLiteral("System"));
    ASSERT_GE(system, 0);
    ASSERT_FALSE(grid->sortOrder(system).has_value());
    QWidget *titles = grid->header()->viewport();
    // dropped high on the panel, so the dragged picture leaves no part of the
    // titles to be drawn again when it goes
    user::dragThroughLoop(titles, titlePoint(*grid, system), grid->groupPanel(),
                          QPoint(grid->groupPanel()->width() / 2, 8));
    ASSERT_TRUE(user::waitFor([&] { return grid->groupColumns() == QList<int> {system}; }, 3000));
    EXPECT_EQ(grid->sortOrder(system), Qt::AscendingOrder);
    user::settle(150);
    const QHeaderView *header = grid->header();
    const QRect section(header->sectionViewportPosition(system), 0, header->sectionSize(system), header->height());
    const QImage shown = user::onScreen(titles, section);
    titles->repaint();
    user::settle(100);
    const QImage repainted = user::onScreen(titles, section);
    EXPECT_TRUE(shown == repainted) << "the title changed on a full repaint";
}

// The column chooser comes up next to the grid, inside the screen, and wide
// enough for the title bar to show its title.
TEST(UserAnalysis, ColumnChooserOpensBesideTheGrid)
{
    UserProgram program(50);
    ASSERT_TRUE(program.start());
    TAnalyzeForm *form = analyzeForm(program.open(frame::cmd::OpenAnalyze));
    ASSERT_NE(form, nullptr);
    widgets::GroupingGrid *grid = form->groupingGrid();
    user::click(grid->header()->viewport(), titlePoint(*grid, 1), 3);
    ASSERT_TRUE(user::waitFor([&] { return form->shownMenu() != nullptr; }, 3000));
    ASSERT_TRUE(user::clickMenuItem(form->shownMenu(), widgets::texts().grouping.columnChooser));
    ASSERT_TRUE(user::waitFor([&] { return grid->isColumnChooserShown(); }, 3000));
    QWidget *chooser = grid->columnChooser();
    user::waitFor([&] { return chooser->frameGeometry().topLeft() != QPoint(0, 0); }, 1000);
    user::settle(200);
    user::screenshot(QStringLiteral("analysis-column-chooser"));
    const QRect frame = chooser->frameGeometry();
    const QRect area(grid->mapToGlobal(QPoint(0, 0)), grid->size());
    const QRect screen = chooser->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height();
    // beside the grid: level with its rows, on its right-hand side
    EXPECT_GT(frame.bottom(), area.top());
    EXPECT_LT(frame.top(), area.bottom());
    EXPECT_GT(frame.left(), area.center().x()) << frame.left() << " vs the grid's middle " << area.center().x();
    EXPECT_LT(frame.left(), area.right() + 40);
    // the title bar: the title in bold, an icon and three buttons
    QFont bold = chooser->font();
    bold.setBold(true);
    EXPECT_GE(chooser->width(), QFontMetrics(bold).horizontalAdvance(chooser->windowTitle()) + 4 * 24);
    user::closeByWindowManager(chooser);
    EXPECT_TRUE(user::waitFor([&] { return !grid->isColumnChooserShown(); }, 3000));
}

// The window as a whole: nothing outside or covered, the grid reached by
// Tab, closed each way and reopened, fresh and with its stored placement.
TEST(UserAnalysis, WindowLayoutTabAndClosing)
{
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    const struct {
        const char *how;
        std::function<void(QMdiSubWindow *)> close;
    } closings[] = {
        {"Ctrl+W", [](QMdiSubWindow *) { user::keys(QStringLiteral("ctrl+w")); }},
        {"the title bar's close", [](QMdiSubWindow *w) { user::clickTitleBarClose(w); }},
        {"the window menu's close",
         [](QMdiSubWindow *w) {
             // the icon at the title's left opens the window's own menu, whose last item closes it
             QStyleOptionTitleBar option;
             option.initFrom(w);
             option.titleBarState = w->windowState();
             option.subControls = QStyle::SC_All;
             option.titleBarFlags = w->windowFlags();
             option.text = w->windowTitle();
             option.rect = QRect(0, 0, w->width(), w->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, w));
             user::click(
                 w, w->style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarSysMenu, w).center());
             QMenu *menu = w->systemMenu();
             ASSERT_TRUE(menu && user::waitFor([&] { return menu->isVisible(); }, 3000)) << "no window menu";
             QAction *close = menu->actions().isEmpty() ? nullptr : menu->actions().constLast();
             ASSERT_NE(close, nullptr);
             user::click(menu, menu->actionGeometry(close).center());
         }},
    };
    for (const auto &closing : closings) {
        SCOPED_TRACE(closing.how);
        QMdiSubWindow *window = program.open(frame::cmd::OpenAnalyze);
        TAnalyzeForm *form = analyzeForm(window);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(user::controlsOutside(window), QStringList());
        EXPECT_EQ(user::overlappingControls(window), QStringList());
        EXPECT_EQ(user::cutColumnTitles(window), QStringList());
        EXPECT_EQ(user::editorsNotReachedByTab(window), QStringList());
        // Tab keeps the focus on the grid, the window's one control
        user::keys(QStringLiteral("Tab"));
        EXPECT_EQ(widgets::GroupingGrid::of(user::focused()), form->groupingGrid())
            << user::describe(user::focused()).toStdString();
        user::click(form->groupingGrid()->bodyViewport(), QPoint(40, 8));
        EXPECT_TRUE(user::waitFor([&] { return widgets::GroupingGrid::of(user::focused()) == form->groupingGrid(); }));
        user::keys(QStringLiteral("Down Down"));
        EXPECT_EQ(form->groupingGrid()->focusedLine(), 2);
        user::screenshot(QStringLiteral("analysis-")
                         + QString::fromLatin1(closing.how).replace(QLatin1Char(' '), QLatin1Char('-')));
        closing.close(window);
        EXPECT_TRUE(user::waitFor([&] { return program.main().mdiArea()->subWindowList().isEmpty(); }))
            << "a frame is left after closing";
    }
}
