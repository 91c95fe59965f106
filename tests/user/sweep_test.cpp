// Every window the menus and the tool bar open, used as a user uses it: opened
// from the menu by keyboard or from the tool bar by a click, checked for a
// usable layout, walked with Tab, filled by keyboard and by mouse, closed each
// way a user closes it and opened again, with a fresh and a stored setup.
#include "userinput.h"
#include "userprogram.h"

#include <app/mainform.h>
#include <common/qtenvironment.h>
#include <platform/widgets/editors/dbdateedit.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

QStringList layoutFaults(const QWidget *window)
{
    QStringList faults = user::controlsOutside(window);
    faults += user::overlappingControls(window);
    faults += user::cutColumnTitles(window);
    return faults;
}

// The size of the run for its log: how much real input it sent.
class InputCount : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::cout << "user-level run on " << user::screenName().toStdString() << ": " << user::inputActions()
                  << " input actions through the X server" << std::endl;
    }
};
[[maybe_unused]] ::testing::Environment *const inputCount = ::testing::AddGlobalTestEnvironment(new InputCount);

// FAULTEK_USER_AWAITED=1 runs also the cases whose known faults another
// branch mends, to see what is left of them.
bool runAwaited()
{
    return qEnvironmentVariableIntValue("FAULTEK_USER_AWAITED") == 1;
}

// Grids that scroll sideways: in a window opened at its own size a grid of
// a few columns shows them whole.
QStringList gridsScrollingSideways(const QWidget *window)
{
    QStringList faults;
    for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
        if (!view->isVisible() || !view->horizontalScrollBar()->isVisible())
            continue;
        faults << user::describe(view)
                + QStringLiteral(" scrolls sideways: its columns take %1 of %2 px")
                      .arg(view->horizontalScrollBar()->maximum() + view->viewport()->width())
                      .arg(view->viewport()->width());
    }
    return faults;
}

// The way through the menus to the item that runs a command: the top menu,
// the submenus, the item. A captioned item of its own counts for its command.
bool menuPath(QMenu *menu, const QAction *command, QList<QAction *> &path)
{
    for (QAction *item : menu->actions()) {
        if (item->isSeparator() || !item->isVisible())
            continue;
        path.append(item);
        if (item == command || item->objectName() == command->objectName() + QStringLiteral("Item"))
            return true;
        if (item->menu() && menuPath(item->menu(), command, path))
            return true;
        path.removeLast();
    }
    return false;
}

// Runs a command from the main menu as a user does with the keyboard: Alt
// (or a click on the title when byClick) opens the menu bar, the arrows walk
// to the item, Return runs it. Returns a fault, empty when it went well.
QString runFromMenu(TMainForm &main, frame::CommandId command, bool byClick = false)
{
    QAction *target = main.action(command);
    if (!target)
        return QStringLiteral("no command ") + command.toString();
    QMenuBar *bar = main.menuBar();
    QList<QAction *> path;
    int topIndex = -1;
    const QList<QAction *> tops = bar->actions();
    for (int i = 0; i < tops.size() && topIndex < 0; ++i) {
        path.clear();
        if (tops[i]->menu() && menuPath(tops[i]->menu(), target, path))
            topIndex = i;
    }
    if (topIndex < 0)
        return QStringLiteral("no menu item runs ") + command.toString();
    QMenu *menu = tops[topIndex]->menu();
    user::activate(&main);
    if (byClick) {
        user::click(bar, bar->actionGeometry(tops[topIndex]).center());
    } else {
        user::keys(QStringLiteral("alt"));
        if (!user::waitFor([&] { return bar->activeAction() != nullptr; }, 2000))
            return QStringLiteral("Alt does not reach the menu bar");
        for (int i = 0; i < tops.size() && bar->activeAction() != tops[topIndex]; ++i)
            user::keys(QStringLiteral("Right"));
        user::keys(QStringLiteral("Down"));
    }
    if (!user::waitFor([&] { return menu->isVisible(); }, 2000))
        return QStringLiteral("the menu \"") + menu->title() + QStringLiteral("\" does not open");
    for (int level = 0; level < path.size(); ++level) {
        QAction *item = path[level];
        if (!item->isEnabled())
            return QStringLiteral("the item \"") + item->text() + QStringLiteral("\" is disabled");
        for (int i = 0; i < 40 && menu->activeAction() != item; ++i)
            user::keys(QStringLiteral("Down"));
        if (menu->activeAction() != item)
            return QStringLiteral("the arrows do not reach \"") + item->text() + QStringLiteral("\"");
        if (level + 1 < path.size()) {
            user::keys(QStringLiteral("Right"));
            menu = item->menu();
            if (!user::waitFor([&] { return menu->isVisible(); }, 2000))
                return QStringLiteral("the submenu \"") + menu->title() + QStringLiteral("\" does not open");
        }
    }
    user::keys(QStringLiteral("Return"));
    return QString();
}

