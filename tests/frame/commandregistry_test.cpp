/*
 * Builds menus, a tool bar and a context menu from a small hand-made command table and checks what
 * the registry makes of them, then spoils that table one way at a time to see each fault refused.
 * A table goes whole into the registry's constructor, the build calls fill real Qt widgets from
 * it, and behaviour is registered by command id and reached either through an item or directly.
 * The program's own table is checked for faults as well. The last tests cover windows made by id
 * and a whole program start in which a command gets behaviour twice.
 */
#include <app/program_fixture.h>
#include <app/qt_env.h>

#include <frame/commandregistry.h>
#include <frame/frame.h>
#include <frame/imagelist.h>
#include <frame/windowregistry.h>
#include <platform/ui/dialogs.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>

namespace {

using frame::CommandTable;
using frame::ContainerKind;
using frame::Placement;

constexpr frame::CommandId kFirst {"First"};
constexpr frame::CommandId kSecond {"Second"};
constexpr frame::CommandId kThird {"Third"};
constexpr frame::ContainerId kBar {"Bar"};
constexpr frame::ContainerId kMenu {"Menu"};
constexpr frame::ContainerId kSub {"Sub"};
constexpr frame::ContainerId kTools {"Tools"};
constexpr frame::ContainerId kPopup {"Popup"};

// A small sound table: a menu with a submenu, a tool bar, a context menu.
CommandTable smallTable()
{
    CommandTable t;
    // The order of both lists matters to AWrongTableFailsAtOnce, which reaches entries by index:
    // containers 1, 2 and 3 are Menu, Sub and Tools, commands 0, 1 and 2 are First, Second and
    // Third. New entries go at the end.
    t.containers = {
        {kBar, ContainerKind::MenuBar},
        {kMenu, ContainerKind::Menu, "Меню", "", -1, Placement {kBar, 0, 10}},
        {kSub, ContainerKind::Menu, "Подменю", "Подсказка", frame::ImageList::Folder, Placement {kMenu, 1, 10}},
        {kTools, ContainerKind::ToolBar},
        {kPopup, ContainerKind::ContextMenu},
    };
    // The places run against the order of listing on purpose. First is listed before Second but
    // stands in group 2 of Menu and at position 20 of Tools, while Second has group 0 and position
    // 10, so a registry that kept the listing order would fail the menu test.
    t.commands = {
        {kFirst,
         "A",
         "Первая",
         "Первая подсказка",
         "Ctrl+1",
         frame::ImageList::Cut,
         {{kMenu, 2, 10}, {kTools, 0, 20}, {kPopup, 0, 10, nullptr, "popupFirst"}}},
        {kSecond, "A", "Вторая", "", "", -1, {{kMenu, 0, 10, "Своя"}, {kTools, 0, 10}}},
        {kThird, "B", "Третья", "Третья подсказка", "", frame::ImageList::Copy, {{kSub, 0, 10}}},
    };
    return t;
}

// Separators become "-", so one list comparison checks both the order of the items and where the
// groups part.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList result;
    for (QAction *a : actions)
        result.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return result;
}

class CommandRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { testDialogs().clear(); }
    // The test framework makes a new fixture for each test, so the window starts without actions
    // left by another test.
    QMainWindow window;
};

} // namespace

TEST_F(CommandRegistryTest, TheProgramsTableIsSound)
{
    // tableFaults gives its findings as a list instead of throwing, so a failure here prints them
    // together, one to a line.
    const std::vector<QString> faults = frame::tableFaults(frame::programCommands(), frame::ImageList::Count);
    EXPECT_TRUE(faults.empty()) << QStringList(faults.begin(), faults.end()).join('\n').toStdString();
    // The count is exact: adding a command to the program's table or removing one means changing
    // it here too.
    EXPECT_EQ(frame::commandIds().size(), 46u);
}

