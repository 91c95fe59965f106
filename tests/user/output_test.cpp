// The preview, the page setup and the export as a user meets them: opened
// from the menus and the tool bar with real clicks, filled by keyboard and
// mouse, closed every way, on the screen this run has.

#include "userinput.h"
#include "userprogram.h"

#include <app/mainform.h>
#include <output/outputcommands.h>
#include <register/faultekviewform.h>
#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/printing/gridprinter.h>
#include <platform/widgets/printing/pagesetupdialog.h>
#include <platform/widgets/printing/printpreview.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextStream>
#include <QToolBar>
#include <QTimer>
#include <QWindow>
#include <QToolButton>

#include <gtest/gtest.h>

#include <iostream>
#include <utility>

namespace {

void expectUsableLayout(QWidget *window, const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    for (const QStringList &faults :
         {user::controlsOutside(window), user::overlappingControls(window), user::cutColumnTitles(window)})
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

output::OutputCommands &commandsOf(UserProgram &program)
{
    auto *commands = program.main().findChild<output::OutputCommands *>(QStringLiteral("OutputCommands"));
    EXPECT_TRUE(commands);
    return *commands;
}

widgets::PrintPreviewWindow *previewOf(UserProgram &program)
{
    return commandsOf(program).gridPrinter().previewWindow();
}

// Clicks a command's button on the main tool bar.
void clickToolButton(UserProgram &program, frame::CommandId command)
{
    QAction *action = program.main().action(command);
    ASSERT_TRUE(action);
    QWidget *button = program.main().toolBar()->widgetForAction(action);
    ASSERT_TRUE(button && button->isVisible()) << command.name();
    user::click(button);
}

// Opens a menu of the menu bar and clicks one of its items, as a user does.
void clickMenuItem(UserProgram &program, const QString &menuTitle, QAction *item)
{
    QMenuBar *bar = program.main().menuBar();
    QAction *menuAction = nullptr;
    for (QAction *a : bar->actions())
        if (a->text().remove(u'&') == menuTitle)
            menuAction = a;
    ASSERT_TRUE(menuAction) << menuTitle.toStdString();
    user::click(bar, bar->actionGeometry(menuAction).center());
    QMenu *menu = menuAction->menu();
    ASSERT_TRUE(user::waitFor([menu] { return menu->isVisible(); }));
    ASSERT_TRUE(menu->actions().contains(item)) << item->text().toStdString();
    user::click(menu, menu->actionGeometry(item).center());
}

// The failure list with a cell of its failure grid clicked.
widgets::DbGrid *openFailureGrid(UserProgram &program)
{
    QMdiSubWindow *window = program.open(frame::cmd::OpenFaultek);
    if (!window)
        return nullptr;
    auto *list = qobject_cast<TFaultekViewForm *>(window->widget());
    widgets::DbGrid *grid = list ? list->failureGrid() : nullptr;
    if (!grid)
        return nullptr;
    const QRect cell = grid->visualRect(grid->dataModel()->index(1, 2));
    user::click(grid->viewport(), cell.center());
    user::waitFor([grid] { return grid->hasFocus(); });
    return grid;
}

widgets::PrintPreviewWindow *openPreview(UserProgram &program)
{
    clickToolButton(program, frame::cmd::PreviewAction);
    widgets::PrintPreviewWindow *window = nullptr;
    user::waitFor([&] {
        window = previewOf(program);
        return window && window->isVisible() && QApplication::activeWindow() == window;
    });
    user::settle(150);
    return window;
}

QStringList toolBarFaults(QToolBar *bar)
{
    QStringList faults;
    for (auto *extension : bar->findChildren<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        if (extension->isVisible())
            faults << QStringLiteral("the tool bar hides commands behind its extension button");
    const QRect inside = bar->rect();
    for (QAction *a : bar->actions()) {
        if (a->isSeparator())
            continue;
        QWidget *w = bar->widgetForAction(a);
        if (!w || !w->isVisible() || !inside.contains(QRect(w->mapTo(bar, QPoint(0, 0)), w->size())))
            faults << user::describe(w ? w : bar) + QStringLiteral(" (") + a->text()
                    + QStringLiteral(") is not on the bar");
    }
    return faults;
}

// Calls back when the window of a widget of that object name is first on the
// screen, inside the event that says so: the program's work waits until the
// callback is done.
class ShownWatcher : public QObject {
public:
    ShownWatcher(QString name, std::function<void(QWidget *)> shown)
        : m_name(std::move(name))
        , m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~ShownWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || m_done)
            return false;
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window || !window->isExposed())
            return false;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == m_name && top->windowHandle() == window) {
                m_done = true;
                m_shown(top);
            }
        return false;
    }