// Runs a command by a click on its tool bar button.
QString runFromToolBar(TMainForm &main, frame::CommandId command)
{
    QAction *target = main.action(command);
    QWidget *button = target ? main.toolBar()->widgetForAction(target) : nullptr;
    if (!button || !button->isVisible())
        return QStringLiteral("no tool bar button runs ") + command.toString();
    if (!target->isEnabled())
        return QStringLiteral("the tool bar button of ") + command.toString() + QStringLiteral(" is disabled");
    user::click(button);
    return QString();
}

// Moves the focus with Tab until it is in the widget; false when Tab never gets there.
bool tabTo(QWidget *widget, int presses = 60)
{
    for (int i = 0; i < presses; ++i) {
        if (QWidget *now = user::focused(); now && (now == widget || widget->isAncestorOf(now)))
            return true;
        user::keys(QStringLiteral("Tab"));
    }
    QWidget *now = user::focused();
    return now && (now == widget || widget->isAncestorOf(now));
}

QString valueOf(const QWidget *editor)
{
    if (auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text();
    if (auto *combo = qobject_cast<const QComboBox *>(editor))
        return QString::number(combo->currentIndex()) + QStringLiteral(":") + combo->currentText();
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(editor))
        return spin->text();
    if (auto *check = qobject_cast<const QCheckBox *>(editor))
        return check->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (auto *text = qobject_cast<const QTextEdit *>(editor))
        return text->toPlainText();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(editor))
        return plain->toPlainText();
    return QString();
}

bool readOnly(const QWidget *editor)
{
    if (auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->isReadOnly();
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(editor))
        return spin->isReadOnly();
    if (auto *text = qobject_cast<const QTextEdit *>(editor))
        return text->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(editor))
        return plain->isReadOnly();
    return false;
}

// A combo box's list as it shows when open; nullptr while closed.
QAbstractItemView *openList(const QComboBox *combo)
{
    QAbstractItemView *view = combo->view();
    return view && view->isVisible() ? view : nullptr;
}