// Each fault of a table stops the registry before any action exists, with a
// message that names it.
TEST_F(CommandRegistryTest, AWrongTableFailsAtOnce)
{
    // Each case pairs a piece of the expected message with the one change that causes it. For
    // "share position 0.10 of Tools", First moves from position 20 to 10 in group 0, where Second
    // already is.
    const struct {
        const char *fault;
        std::function<void(CommandTable &)> spoil;
    } cases[] = {
        {"command First defined twice", [](CommandTable &t) { t.commands.push_back(t.commands[0]); }},
        {"container Menu defined twice", [](CommandTable &t) { t.containers.push_back(t.containers[1]); }},
        {"command Third is placed in Nowhere, which is no container",
         [](CommandTable &t) { t.commands[2].places[0].container = frame::ContainerId("Nowhere"); }},
        {"command Third cannot be placed in Bar", [](CommandTable &t) { t.commands[2].places[0].container = kBar; }},
        {"container Sub cannot be placed in Tools", [](CommandTable &t) { t.containers[2].place->container = kTools; }},
        {"container Tools cannot be placed",
         [](CommandTable &t) {
             t.containers[3].place = Placement {kBar, 1, 1};
         }},
        {"container Sub is placed nowhere", [](CommandTable &t) { t.containers[2].place.reset(); }},
        {"share position 0.10 of Tools", [](CommandTable &t) { t.commands[0].places[1].position = 10; }},
        {"container Menu is inside itself",
         [](CommandTable &t) {
             // Sub already lies in Menu, so this closes a ring of two. Position 20 keeps clear of
             // Third at 0.10 in Sub, so no second fault is added.
             t.containers[1].place = Placement {kSub, 0, 20};
         }},
        {"command First is placed twice in Menu", [](CommandTable &t) { t.commands[0].places[1].container = kMenu; }},
        {"command Second has shortcut Ctrl+Nothing, which is no key",
         [](CommandTable &t) { t.commands[1].shortcut = "Ctrl+Nothing"; }},
        {"command First and command Third share shortcut Ctrl+1",
         [](CommandTable &t) { t.commands[2].shortcut = "Ctrl+1"; }},
        {"command Third has picture 9999, outside the list", [](CommandTable &t) { t.commands[2].picture = 9999; }},
    };
    // the sound table passes
    const CommandTable sound = smallTable();
    // Shows that the unspoiled table is accepted, so a throw in the loop below comes from the
    // spoiling and not from the table itself.
    EXPECT_NO_THROW(frame::CommandRegistry(
        window, [](const auto &run) { run(); }, sound));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        // Made anew for each case, because spoil changes the table in place and the faults would
        // otherwise pile up.
        CommandTable table = smallTable();
        c.spoil(table);
        // The window is shared by the cases, so the count is taken again before each one.
        const int before = int(window.actions().size());
        try {
            frame::CommandRegistry registry(
                window, [](const auto &run) { run(); }, table);
            ADD_FAILURE() << "no failure";
        } catch (const frame::RegistryError &e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
        EXPECT_EQ(window.actions().size(), before) << "no action made";
    }
}