private:
    QString m_name;
    std::function<void(QWidget *)> m_shown;
    bool m_done = false;
};

// Saves the active grid's selection through the real save dialog, typing the path.
void exportThroughTheSaveDialog(UserProgram &program, const QString &path,
                                const user::BoxAnswers::Handler &afterwards = {}, bool onlyTheDialog = true)
{
    user::BoxAnswers answers;
    answers.then([path](QWidget *box) {
        auto *dialog = qobject_cast<QFileDialog *>(box);
        ASSERT_TRUE(dialog) << "no save dialog";
        user::waitFor([box] { return QApplication::activeWindow() == box; }, 3000);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        user::click(name);
        user::keys(QStringLiteral("ctrl+a"));
        user::type(path);
        user::keys(QStringLiteral("Return"));
    });
    if (afterwards)
        answers.then(afterwards);
    clickMenuItem(program, QStringLiteral("Файл"), program.main().action(frame::cmd::FileSaveAs1));
    EXPECT_TRUE(user::waitFor([&] { return answers.pending() == 0 && !QApplication::activeModalWidget(); }, 10000));
    if (onlyTheDialog) {
        EXPECT_TRUE(answers.unexpected().isEmpty()) << answers.unexpected().join(u'\n').toStdString();
    }
}

} // namespace

// The preview shows the grid, every row in its order, whatever is selected:
// a plain click on a cell selects that one cell, and the preview is still
// the whole register.
TEST(UserOutput, PreviewShowsTheWholeGridAfterAClickOnACell)
{
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    widgets::DbGrid *grid = openFailureGrid(program);
    ASSERT_TRUE(grid);
    widgets::PrintPreviewWindow *preview = openPreview(program);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->job().selection().recordCount(), std::size_t(grid->dataModel()->rowCount()));
    std::size_t shown = 0;
    for (int c = 0; c < grid->columnCount(); ++c)
        shown += grid->isColumnHidden(c) || !grid->column(c).visible ? 0 : 1;
    EXPECT_EQ(preview->job().selection().columns().size(), shown);
    EXPECT_GT(shown, 5u);
    user::keys(QStringLiteral("Escape"));
    EXPECT_TRUE(user::waitFor([&] { return !previewOf(program); }));
}