// Fills one editor: focused by Tab and changed by keys, or clicked and
// changed by the mouse. Returns a fault, empty when the editor took a value.
QString fillEditor(QWidget *editor, bool byMouse)
{
    const QString before = valueOf(editor);
    const QString name = user::describe(editor);
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (combo) {
        if (combo->count() < 2)
            return QString();
        if (byMouse) {
            // the arrow end opens the list also of an editable box
            user::click(combo, QPoint(combo->width() - 6, combo->height() / 2));
            if (!user::waitFor([&] { return openList(combo) != nullptr; }, 2000))
                return name + QStringLiteral(": a click does not open the list");
            QAbstractItemView *view = openList(combo);
            const int row = combo->currentIndex() == 1 ? 0 : 1;
            const QModelIndex index = view->model()->index(row, combo->modelColumn(), view->rootIndex());
            view->scrollTo(index);
            user::settle();
            user::click(view->viewport(), view->visualRect(index).center());
        } else {
            if (!tabTo(combo))
                return name + QStringLiteral(": Tab does not reach it");
            user::keys(QStringLiteral("alt+Down"));
            if (!user::waitFor([&] { return openList(combo) != nullptr; }, 2000))
                return name + QStringLiteral(": Alt+Down does not open the list");
            user::keys(combo->currentIndex() + 1 < combo->count() ? QStringLiteral("Down Return")
                                                                  : QStringLiteral("Up Return"));
        }
        if (!user::waitFor([&] { return openList(combo) == nullptr; }, 1500))
            return name + QStringLiteral(": the list stays open after a pick");
        user::settle(150);
        if (openList(combo))
            return name + QStringLiteral(": the list opens again after a pick");
    } else if (readOnly(editor)) {
        return QString();
    } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
        if (byMouse) {
            user::click(check, QPoint(8, check->height() / 2));
        } else {
            if (!tabTo(check))
                return name + QStringLiteral(": Tab does not reach it");
            user::keys(QStringLiteral("space"));
        }
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor)) {
        if (byMouse)
            user::click(spin, QPoint(spin->width() - 6, spin->height() / 4));
        else if (!tabTo(spin))
            return name + QStringLiteral(": Tab does not reach it");
        else
            user::keys(QStringLiteral("Up"));
    } else {
        if (byMouse)
            user::click(editor);
        else if (!tabTo(editor))
            return name + QStringLiteral(": Tab does not reach it");
        if (!user::waitFor([&] { return user::focused() == editor; }, 1000))
            return name + QStringLiteral(": it takes no focus");
        // the last letter typed again keeps a date or a number valid
        const QString text = valueOf(editor);
        if (text.isEmpty()) {
            // an empty date editor takes a whole date; anything else a digit
            const bool date = editor->parentWidget() && qobject_cast<widgets::DbDateEdit *>(editor->parentWidget());
            user::type(date ? QStringLiteral("01.02.2005") : QStringLiteral("1"));
        } else {
            user::keys(QStringLiteral("End BackSpace"));
            user::type(text.right(1));
        }
    }
    if (valueOf(editor) == before && !qobject_cast<QLineEdit *>(editor) && !qobject_cast<QAbstractSpinBox *>(editor))
        return name + QStringLiteral(": its value did not change");
    return QString();
}

// Fills every editor of the window in turn.
QStringList fillEditors(QWidget *window, bool byMouse)
{
    QStringList faults;
    std::vector<QPointer<QWidget>> all;
    for (QWidget *editor : user::editors(window))
        all.emplace_back(editor);
    for (const QPointer<QWidget> &editor : all) {
        // an earlier value may hide or disable a later editor
        if (!editor || !editor->isVisible() || !editor->isEnabled())
            continue;
        if (QString fault = fillEditor(editor, byMouse); !fault.isEmpty())
            faults << fault;
    }
    return faults;
}

// A visible button of the window with one of these captions.
QAbstractButton *buttonCaptioned(QWidget *window, const QStringList &captions)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        QString text = button->text();
        if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->defaultAction())
            text = tool->defaultAction()->text();
        text.remove(QLatin1Char('&'));
        if (button->isVisible() && button->isEnabled() && captions.contains(text))
            return button;
    }
    return nullptr;
}

// The window's own close button, found by its caption.
QAbstractButton *closeButton(QWidget *window)
{
    return buttonCaptioned(window, {QStringLiteral("Закрыть"), QStringLiteral("Выход")});
}

// A frame left visible without its form, or a second frame of one window.
QStringList emptyFrames(TMainForm &main)
{
    QStringList faults;
    for (QMdiSubWindow *sub : main.mdiArea()->subWindowList()) {
        if (sub->isVisible() && (!sub->widget() || !sub->widget()->isVisible()))
            faults << QStringLiteral("an empty frame \"") + sub->windowTitle() + QStringLiteral("\" is left");
    }
    return faults;
}

struct ChildCase {
    const char *name;
    frame::CommandId command;
    frame::WindowId window;
    bool needsFailureList = false; // works on the failure list's grid
    // a known fault of the window that another branch mends
    const char *awaiting = nullptr;
    bool fewColumns = false; // its grids show every column at the window's own size
};

std::ostream &operator<<(std::ostream &out, const ChildCase &c)
{
    return out << c.name;
}