TEST_F(CommandRegistryTest, MenusToolBarAndContextMenuFollowTheTable)
{
    const CommandTable table = smallTable();
    int runs = 0;
    // The runner receives the command's work as a callable and has to call it itself. Counting
    // here tells a run through an item from one that goes round the runner.
    auto *registry = new frame::CommandRegistry(
        window,
        [&runs](const auto &run) {
            ++runs;
            run();
        },
        table);
    registry->buildMenuBar(*window.menuBar());
    QToolBar tools;
    registry->buildToolBar(tools);
    QMenu popup;
    registry->buildContextMenu(kPopup, popup);

    EXPECT_EQ(window.menuBar()->objectName(), QStringLiteral("Bar"));
    EXPECT_EQ(texts(window.menuBar()->actions()), QStringList({"Меню"}));
    // The menu can be asked for only after buildMenuBar; before that the look-up throws, as
    // RulesAndIdsAreChecked shows.
    QMenu *menu = registry->menu(kMenu);
    // by group, then position, a separator between groups
    EXPECT_EQ(texts(menu->actions()), QStringList({"Своя", "-", "Подменю", "-", "Первая"}));
    QMenu *sub = registry->menu(kSub);
    EXPECT_EQ(sub->objectName(), QStringLiteral("Sub"));
    EXPECT_EQ(sub->menuAction()->statusTip(), QStringLiteral("Подсказка"));
    // QIcon has no equality operator, so the cache keys are compared to show that both are the
    // same picture.
    EXPECT_EQ(sub->icon().cacheKey(), registry->pictures().icon(frame::ImageList::Folder).cacheKey());
    EXPECT_EQ(texts(sub->actions()), QStringList({"Третья"}));
    EXPECT_EQ(tools.objectName(), QStringLiteral("Tools"));
    // The tool bar holds the registry's own actions, compared here by pointer. Second comes first,
    // with position 10 against 20.
    EXPECT_EQ(tools.actions(), QList<QAction *>({registry->action(kSecond), registry->action(kFirst)}));
    EXPECT_EQ(popup.objectName(), QStringLiteral("Popup"));

    QAction *first = registry->action(kFirst);
    EXPECT_EQ(first->objectName(), QStringLiteral("First"));
    EXPECT_EQ(first->property("category").toString(), QStringLiteral("A"));
    EXPECT_EQ(first->statusTip(), QStringLiteral("Первая подсказка"));
    EXPECT_EQ(first->toolTip(), QStringLiteral("Первая подсказка"));
    EXPECT_EQ(first->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_TRUE(window.actions().contains(first)) << "its shortcut works in the window";
    // a command without a hint shows its caption as tooltip
    EXPECT_EQ(registry->action(kSecond)->toolTip(), QStringLiteral("Вторая"));

    // An item with a caption of its own keeps it; one with a name of its own
    // follows the command's caption; both follow its enabling and run it.
    QAction *own = menu->actions().first();
    EXPECT_EQ(own->objectName(), QStringLiteral("SecondItem"));
    QAction *named = popup.actions().first();
    EXPECT_EQ(named->objectName(), QStringLiteral("popupFirst"));
    registry->action(kSecond)->setText(QStringLiteral("Другая"));
    registry->action(kSecond)->setEnabled(false);
    first->setText(QStringLiteral("Иная"));
    first->setStatusTip(QStringLiteral("Иная подсказка"));
    EXPECT_EQ(own->text(), QStringLiteral("Своя"));
    EXPECT_FALSE(own->isEnabled());
    EXPECT_EQ(named->text(), QStringLiteral("Иная"));
    EXPECT_EQ(named->statusTip(), QStringLiteral("Иная подсказка"));

    int firstRuns = 0;
    // Behaviour is given after the menus were built, and the item made earlier still runs it. The
    // trigger brings both counters to 1; execute then raises only firstRuns, to 2.
    registry->registerCommand(kFirst, [&firstRuns] { ++firstRuns; });
    named->trigger();
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(runs, 1) << "through the owner's runner";
    registry->execute(kFirst);
    EXPECT_EQ(firstRuns, 2);
    EXPECT_EQ(runs, 1) << "directly";
}

TEST_F(CommandRegistryTest, RulesAndIdsAreChecked)
{
    const CommandTable table = smallTable();
    frame::CommandRegistry registry(
        window, [](const auto &run) { run(); }, table);
    EXPECT_FALSE(registry.isEnabled(kFirst)) << "no part gave it behaviour";
    // The rule captures this by reference, so changing it shows that isEnabled asks the rule at
    // each call and keeps no earlier answer.
    bool allowed = false;
    registry.registerCommand(
        kFirst, [] {}, [&allowed] { return allowed; });
    // Without a rule of its own, a command counts as enabled once it has behaviour.
    registry.registerCommand(kSecond, [] {});
    EXPECT_FALSE(registry.isEnabled(kFirst));
    allowed = true;
    EXPECT_TRUE(registry.isEnabled(kFirst));
    EXPECT_TRUE(registry.isEnabled(kSecond));

    const frame::CommandId unknown("Unknown");
    // The cases run in order on the one registry above: Second already has behaviour there, and
    // Third has none, since the attempt to give it an empty one is refused before execute is
    // tried.
    const struct {
        const char *what;
        std::function<void()> code;
    } cases[] = {
        {"behaviour given twice", [&] { registry.registerCommand(kSecond, [] {}); }},
        {"behaviour for no command", [&] { registry.registerCommand(unknown, [] {}); }},
        {"no behaviour at all", [&] { registry.registerCommand(kThird, {}); }},
        {"look-up of no command", [&] { registry.action(unknown); }},
        {"rule of no command", [&] { registry.isEnabled(unknown); }},
        {"running a command without behaviour", [&] { registry.execute(kThird); }},
        {"a menu not built", [&] { registry.menu(kMenu); }},
        {"a context menu that is none",
         [&] {
             // Tools is in the table, but as a tool bar: a known id of the wrong kind is refused
             // too.
             QMenu menu;
             registry.buildContextMenu(kTools, menu);
         }},
    };
    for (const auto &c : cases)
        EXPECT_THROW(c.code(), frame::RegistryError) << c.what;
}

TEST(WindowRegistry, KnowsAWindowByTheIdItWasMadeUnder)
{
    frame::WindowRegistry windows;
    const frame::WindowId list("TListForm");
    const frame::WindowId other("TOtherForm");
    windows.add(list, [] { return new QWidget; });
    EXPECT_TRUE(windows.contains(list));
    EXPECT_FALSE(windows.contains(other));
    // create hands over a bare pointer without a parent, so the test takes ownership.
    std::unique_ptr<QWidget> made(windows.create(list));
    ASSERT_TRUE(made);
    // The widget is a plain QWidget, so neither its class nor its factory could tell the id; the
    // registry ties it to the widget on creation.
    EXPECT_TRUE(frame::isWindow(made.get(), list));
    EXPECT_FALSE(frame::isWindow(made.get(), other));
    ASSERT_TRUE(frame::windowIdOf(made.get()));
    EXPECT_EQ(frame::windowIdOf(made.get())->toString(), QStringLiteral("TListForm"));
    // the class or object name proves nothing
    QWidget named;
    named.setObjectName(QStringLiteral("ListForm"));
    EXPECT_FALSE(frame::windowIdOf(&named));
    // A null widget is a permitted question, and the answer is no.
    EXPECT_FALSE(frame::isWindow(nullptr, list));

    // A second factory for an id is refused, and creating under an id never added throws rather
    // than giving null.
    EXPECT_THROW(windows.add(list, [] { return new QWidget; }), frame::RegistryError);
    EXPECT_THROW(windows.create(other), frame::RegistryError);
}

// A part that gives a command behaviour the frame already gave stops the
// start at once, in every build, instead of leaving one of the two dead.
TEST(ProgramStart, ACommandRegisteredTwiceStopsTheStart)
{
    testDialogs().clear();
    clearStoredSettings();
    // The braces hold the program's parts, here a single one that claims SelectAll, a command the
    // frame gives behaviour itself.
    TestProgram program(
        {[](frame::Frame &frame, data::TDM &) { frame.registerCommand(frame::cmd::SelectAll, [] {}); }});
    program.writeNewSnapshot();
    try {
        program.start();
        ADD_FAILURE() << "the start went on";
    } catch (const frame::RegistryError &e) {
        // Only a RegistryError is caught, so a start that failed for another reason would not pass
        // as this one.
        EXPECT_NE(std::string(e.what()).find("command SelectAll registered twice"), std::string::npos) << e.what();
    }
}