// The preview window at its size on this screen: its tool bar holds every
// command in sight, nothing is outside or covered, Tab reaches its
// controls, and it closes by its button, by Escape, by Ctrl+W and by the
// window manager, coming back each time.
TEST(UserOutput, PreviewWindowFitsItsToolBarAndClosesEachWay)
{
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(openFailureGrid(program));
    const std::vector<std::pair<const char *, std::function<void(widgets::PrintPreviewWindow *)>>> closings {
        {"its Закрыть button",
         [](widgets::PrintPreviewWindow *w) {
             user::click(w->findChild<QToolBar *>()->widgetForAction(w->action(QStringLiteral("PreviewClose"))));
         }},
        {"Escape", [](widgets::PrintPreviewWindow *) { user::keys(QStringLiteral("Escape")); }},
        {"Ctrl+W", [](widgets::PrintPreviewWindow *) { user::keys(QStringLiteral("ctrl+w")); }},
        {"the window manager", [](widgets::PrintPreviewWindow *w) { user::closeByWindowManager(w); }},
    };
    bool first = true;
    for (const auto &[how, close] : closings) {
        SCOPED_TRACE(std::string("closed by ") + how);
        widgets::PrintPreviewWindow *preview = openPreview(program);
        ASSERT_TRUE(preview);
        const bool look = std::exchange(first, false); // the window is the same each time
        auto *bar = preview->findChild<QToolBar *>(QStringLiteral("PreviewToolBar"));
        ASSERT_TRUE(bar);
        const QStringList faults = toolBarFaults(bar);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        expectUsableLayout(preview, QStringLiteral("preview"));
        const QRect screen = preview->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(preview->frameGeometry())) << "the preview lies off the screen";
        user::screenshot(QStringLiteral("preview"));
        // Tab goes round the page box, the zoom box and the pages
        QSet<QWidget *> reached;
        for (int i = 0; look && i < 5; ++i) {
            reached << user::focused();
            user::keys(QStringLiteral("Tab"));
        }
        if (look) {
            EXPECT_TRUE(reached.contains(preview->pageBox())) << "Tab does not reach the page box";
            EXPECT_TRUE(reached.contains(preview->findChild<QComboBox *>(QStringLiteral("PreviewZoom"))));
            EXPECT_TRUE(reached.contains(preview->view()));
        }
        close(preview);
        EXPECT_TRUE(user::waitFor([&] { return !previewOf(program); })) << "the preview stays";
        EXPECT_TRUE(user::waitFor([&] { return QApplication::activeWindow() == &program.main(); }));
    }
}

// Going to a page by its box and then resizing the window or zooming keeps
// that page, and the page box, the count and the status bar say the same.
TEST(UserOutput, PreviewKeepsItsPageOnResizeAndZoom)
{
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(openFailureGrid(program));
    widgets::PrintPreviewWindow *preview = openPreview(program);
    ASSERT_TRUE(preview);
    ASSERT_TRUE(user::waitFor([&] { return preview->job().isComplete(); }, 20000));
    const int pages = preview->job().pageCount();
    ASSERT_GE(pages, 4);
    auto agree = [&](int page) {
        EXPECT_EQ(preview->view()->currentPage(), page - 1);
        EXPECT_EQ(preview->pageBox()->value(), page);
        EXPECT_EQ(preview->pageStatus()->text().toStdString(),
                  QStringLiteral("Страница %1 из %2").arg(page).arg(pages).toStdString());
        EXPECT_TRUE(preview->pageStatus()->isVisible());
        // and the page is in view
        EXPECT_TRUE(preview->view()->paintedPages().contains(page - 1) || !preview->view()->isVisible());
    };
    // the page box, by keyboard
    user::click(preview->pageBox());
    user::keys(QStringLiteral("ctrl+a"));
    user::type(QStringLiteral("3"));
    user::keys(QStringLiteral("Return"));
    user::settle(150);
    {
        SCOPED_TRACE("page 3 by its box");
        agree(3);
    }
    // a narrower and a wider window, through the window manager
    for (QSize size : {QSize(700, 600), QSize(980, 700)}) {
        SCOPED_TRACE(QStringLiteral("resized to %1x%2").arg(size.width()).arg(size.height()).toStdString());
        user::xdotool({QStringLiteral("windowsize"), QString::number(preview->winId()), QString::number(size.width()),
                       QString::number(size.height())});
        user::waitFor([&] { return preview->size() == size; }, 3000);
        user::settle(150);
        agree(3);
    }
    // zoom by the tool bar's buttons and by the zoom box
    auto *bar = preview->findChild<QToolBar *>(QStringLiteral("PreviewToolBar"));
    for (const char *name : {"PreviewZoomIn", "PreviewZoomIn", "PreviewZoomOut", "PreviewTwoPages", "PreviewManyPages",
                             "PreviewOnePage"}) {
        SCOPED_TRACE(name);
        user::click(bar->widgetForAction(preview->action(QString::fromLatin1(name))));
        user::settle(100);
        agree(3);
    }
    auto *zoom = preview->findChild<QComboBox *>(QStringLiteral("PreviewZoom"));
    user::click(zoom);
    user::waitFor([zoom] { return zoom->view()->isVisible(); });
    user::keys(QStringLiteral("Home Down Down Down Return"));
    user::settle(100);
    {
        SCOPED_TRACE("zoom box");
        agree(3);
    }
    // the last page: its top cannot reach the view's top, and it is still the page shown
    user::keys(QStringLiteral("ctrl+End"));
    user::settle(100);
    {
        SCOPED_TRACE("last page");
        agree(pages);
    }
    user::screenshot(QStringLiteral("preview-last-page"));
    user::keys(QStringLiteral("Escape"));
}