const ChildCase childCases[] = {
    {"Manager", frame::cmd::OpenManager, frame::win::TManagerForm},
    {"Reactor", frame::cmd::OpenReactor, frame::win::TReactorForm, false, nullptr, true},
    {"System", frame::cmd::OpenSystem, frame::win::TSystemForm, false, nullptr, true},
    {"SystemParam", frame::cmd::OpenSystemParam, frame::win::TSystemParamForm, false, nullptr, true},
    {"GroupNaimen", frame::cmd::OpenGroupNaimen, frame::win::TGroupNaimenForm, false, nullptr, true},
    {"Param", frame::cmd::OpenParam, frame::win::TParam, false, nullptr, true},
    {"Dimention", frame::cmd::OpenDimention, frame::win::TDimention, false, nullptr, true},
    {"Document", frame::cmd::OpenDocument, frame::win::TDocumentForm, false, nullptr, true},
    {"FailureList", frame::cmd::OpenFaultek, frame::win::TFaultekViewForm},
    {"RecordForm", frame::cmd::FaultekFormShowAction, frame::win::TRecordViewForm},
    {"Analysis", frame::cmd::OpenAnalyze, frame::win::TAnalyzeForm},
    {"Charts", frame::cmd::OpenCharts, frame::win::TChartsForm},
    {"Filter", frame::cmd::FilterApply, frame::win::TFilterForm, true},
    {"ExtendedFilter", frame::cmd::Filter2Apply, frame::win::TFilterForm2, true},
    {"Search", frame::cmd::LocateAction, frame::win::TSearchForm, true},
    {"ColumnSetup", frame::cmd::CheckColumnAction, frame::win::TCheckColumnForm, true},
};

// Opens the failure list and puts the focus into its grid with a click.
void focusFailureGrid(UserProgram &program)
{
    QMdiSubWindow *list = program.open(frame::cmd::OpenFaultek);
    ASSERT_NE(list, nullptr);
    QAbstractItemView *grid = nullptr;
    for (QAbstractItemView *view : list->findChildren<QAbstractItemView *>())
        if (view->isVisible() && (!grid || view->width() * view->height() > grid->width() * grid->height()))
            grid = view;
    ASSERT_NE(grid, nullptr);
    user::click(grid->viewport(), grid->visualRect(grid->model()->index(0, 1)).center());
    ASSERT_TRUE(user::waitFor([&] { return program.main().focusedRegisterGrid() != nullptr; }))
        << "a click into the failure list does not focus its grid";
}

class UserSweep : public ::testing::TestWithParam<ChildCase> {
protected:
    // Opens the window the way the n-th opening of a run does: from the menu
    // by keyboard, from the menu by clicks, or from the tool bar.
    QMdiSubWindow *openByUser(UserProgram &program, int way)
    {
        const ChildCase &c = GetParam();
        TMainForm &main = program.main();
        QString fault;
        QWidget *button = main.action(c.command) ? main.toolBar()->widgetForAction(main.action(c.command)) : nullptr;
        if (way % 3 == 2 && button && button->isVisible())
            fault = runFromToolBar(main, c.command);
        else
            fault = runFromMenu(main, c.command, way % 3 == 1);
        EXPECT_EQ(fault, QString()) << "opening " << c.name;
        if (!fault.isEmpty()) {
            user::keys(QStringLiteral("Escape Escape Escape"));
            return program.open(c.command);
        }
        user::waitFor([&] {
            QMdiSubWindow *sub = main.findChildWindow(c.window);
            return sub && sub->isVisible() && program.activeSubWindow() == sub;
        });
        user::settle(150);
        return main.findChildWindow(c.window);
    }

    void checkWindow(QMdiSubWindow *sub, const QString &when)
    {
        SCOPED_TRACE(when.toStdString());
        EXPECT_EQ(layoutFaults(sub), QStringList());
        EXPECT_EQ(user::editorsNotReachedByTab(sub), QStringList());
    }
};

} // namespace

TEST_P(UserSweep, OpensFillsClosesAndOpensAgain)
{
    const ChildCase &c = GetParam();
    if (c.awaiting && !runAwaited())
        GTEST_SKIP() << c.awaiting;
    clearStoredSettings();
    const QString shot = QString::fromLatin1(c.name);
    {
        UserProgram program;
        ASSERT_TRUE(program.start());
        user::BoxAnswers boxes;
        if (c.needsFailureList) {
            ASSERT_NO_FATAL_FAILURE(focusFailureGrid(program));
        }
        TMainForm &main = program.main();

        QMdiSubWindow *sub = openByUser(program, 0);
        ASSERT_NE(sub, nullptr);
        ASSERT_TRUE(frame::isWindow(sub->widget(), c.window)) << c.window.name();
        user::screenshot(shot + QStringLiteral("-fresh"));
        checkWindow(sub, QStringLiteral("fresh setup"));
        if (c.fewColumns) {
            EXPECT_EQ(gridsScrollingSideways(sub), QStringList());
        }
        EXPECT_EQ(fillEditors(sub, false), QStringList()) << "filled by keyboard";
        EXPECT_EQ(fillEditors(sub, true), QStringList()) << "filled by mouse";
        EXPECT_EQ(layoutFaults(sub), QStringList()) << "after filling";
        // what was filled in is applied; a box it brings is answered by
        // keyboard and is no fault
        qsizetype boxesBefore = boxes.unexpected().size();
        if (QAbstractButton *apply = buttonCaptioned(
                sub, {QStringLiteral("Применить"), QStringLiteral("Искать"), QStringLiteral("Принять")})) {
            user::click(apply);
            user::settle(300);
            user::waitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000);
            EXPECT_EQ(emptyFrames(main), QStringList()) << "after applying";
            if (!main.findChildWindow(c.window))
                openByUser(program, 0); // the apply closed it
        }
        const qsizetype boxesOfApply = boxes.unexpected().size() - boxesBefore;

        // each way of closing, then opening again
        struct Way {
            const char *how;
            std::function<bool(QMdiSubWindow *)> close;
        };
        const Way ways[] = {
            {"its own button",
             [](QMdiSubWindow *w) {
                 QAbstractButton *button = closeButton(w);
                 if (!button)
                     return false;
                 user::click(button);
                 return true;
             }},
            {"the title bar's close",
             [](QMdiSubWindow *w) {
                 user::clickTitleBarClose(w);
                 return true;
             }},
            {"Ctrl+W",
             [](QMdiSubWindow *w) {
                 user::click(w, QPoint(w->width() / 2, 4)); // its title bar: the window is active, its focus kept
                 user::keys(QStringLiteral("ctrl+w"));
                 return true;
             }},
        };
        int opening = 1;
        for (const Way &way : ways) {
            SCOPED_TRACE(std::string("closed by ") + way.how);
            sub = main.findChildWindow(c.window);
            ASSERT_NE(sub, nullptr);
            if (!way.close(sub))
                continue; // the window has no such button
            EXPECT_TRUE(user::waitFor([&] { return main.findChildWindow(c.window) == nullptr; }))
                << "the window stays open";
            EXPECT_EQ(emptyFrames(main), QStringList());
            sub = openByUser(program, opening++);
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(main.mdiArea()->subWindowList().size(), c.needsFailureList ? 2 : 1)
                << "frames after opening again";
            EXPECT_EQ(emptyFrames(main), QStringList());
            checkWindow(sub, QStringLiteral("opened again"));
        }
        EXPECT_EQ(boxes.unexpected().mid(0, boxesBefore) + boxes.unexpected().mid(boxesBefore + boxesOfApply),
                  QStringList())
            << "boxes nobody expected";
    }
    // the next run, with what the first one stored
    {
        UserProgram program;
        ASSERT_TRUE(program.start());
        user::BoxAnswers boxes;
        if (c.needsFailureList) {
            ASSERT_NO_FATAL_FAILURE(focusFailureGrid(program));
        }
        QMdiSubWindow *sub = openByUser(program, 2);
        ASSERT_NE(sub, nullptr);
        user::screenshot(shot + QStringLiteral("-stored"));
        checkWindow(sub, QStringLiteral("stored setup"));
        EXPECT_EQ(fillEditors(sub, false), QStringList()) << "filled by keyboard, stored setup";
        user::keys(QStringLiteral("ctrl+w"));
        EXPECT_TRUE(user::waitFor([&] { return program.main().findChildWindow(c.window) == nullptr; }));
        EXPECT_EQ(boxes.unexpected(), QStringList()) << "boxes nobody expected";
    }
}