// The page setup from the "Файл" menu: nothing outside or covered, Tab
// reaches its editors, page numbers switched on by a click reach the next
// preview, and it closes by Отмена, Escape and the window manager.
TEST(UserOutput, PageSetupDialogIsUsableAndItsPageNumbersReachThePreview)
{
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(openFailureGrid(program));
    QAction *setup = program.main().action(frame::cmd::PrinterSetupAction);
    const std::vector<std::pair<const char *, std::function<void(QDialog *)>>> closings {
        {"Отмена",
         [](QDialog *d) {
             for (auto *b : d->findChildren<QPushButton *>())
                 if (b->text() == QStringLiteral("Отмена"))
                     user::click(b);
         }},
        {"Escape", [](QDialog *) { user::keys(QStringLiteral("Escape")); }},
        {"the window manager", [](QDialog *d) { user::closeByWindowManager(d); }},
        {"OK by keyboard",
         [](QDialog *d) {
             auto *numbers = qobject_cast<widgets::PageSetupDialog *>(d)->pageNumbers();
             user::click(numbers, QPoint(8, numbers->height() / 2)); // on its box
             EXPECT_TRUE(numbers->isChecked());
             user::keys(QStringLiteral("Return"));
         }},
    };
    for (const auto &[how, close] : closings) {
        SCOPED_TRACE(std::string("closed by ") + how);
        user::BoxAnswers answers;
        answers.then([&, close = close](QWidget *box) {
            auto *dialog = qobject_cast<widgets::PageSetupDialog *>(box);
            ASSERT_TRUE(dialog);
            user::waitFor([box] { return QApplication::activeWindow() == box; }, 3000);
            expectUsableLayout(dialog, QStringLiteral("page setup"));
            EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
            user::screenshot(QStringLiteral("page-setup"));
            const QStringList missed = user::editorsNotReachedByTab(dialog, 40);
            EXPECT_TRUE(missed.isEmpty()) << missed.join(u'\n').toStdString();
            EXPECT_FALSE(dialog->pageNumbers()->isChecked()) << "page numbers are off until chosen";
            close(dialog);
        });
        clickMenuItem(program, QStringLiteral("Файл"), setup);
        EXPECT_TRUE(user::waitFor([&] { return answers.pending() == 0 && !QApplication::activeModalWidget(); }));
        EXPECT_TRUE(answers.unexpected().isEmpty());
    }
    EXPECT_TRUE(commandsOf(program).gridPrinter().settings().pageNumbers);
    widgets::PrintPreviewWindow *preview = openPreview(program);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->job().settings().pageNumbers);
    user::keys(QStringLiteral("Escape"));
}