namespace {
std::string caseName(const ::testing::TestParamInfo<ChildCase> &param)
{
    return param.param.name;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(EveryWindow, UserSweep, ::testing::ValuesIn(childCases), caseName);

namespace {

// Runs a command as the n-th opening of a run does: from the menu by
// keyboard, from the menu by clicks, or by the tool bar button; a command
// that only one of them offers is run from there.
QString runByUser(TMainForm &main, frame::CommandId command, int way)
{
    QAction *target = main.action(command);
    QWidget *button = target ? main.toolBar()->widgetForAction(target) : nullptr;
    const bool onToolBar = button && button->isVisible();
    bool inMenu = false;
    for (QAction *top : main.menuBar()->actions()) {
        QList<QAction *> path;
        inMenu = inMenu || (top->menu() && target && menuPath(top->menu(), target, path));
    }
    if ((way % 3 == 2 && onToolBar) || !inMenu)
        return runFromToolBar(main, command);
    return runFromMenu(main, command, way % 3 == 1);
}

// The button of a dialog that leaves it: "Отмена" first, then "Закрыть", then "OK".
QAbstractButton *leavingButton(QWidget *dialog)
{
    if (QAbstractButton *close = closeButton(dialog))
        return close;
    QAbstractButton *found = nullptr;
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        const QString text = button->text().remove(QLatin1Char('&'));
        if (!button->isVisible())
            continue;
        if (text == QStringLiteral("Отмена") || text == QStringLiteral("Cancel"))
            return button;
        if (text == QStringLiteral("OK"))
            found = button;
    }
    return found;
}

struct DialogCase {
    const char *name;
    frame::CommandId command;
    bool needsFailureList = false;
    const char *awaiting = nullptr; // as for the child windows
    bool dialog = true; // a dialog with a loop of its own, else a modal window
};

std::ostream &operator<<(std::ostream &out, const DialogCase &c)
{
    return out << c.name;
}

const DialogCase dialogCases[] = {
    {"About", frame::cmd::HelpAbout1},
    {"Font", frame::cmd::FontEdit1},
    {"Colour", frame::cmd::ColorSelect1},
    {"PageSetup", frame::cmd::PrinterSetupAction},
    {"Preview", frame::cmd::PreviewAction, true, nullptr, false},
    {"Print", frame::cmd::PrintAction, true, nullptr, false},
    {"Export", frame::cmd::FileSaveAs1, true},
};

std::string dialogName(const ::testing::TestParamInfo<DialogCase> &param)
{
    return param.param.name;
}

class UserDialogSweep : public ::testing::TestWithParam<DialogCase> { };

// One opening of a modal window: its checks run while it is up, then it is
// closed the given way. Returns the faults found.
QStringList openCheckAndClose(UserProgram &program, user::BoxAnswers &boxes, const DialogCase &c, int way,
                              const QString &shot)
{
    QStringList faults;
    QPointer<QWidget> shown;
    bool cameUp = false;
    bool closed = false;
    const auto check = [&](QWidget *box) {
        shown = box;
        cameUp = true;
        user::waitFor([box] { return QApplication::activeWindow() == box; }, 3000);
        user::settle(150);
        if (!shot.isEmpty())
            user::screenshot(shot);
        faults += layoutFaults(box);
        faults += user::editorsNotReachedByTab(box);
        if (way < 2)
            faults += fillEditors(box, way == 1);
        switch (way) {
        case 0: user::keys(QStringLiteral("Escape")); break;
        case 1:
            if (QAbstractButton *button = leavingButton(box))
                user::click(button);
            else
                faults << QStringLiteral("no button leaves ") + user::describe(box);
            break;
        case 2: user::closeByWindowManager(box); break;
        default:
            // applied: its OK button; a window without one has nothing to apply
            if (QAbstractButton *ok = buttonCaptioned(box, {QStringLiteral("OK")}))
                user::click(ok);
            else
                user::keys(QStringLiteral("Escape"));
            break;
        }
        closed = user::waitFor([&] { return !shown || !shown->isVisible(); }, 3000);
    };
    // a dialog runs its own loop and comes to the box answers; a modal
    // window that is no dialog (the preview) is up once the command returns
    if (c.dialog)
        boxes.then(check);
    const QString fault = runByUser(program.main(), c.command, way);
    if (!fault.isEmpty())
        faults << fault;
    if (!c.dialog) {
        QWidget *window = nullptr;
        user::waitFor([&] {
            window = QApplication::activeModalWidget();
            return window && window->isVisible() && !qobject_cast<QDialog *>(window);
        });
        if (window)
            check(window);
    }
    if (!user::waitFor([&] { return closed; }, 10000)) {
        faults << (cameUp ? QStringLiteral("it does not close") : QStringLiteral("no window comes up"));
        if (shown) {
            user::closeByWindowManager(shown);
        }
    }
    return faults;
}

} // namespace

TEST_P(UserDialogSweep, OpensChecksAndClosesEachWay)
{
    const DialogCase &c = GetParam();
    if (c.awaiting && !runAwaited())
        GTEST_SKIP() << c.awaiting;
    clearStoredSettings();
    const char *const ways[] = {"Escape", "its own button", "the title bar's close", "applied with OK"};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "fresh setup" : "stored setup");
        UserProgram program;
        ASSERT_TRUE(program.start());
        user::BoxAnswers boxes;
        if (c.needsFailureList) {
            ASSERT_NO_FATAL_FAILURE(focusFailureGrid(program));
        }
        for (int way = 0; way < 4; ++way) {
            SCOPED_TRACE(std::string("closed by ") + ways[way]);
            const QString shot = way == 0
                ? QString::fromLatin1(c.name) + (run == 0 ? QStringLiteral("-fresh") : QStringLiteral("-stored"))
                : QString();
            EXPECT_EQ(openCheckAndClose(program, boxes, c, way, shot), QStringList());
            if (run == 1)
                break;
        }
        EXPECT_EQ(boxes.unexpected(), QStringList()) << "boxes nobody expected";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, UserDialogSweep, ::testing::ValuesIn(dialogCases), dialogName);