// Columns of the export chosen with the mouse: Ctrl+click adds a column to
// the selection (a second one does not replace the first), Shift+click takes
// the columns between; the file holds just those columns, for every row.
TEST(UserOutput, ExportTakesColumnsChosenByCtrlAndShiftClicks)
{
    UserProgram program(40);
    ASSERT_TRUE(program.start());
    widgets::DbGrid *grid = openFailureGrid(program);
    ASSERT_TRUE(grid);
    QHeaderView *header = grid->horizontalHeader();
    std::vector<int> shown;
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (!grid->isColumnHidden(c) && header->sectionViewportPosition(c) + header->sectionSize(c) < header->width())
            shown.push_back(c);
    }
    ASSERT_GE(shown.size(), 5u);
    auto clickTitle = [&](int column, const char *modifier) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        user::moveTo(header->viewport(), at);
        user::xdotool({QStringLiteral("keydown"), QString::fromLatin1(modifier)});
        user::xdotool({QStringLiteral("click"), QStringLiteral("1")});
        user::xdotool({QStringLiteral("keyup"), QString::fromLatin1(modifier)});
        user::settle(100);
    };
    clickTitle(shown[0], "ctrl");
    clickTitle(shown[2], "ctrl");
    EXPECT_EQ(grid->selectedColumns(), QList<int>({std::min(shown[0], shown[2]), std::max(shown[0], shown[2])}));
    clickTitle(shown[4], "ctrl");
    clickTitle(shown[2], "ctrl"); // a second Ctrl+click takes a column out again
    QList<int> two {shown[0], shown[4]};
    std::sort(two.begin(), two.end());
    EXPECT_EQ(grid->selectedColumns(), two);
    EXPECT_EQ(grid->selectionKind(), widgets::DbGrid::SelectionKind::Columns);

    const QString path = QDir(program.folder()).filePath(QStringLiteral("columns.txt"));
    exportThroughTheSaveDialog(program, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no file written";
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), grid->dataModel()->rowCount() + 1);
    QStringList titles;
    for (int c : two)
        titles << grid->columnTitle(c);
    EXPECT_EQ(lines[0], titles.join(u'\t'));
    EXPECT_EQ(lines[1].split(u'\t').size(), 2);

    // Shift+click: from the last column clicked to this one, as they are shown
    clickTitle(shown[1], "ctrl");
    clickTitle(shown[3], "shift");
    QList<int> range {shown[1], shown[2], shown[3]};
    std::sort(range.begin(), range.end());
    EXPECT_EQ(grid->selectedColumns(), range);
    user::screenshot(QStringLiteral("export-columns"));
}

// A long export shows its progress in a window of its own, and its Отмена,
// clicked, stops it leaving no file.
TEST(UserOutput, LongExportShowsItsProgressAndOtmenaLeavesNoFile)
{
    UserProgram program(3000);
    ASSERT_TRUE(program.start());
    widgets::DbGrid *grid = openFailureGrid(program);
    ASSERT_TRUE(grid);
    // a few thousand rows stand for a million here: the progress shows from 500
    commandsOf(program).setProgressFromRows(500);
    user::click(grid->viewport(), grid->visualRect(grid->dataModel()->index(0, 1)).center());
    user::keys(QStringLiteral("ctrl+a"));
    ASSERT_EQ(grid->selectionKind(), widgets::DbGrid::SelectionKind::All);
    const QString path = QDir(program.folder()).filePath(QStringLiteral("all.txt"));
    bool sawProgress = false;
    // the progress window's Отмена, clicked as soon as it shows, before the
    // writing goes on: the window is caught as it is shown
    ShownWatcher watcher(QStringLiteral("ExportProgress"), [&](QWidget *shown) {
        auto *progress = qobject_cast<QProgressDialog *>(shown);
        ASSERT_TRUE(progress) << "no progress window";
        sawProgress = true;
        EXPECT_EQ(progress->windowTitle(), QStringLiteral("Сохранить данные как"));
        EXPECT_TRUE(progress->labelText().contains(QDir::toNativeSeparators(path)));
        expectUsableLayout(progress, QStringLiteral("progress"));
        user::screenshot(QStringLiteral("export-progress"));
        for (auto *b : progress->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Отмена"))
                user::click(b);
        EXPECT_TRUE(user::waitFor([progress] { return progress->wasCanceled(); }));
    });
    // the progress window may also meet the box answerer, whose Escape stops it all the same
    exportThroughTheSaveDialog(program, path, {}, false);
    EXPECT_TRUE(sawProgress) << "no progress was shown";
    EXPECT_FALSE(QFile::exists(path)) << "a stopped export left its file";
    EXPECT_TRUE(QDir(program.folder()).entryList({QStringLiteral("all*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// The export's save dialog: whole on the screen, nothing covered, Tab
// reaches its editors; it closes by Escape, by its Отмена and by the window
// manager, writing nothing, and opens again.
TEST(UserOutput, SaveDialogOfTheExportIsUsableAndClosesEachWay)
{
    UserProgram program(40);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(openFailureGrid(program));
    const std::vector<std::pair<const char *, std::function<void(QWidget *)>>> closings {
        {"Escape", [](QWidget *) { user::keys(QStringLiteral("Escape")); }},
        {"Отмена",
         [](QWidget *d) {
             for (auto *b : d->findChildren<QPushButton *>())
                 if (b->isVisible() && b->text().remove(u'&') == QStringLiteral("Отмена"))
                     user::click(b);
         }},
        {"the window manager", [](QWidget *d) { user::closeByWindowManager(d); }},
    };
    bool first = true;
    for (const auto &[how, close] : closings) {
        SCOPED_TRACE(std::string("closed by ") + how);
        user::BoxAnswers answers;
        answers.then([&, close = close](QWidget *box) {
            ASSERT_TRUE(qobject_cast<QFileDialog *>(box));
            user::waitFor([box] { return QApplication::activeWindow() == box; }, 3000);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Сохранить данные как"));
            EXPECT_TRUE(box->screen()->availableGeometry().contains(box->frameGeometry()));
            if (std::exchange(first, false)) {
                for (const QStringList &faults : {user::controlsOutside(box), user::overlappingControls(box)})
                    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
                user::screenshot(QStringLiteral("export-save-dialog"));
                auto *name = box->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                auto *types = box->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
                ASSERT_TRUE(name && types);
                EXPECT_EQ(name->text(), QStringLiteral("file1"));
                // Tab reaches the name and the file types from the name
                user::click(name);
                QSet<QWidget *> reached;
                for (int i = 0; i < 12 && !reached.contains(types); ++i) {
                    user::keys(QStringLiteral("Tab"));
                    reached << user::focused();
                }
                EXPECT_TRUE(reached.contains(types)) << "Tab does not reach the file types";
            }
            close(box);
        });
        clickMenuItem(program, QStringLiteral("Файл"), program.main().action(frame::cmd::FileSaveAs1));
        EXPECT_TRUE(user::waitFor([&] { return answers.pending() == 0 && !QApplication::activeModalWidget(); }));
        EXPECT_TRUE(answers.unexpected().isEmpty()) << answers.unexpected().join(u'\n').toStdString();
        EXPECT_TRUE(QDir(program.folder()).entryList({QStringLiteral("file1*")}, QDir::Files).isEmpty());
    }
}

namespace {

// A python3 with pyatspi (Debian's, whatever python3 comes first in PATH), or empty.
QString atspiPython()
{
    if (const QString given = qEnvironmentVariable("FAULTEK_ATSPI_PYTHON"); !given.isEmpty())
        return given;
    for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

// Runs a script of tests/user with this process's id, while the program goes on.
class AtspiClient {
public:
    AtspiClient(const QString &python, const QString &script, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(python,
                        QStringList {QStringLiteral(FAULTEK_SOURCE_DIR "/tests/user/") + script,
                                     QString::number(QCoreApplication::applicationPid())}
                            + arguments);
    }
    ~AtspiClient()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() { return m_process.waitForStarted(5000); }
    // Waits, serving the client's requests, until it ends.
    bool finish(int timeoutMs = 60000)
    {
        return user::waitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    int exitCode() const { return m_process.exitCode(); }
    QString output() { return QString::fromUtf8(m_process.readAll()); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

bool accessibilityOn()
{
    return qEnvironmentVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") == QStringLiteral("1");
}

#define SKIP_WITHOUT_ATSPI(python)                                                                                     \
    if (!accessibilityOn())                                                                                            \
        GTEST_SKIP() << "run by the accessibility test (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)";                          \
    const QString python = atspiPython();                                                                              \
    if (python.isEmpty())                                                                                              \
    GTEST_SKIP() << "python3-pyatspi is not installed (tools/setup --tests installs it)"

} // namespace

// A screen reader reads the program while the user exports from the documents
// window and opens the preview, again and again: the program stays up (it
// crashed in the accessibility cache, reached from an AT-SPI request).
TEST(UserAccessibility, ScreenReaderWalksThePreviewOpenedAfterAnExport)
{
    SKIP_WITHOUT_ATSPI(python);
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    QMdiSubWindow *documents = program.open(frame::cmd::OpenDocument);
    ASSERT_TRUE(documents);
    auto *grid = documents->findChild<widgets::DbGrid *>();
    ASSERT_TRUE(grid);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // the reader listens and reads from before the export until the preview has been read
        AtspiClient reader(python, QStringLiteral("atspi_walk.py"), {QStringLiteral("walk"), QStringLiteral("10")});
        ASSERT_TRUE(reader.started());
        user::settle(1500);
        user::click(grid->viewport(), grid->visualRect(grid->dataModel()->index(round, 1)).center());
        const QString path = QDir(program.folder()).filePath(QStringLiteral("documents%1.txt").arg(round));
        exportThroughTheSaveDialog(program, path);
        EXPECT_TRUE(QFile::exists(path));
        widgets::PrintPreviewWindow *preview = openPreview(program);
        ASSERT_TRUE(preview);
        EXPECT_TRUE(reader.finish()) << "the screen reader did not end";
        const QString said = reader.output();
        EXPECT_EQ(reader.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("walks"))) << said.toStdString();
        std::cout << said.toStdString();
        user::keys(QStringLiteral("Escape"));
        EXPECT_TRUE(user::waitFor([&] { return !previewOf(program); }));
    }
}

// A screen reader that still holds the objects of a preview, and of the
// documents window's grid, reads them after those windows have closed: the
// program stays up.
TEST(UserAccessibility, ObjectsOfClosedWindowsReadAgain)
{
    SKIP_WITHOUT_ATSPI(python);
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    QMdiSubWindow *documents = program.open(frame::cmd::OpenDocument);
    ASSERT_TRUE(documents);
    auto *grid = documents->findChild<widgets::DbGrid *>();
    ASSERT_TRUE(grid);
    user::click(grid->viewport(), grid->visualRect(grid->dataModel()->index(0, 1)).center());
    exportThroughTheSaveDialog(program, QDir(program.folder()).filePath(QStringLiteral("documents.txt")));
    widgets::PrintPreviewWindow *preview = openPreview(program);
    ASSERT_TRUE(preview);
    const QString previewTitle = preview->windowTitle();
    AtspiClient reader(python, QStringLiteral("atspi_walk.py"),
                       {QStringLiteral("stale"), previewTitle, QStringLiteral("30")});
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(user::waitFor([&] { return reader.process().canReadLine(); }, 20000)) << "the reader held nothing";
    user::keys(QStringLiteral("Escape"));
    EXPECT_TRUE(user::waitFor([&] { return !previewOf(program); }));
    EXPECT_TRUE(reader.finish()) << "the reader did not end";
    const QString said = reader.output();
    EXPECT_EQ(reader.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("read again"))) << said.toStdString();
    std::cout << said.toStdString();

    // the documents window's grid, held and read again after Ctrl+W
    user::activate(&program.main());
    AtspiClient again(python, QStringLiteral("atspi_walk.py"),
                      {QStringLiteral("stale"), program.main().windowTitle(), QStringLiteral("6")});
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(user::waitFor([&] { return again.process().canReadLine(); }, 20000));
    user::click(grid->viewport(), grid->visualRect(grid->dataModel()->index(1, 1)).center());
    user::keys(QStringLiteral("ctrl+w"));
    EXPECT_TRUE(user::waitFor([&] { return program.main().mdiArea()->subWindowList().isEmpty(); }));
    EXPECT_TRUE(again.finish());
    std::cout << again.output().toStdString();
    EXPECT_TRUE(program.main().isVisible());
}

// The preview is readable by a screen reader: its tool bar with every
// command by name, and its pages, each named with its number and holding the
// texts printed on it.
TEST(UserAccessibility, PreviewExposesItsToolBarAndPages)
{
    SKIP_WITHOUT_ATSPI(python);
    UserProgram program(300);
    ASSERT_TRUE(program.start());
    widgets::DbGrid *grid = openFailureGrid(program);
    ASSERT_TRUE(grid);
    widgets::PrintPreviewWindow *preview = openPreview(program);
    ASSERT_TRUE(preview);
    ASSERT_TRUE(user::waitFor([&] { return preview->job().isComplete(); }, 20000));
    user::click(preview->view()->viewport());
    AtspiClient reader(python, QStringLiteral("atspi_walk.py"), {QStringLiteral("preview"), preview->windowTitle()});
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(reader.finish());
    const QString said = reader.output();
    ASSERT_EQ(reader.exitCode(), 0) << said.toStdString();
    const QJsonObject tree = QJsonDocument::fromJson(said.toUtf8()).object();
    ASSERT_FALSE(tree.isEmpty()) << said.toStdString();

    QStringList names;
    for (const QJsonValue &control : tree[QStringLiteral("toolbar")].toArray())
        if (control[QStringLiteral("showing")].toBool())
            names << control[QStringLiteral("name")].toString();
    for (const char *name : {"Печать", "Параметры страницы", "Первая страница", "Предыдущая страница", "Номер страницы",
                             "Следующая страница", "Последняя страница", "Уменьшить", "Увеличить", "Одна страница",
                             "Две страницы", "Несколько страниц", "Закрыть"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name << " not in " << names.join(u'|').toStdString();

    // the zoom box goes by the zoom it shows
    bool zoom = false;
    for (const QJsonValue &control : tree[QStringLiteral("toolbar")].toArray())
        zoom = zoom
            || (control[QStringLiteral("role")].toString() == QStringLiteral("combo box")
                && control[QStringLiteral("name")].toString()
                    == preview->findChild<QComboBox *>(QStringLiteral("PreviewZoom"))->currentText());
    EXPECT_TRUE(zoom) << said.toStdString();

    const QJsonArray documents = tree[QStringLiteral("documents")].toArray();
    ASSERT_EQ(documents.size(), 1) << said.toStdString();
    const QJsonArray pages = documents[0][QStringLiteral("pages")].toArray();
    const int count = preview->job().pageCount();
    ASSERT_EQ(pages.size(), count);
    for (int p = 0; p < count; ++p) {
        EXPECT_EQ(pages[p][QStringLiteral("name")].toString().toStdString(),
                  QStringLiteral("Страница %1 из %2").arg(p + 1).arg(count).toStdString());
        EXPECT_EQ(pages[p][QStringLiteral("text")].toString(), preview->job().pageText(p)) << p;
        EXPECT_EQ(pages[p][QStringLiteral("selected")].toBool(), p == 0) << p;
    }
    EXPECT_TRUE(pages[0][QStringLiteral("showing")].toBool());
    // the first page holds the titles and the first failure's cells as the grid shows them
    const QString first = pages[0][QStringLiteral("text")].toString();
    EXPECT_TRUE(first.contains(grid->columnTitle(1))) << first.left(300).toStdString();
    EXPECT_TRUE(first.contains(grid->model()->index(0, 1).data().toString())) << first.left(300).toStdString();
    user::keys(QStringLiteral("Escape"));
}