namespace {

// With four windows open, each arrangement of the Window menu leaves every
// one of them usable.
void arrangeFourWindows(const std::vector<frame::CommandId> &windows, const QString &shot)
{
    const struct {
        const char *name;
        frame::CommandId command;
    } arrangements[] = {
        {"vertical", frame::cmd::WindowTileVertical1},
        {"horizontal", frame::cmd::WindowTileHorizontal1},
        {"cascade", frame::cmd::WindowCascade1},
    };
    clearStoredSettings();
    UserProgram program;
    ASSERT_TRUE(program.start());
    user::BoxAnswers boxes;
    for (frame::CommandId command : windows)
        ASSERT_NE(program.open(command), nullptr) << command.name();
    for (const auto &arrangement : arrangements) {
        SCOPED_TRACE(arrangement.name);
        EXPECT_EQ(runFromMenu(program.main(), arrangement.command), QString());
        user::settle(200);
        user::screenshot(QStringLiteral("arrange-%1-%2").arg(shot, QString::fromLatin1(arrangement.name)));
        QStringList faults;
        for (QMdiSubWindow *sub : program.main().childWindows()) {
            for (const QString &fault : layoutFaults(sub))
                faults << sub->windowTitle() + QStringLiteral(": ") + fault;
        }
        EXPECT_EQ(faults, QStringList());
        EXPECT_EQ(program.main().childWindows().size(), qsizetype(windows.size()));
    }
    EXPECT_EQ(boxes.unexpected(), QStringList()) << "boxes nobody expected";
}

} // namespace

TEST(UserArrange, TileAndCascadeReferenceWindows)
{
    arrangeFourWindows(
        {frame::cmd::OpenManager, frame::cmd::OpenReactor, frame::cmd::OpenParam, frame::cmd::OpenDocument},
        QStringLiteral("references"));
}

TEST(UserArrange, TileAndCascadeRegisterWindows)
{
    arrangeFourWindows({frame::cmd::OpenSystemParam, frame::cmd::OpenGroupNaimen, frame::cmd::OpenFaultek,
                        frame::cmd::FaultekFormShowAction},
                       QStringLiteral("register"));
}

// The main window lies on the screen with its whole tool bar, and each of
// its menus opens from the keyboard and shows whole on the screen.
TEST(UserMainWindow, FitsTheScreenAndOpensEveryMenuByKeyboard)
{
    clearStoredSettings();
    UserProgram program;
    ASSERT_TRUE(program.start());
    user::BoxAnswers boxes;
    TMainForm &main = program.main();
    EXPECT_EQ(layoutFaults(&main), QStringList());
    QStringList hidden;
    for (QAction *action : main.toolBar()->actions()) {
        QWidget *button = main.toolBar()->widgetForAction(action);
        if (!action->isSeparator() && (!button || !button->isVisible()))
            hidden << action->objectName();
    }
    EXPECT_EQ(hidden, QStringList()) << "tool bar buttons out of view";

    const QRect screen = main.screen()->geometry();
    const QList<QAction *> tops = main.menuBar()->actions();
    for (int i = 0; i < tops.size(); ++i) {
        QMenu *menu = tops[i]->menu();
        if (!menu)
            continue;
        SCOPED_TRACE(menu->title().toStdString());
        user::keys(QStringLiteral("alt"));
        ASSERT_TRUE(user::waitFor([&] { return main.menuBar()->activeAction() != nullptr; }, 2000))
            << "Alt does not reach the menu bar";
        for (int step = 0; step < tops.size() && main.menuBar()->activeAction() != tops[i]; ++step)
            user::keys(QStringLiteral("Right"));
        user::keys(QStringLiteral("Down"));
        EXPECT_TRUE(user::waitFor([&] { return menu->isVisible(); }, 2000)) << "the menu does not open";
        EXPECT_TRUE(screen.contains(menu->geometry())) << "the menu reaches outside the screen";
        // its submenus too
        for (QAction *item : menu->actions()) {
            if (!item->menu() || !item->isEnabled())
                continue;
            for (int step = 0; step < 40 && menu->activeAction() != item; ++step)
                user::keys(QStringLiteral("Down"));
            user::keys(QStringLiteral("Right"));
            EXPECT_TRUE(user::waitFor([&] { return item->menu()->isVisible(); }, 2000))
                << "the submenu " << item->text().toStdString() << " does not open";
            EXPECT_TRUE(screen.contains(item->menu()->geometry()))
                << "the submenu " << item->text().toStdString() << " reaches outside the screen";
            user::keys(QStringLiteral("Left"));
        }
        // the menu closes, then the bar is left; two Escapes sent at once
        // leave Qt's bar where the next Alt does not reach it
        user::keys(QStringLiteral("Escape"));
        EXPECT_TRUE(user::waitFor([&] { return QApplication::activePopupWidget() == nullptr; }, 2000));
        user::keys(QStringLiteral("Escape"));
    }
    user::screenshot(QStringLiteral("main-window"));
    EXPECT_EQ(boxes.unexpected(), QStringList()) << "boxes nobody expected";
}

// A bad date left in one of the filter window's date editors brings one box;
// the box taking the focus writes nothing of the other date editor, so no
// second box comes up inside the first.
TEST(UserDates, ABadDateBringsOneBoxAtATime)
{
    UserProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_NO_FATAL_FAILURE(focusFailureGrid(program));
    QMdiSubWindow *sub = program.open(frame::cmd::FilterApply);
    ASSERT_NE(sub, nullptr);
    const QList<widgets::DbDateEdit *> dates = sub->findChildren<widgets::DbDateEdit *>();
    ASSERT_GE(dates.size(), 2);
    int nested = 0;
    auto answer = [&](QWidget *box) {
        int shown = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            shown += top->isVisible() && qobject_cast<QMessageBox *>(top) ? 1 : 0;
        nested = std::max(nested, shown - 1);
        user::waitFor([box] { return QApplication::activeWindow() == box; }, 3000);
        user::keys(QStringLiteral("Return"));
    };
    user::BoxAnswers boxes;
    for (int i = 0; i < 6; ++i)
        boxes.then(answer);
    // each editor holds a bad text when the other one's box comes
    user::click(dates[1]->lineEdit());
    user::type(QStringLiteral("1"));
    user::click(dates[0]->lineEdit());
    EXPECT_TRUE(user::waitFor([&] { return boxes.seen().size() >= 1 && !QApplication::activeModalWidget(); }));
    user::click(dates[0]->lineEdit());
    user::keys(QStringLiteral("ctrl+a"));
    user::type(QStringLiteral("1"));
    user::click(dates[1]->lineEdit());
    EXPECT_TRUE(user::waitFor([&] { return boxes.seen().size() >= 2 && !QApplication::activeModalWidget(); }, 8000));
    user::settle(300);
    EXPECT_EQ(nested, 0) << "a box came up while another was up: " << boxes.seen().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.unexpected().isEmpty()) << boxes.unexpected().join(u'\n').toStdString();
}
