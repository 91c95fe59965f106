// The commands of the main window and where each is shown: the one place
// that defines them. Menus, the tool bar and the shared context menu are
// built from it; the parts give the commands their behaviour by id.
#include "commandtable.h"

#include "imagelist.h"

#include <QKeySequence>
#include <QSet>

#include <map>
#include <tuple>

namespace frame {

namespace {

using Img = ImageList;
using namespace place;

// A placement gives container, group and position, then optionally a caption and an item name used
// at that place only. Menus are ordered by group and position, not by the order of the rows:
// DataSetDelete1 stands before DataSetEdit1 below, yet RecordMenu shows Edit first, because 60 is
// less than 70. The order of the rows decides only what commandIds and the registry's actions list
// give.
CommandTable makeProgramCommands()
{
    CommandTable t;
    // Only the rows of kind Menu carry a placement; the menu bar, the tool bar and the context
    // menu are filled from widgets the caller supplies, and the check refuses a placement on them.
    // Menus and commands share one numbering within a container: RecordMenu at 0.70 of DataMenu
    // follows OpenCharts at 0.60. A picture of -1 means none.
    t.containers = {
        {MenuBar, ContainerKind::MenuBar},
        {FileMenu, ContainerKind::Menu, "Файл", "", -1, Placement {MenuBar, 0, 10}},
        {OpenMenu, ContainerKind::Menu, "Открыть", "Открыть", Img::Folder, Placement {FileMenu, 0, 10}},
        {ReferencesMenu, ContainerKind::Menu, "Справочники", "", Img::Folder, Placement {OpenMenu, 0, 20}},
        {EditMenu, ContainerKind::Menu, "Правка", "", -1, Placement {MenuBar, 0, 20}},
        {ViewMenu, ContainerKind::Menu, "Вид", "", -1, Placement {MenuBar, 0, 30}},
        {DataMenu, ContainerKind::Menu, "Данные", "", -1, Placement {MenuBar, 0, 40}},
        {RecordMenu, ContainerKind::Menu, "Запись", "", -1, Placement {DataMenu, 0, 70}},
        {ServiceMenu, ContainerKind::Menu, "Сервис", "", -1, Placement {MenuBar, 0, 50}},
        // below its commands the main window lists the open child windows
        {WindowMenu, ContainerKind::Menu, "Окно", "", -1, Placement {MenuBar, 0, 60}},
        {HelpMenu, ContainerKind::Menu, "Справка", "", -1, Placement {MenuBar, 0, 70}},
        {ToolBar, ContainerKind::ToolBar},
        {SharedPopup, ContainerKind::ContextMenu},
    };

    // id, category, caption, hint, shortcut, picture, places
    t.commands = {
        // on no menu and no button: its shortcut opens the manager
        {cmd::FileOpen1, "File", "Открыть..", "Открыть форму", "Ctrl+O", Img::Manager, {}},
        {cmd::FileSaveAs1,
         "File",
         "Сохранить данные как",
         "Сохранить данные как",
         "",
         Img::SaveAs,
         {{FileMenu, 0, 20}, {SharedPopup, 1, 20, nullptr, "ppmSaveSelection"}}},
        {cmd::PrinterSetupAction,
         "File",
         "Параметры страницы",
         "Настроить параметры страницы",
         "",
         Img::PageSetup,
         {{FileMenu, 0, 30}}},
        {cmd::PrintAction, "File", "Печать", "Напечатать выделенную область", "", Img::Print, {{ToolBar, 3, 20}}},
        {cmd::FileExit1, "File", "Выход", "Выход", "", Img::Exit, {{FileMenu, 1, 10}}},
        {cmd::OpenHelp, "File", "Справка", "Запустить справку", "F1", Img::Help, {{HelpMenu, 0, 10}, {ToolBar, 4, 10}}},
        {cmd::EditCut1,
         "Edit",
         "Вырезать",
         "Вырезать в буфер",
         "Ctrl+X",
         Img::Cut,
         {{EditMenu, 1, 10}, {ToolBar, 1, 10}, {SharedPopup, 0, 10}}},
        {cmd::EditCopy1,
         "Edit",
         "Копировать",
         "Копировать в буфер",
         "Ctrl+C",
         Img::Copy,
         {{EditMenu, 1, 20}, {ToolBar, 1, 20}, {SharedPopup, 0, 20}}},
        {cmd::EditPaste1,
         "Edit",
         "Вставить",
         "Вставить из буфера",
         "Ctrl+V",
         Img::Paste,
         {{EditMenu, 1, 30}, {ToolBar, 1, 30}, {SharedPopup, 0, 30}}},
        {cmd::SelectAll,
         "Edit",
         "Выделить все",
         "Выделить все",
         "",
         Img::SelectAll,
         {{EditMenu, 1, 40}, {SharedPopup, 0, 40}}},
        {cmd::LocateAction,
         "Edit",
         "Поиск",
         "Найти значение",
         "F5",
         Img::Locate,
         {{DataMenu, 0, 30}, {ToolBar, 2, 30}}},
        {cmd::FaultekFormShowAction,
         "View",
         "Форма",
         "Показать форму",
         "",
         Img::Form,
         {{ViewMenu, 0, 20}, {ToolBar, 0, 20}}},
        {cmd::CheckColumnAction,
         "View",
         "Выбор, сортировка",
         "Настройка таблицы",
         "",
         Img::Columns,
         {{DataMenu, 0, 40}, {ToolBar, 2, 40}}},
        {cmd::PreviewAction,
         "View",
         "Предварительный просмотр",
         "Просмотреть отчет",
         "",
         Img::Preview,
         {{FileMenu, 0, 40},
          {ViewMenu, 0, 30, "Отчет"},
          {ToolBar, 3, 10},
          {SharedPopup, 1, 10, nullptr, "ppmPreview"}}},
        // shown by the failure windows' status bars
        {cmd::StatusBarAction, "View", "StatusBarAction", "", "", -1, {}},
        {cmd::OpenFaultek,
         "Open",
         "Отказы",
         "Открыть таблицу отказов",
         "",
         Img::Table,
         {{OpenMenu, 0, 10}, {ViewMenu, 0, 10, "Таблица"}, {ToolBar, 0, 10}}},
        {cmd::OpenManager,
         "Open",
         "Менеджер проекта",
         "Открыть менеджер проекта",
         "",
         Img::Manager,
         {{OpenMenu, 1, 10}, {ToolBar, 0, 30}}},
        {cmd::OpenReactor,
         "Open",
         "Реакторы",
         "Открыть таблицу реакторов",
         "",
         Img::Table,
         {{ReferencesMenu, 0, 10, "Расположения"}}},
        {cmd::OpenSystem, "Open", "Категории", "Открыть таблицу категорий", "", Img::Table, {{ReferencesMenu, 0, 20}}},
        {cmd::OpenSystemParam,
         "Open",
         "Параметры по категориям",
         "Открыть таблицу параметров по категориям",
         "",
         Img::Table,
         {{ReferencesMenu, 0, 30}}},
        {cmd::OpenGroupNaimen,
         "Open",
         "Группы наименований",
         "Открыть таблицу групп наименований",
         "",
         Img::Table,
         {{ReferencesMenu, 0, 40}}},
        {cmd::OpenParam, "Open", "Параметры", "Открыть таблицу параметров", "", Img::Table, {{ReferencesMenu, 0, 50}}},
        {cmd::OpenDimention,
         "Open",
         "Размерности",
         "Открыть таблицу размерностей",
         "",
         Img::Table,
         {{ReferencesMenu, 0, 60}}},
        {cmd::OpenDocument,
         "Open",
         "Документы",
         "Открыть таблицу документов",
         "",
         Img::Table,
         {{ReferencesMenu, 0, 70}}},
        {cmd::OpenAnalyze,
         "Open",
         "Анализ статистики",
         "Анализировать статистику отказов",
         "",
         Img::Analyze,
         {{DataMenu, 0, 50}, {ToolBar, 3, 30}}},
        {cmd::OpenCharts,
         "Open",
         "Диаграммы",
         "Диаграммы отказов: Парето, тренд, надежность",
         "",
         Img::Charts,
         {{DataMenu, 0, 60}, {ToolBar, 3, 40}}},
        {cmd::FilterApply,
         "DataSet",
         "Фильтр",
         "Применить фильтр",
         "",
         Img::Filter,
         {{DataMenu, 0, 10}, {ToolBar, 2, 10}}},
        {cmd::Filter2Apply,
         "DataSet",
         "Расширенный фильтр",
         "Применить расширенный фильтр",
         "",
         Img::Filter2,
         {{DataMenu, 0, 20}, {ToolBar, 2, 20}}},
        // a button of the record form
        {cmd::DoubleData, "DataSet", "Дубликат", "", "", Img::Copy, {}},
        {cmd::DataSetFirst1, "Dataset", "Первая", "First", "", Img::First, {{RecordMenu, 0, 10}}},
        {cmd::DataSetPrior1, "Dataset", "Предыдущая", "Prior", "", Img::Prior, {{RecordMenu, 0, 20}}},
        {cmd::DataSetNext1, "Dataset", "Следующая", "Next", "", Img::Next, {{RecordMenu, 0, 30}}},
        {cmd::DataSetLast1, "Dataset", "Последняя", "Last", "", Img::Last, {{RecordMenu, 0, 40}}},
        {cmd::DataSetInsert1, "Dataset", "Добавить", "Insert", "", Img::Insert, {{RecordMenu, 0, 50}}},
        {cmd::DataSetDelete1, "Dataset", "Удалить", "Delete", "", Img::Delete, {{RecordMenu, 0, 70}}},
        {cmd::DataSetEdit1, "Dataset", "Редакт.", "Edit", "", Img::Edit, {{RecordMenu, 0, 60}}},
        {cmd::DataSetPost1, "Dataset", "Принять", "Post", "", Img::Post, {{RecordMenu, 0, 80}}},
        {cmd::DataSetCancel1,
         "Dataset",
         "Отменить",
         "Cancel",
         "",
         Img::Cancel,
         {{EditMenu, 0, 10}, {RecordMenu, 0, 90}}},
        {cmd::FontEdit1, "Dialog", "Шрифт", "Font Select", "", Img::Font, {{ServiceMenu, 0, 10}}},
        {cmd::ColorSelect1, "Dialog", "Цвет шрифта", "Color Select", "", Img::Color, {{ServiceMenu, 0, 20}}},
        {cmd::WindowCascade1, "Window", "Каскад", "Расположить каскадом", "", Img::Cascade, {{WindowMenu, 0, 10}}},
        {cmd::WindowTileHorizontal1,
         "Window",
         "Горизонтально",
         "Расположить горизонтально",
         "",
         Img::TileHorizontal,
         {{WindowMenu, 0, 20}}},
        {cmd::WindowTileVertical1,
         "Window",
         "Вертикально",
         "Расположить вертикально",
         "",
         Img::TileVertical,
         {{WindowMenu, 0, 30}}},
        {cmd::WindowMinimizeAll1,
         "Window",
         "Свернуть все",
         "Свернуть все окна",
         "",
         Img::MinimizeAll,
         {{WindowMenu, 0, 40}}},
        {cmd::WindowArrangeAll1,
         "Window",
         "Выстроить все",
         "Расположить в ряд",
         "",
         Img::ArrangeAll,
         {{WindowMenu, 0, 50}}},
        {cmd::HelpAbout1, "Help", "О программе", "О программе", "", Img::About, {{HelpMenu, 1, 10}}},
    };
    return t;
}

} // namespace

// The registry keeps a reference to the table it is given, and this one is its default, so the
// result must stay at one address for as long as a registry lives.
const CommandTable &programCommands()
{
    // Built on the first call rather than at program start, so code that runs during static
    // initialisation in another source file can already use it.
    static const CommandTable table = makeProgramCommands();
    return table;
}

namespace {

// Collects the faults of one table, container by container, command by command.
class TableCheck {
public:
    // The whole check runs in the constructor and the object then only holds the result. The table
    // itself is not kept, but m_containers points into it, so it must stay alive while the
    // constructor runs.
    TableCheck(const CommandTable &table, int pictureCount)
        : m_pictureCount(pictureCount)
    {
        // Names are collected in a pass of their own because a placement may refer to a container
        // further down the list, and the walk up through the parents needs the complete map.
        for (const ContainerDef &c : table.containers) {
            // A second definition is reported and then replaces the first in the map, so
            // placements are judged against the last one. The check goes on after a fault, which
            // lets one run report them all.
            if (m_containers.contains(c.id.toString()))
                fault(QStringLiteral("container %1 defined twice").arg(c.id.toString()));
            m_containers.insert(c.id.toString(), &c);
        }
        // Containers claim their positions before commands do, so when a menu and a command clash,
        // the message names the menu first.
        for (const ContainerDef &c : table.containers)
            checkContainer(c);
        for (const CommandDef &c : table.commands)
            checkCommand(c);
    }
    std::vector<QString> faults() const { return m_faults; }

private:
    void fault(const QString &text) { m_faults.push_back(text); }

    void checkPicture(int picture, const QString &owner)
    {
        // -1 stands for no picture and passes. With a count of 30, the numbers 0 to 29 pass as
        // well, while 30 and -2 are faults.
        if (picture < -1 || picture >= m_pictureCount)
            fault(QStringLiteral("%1 has picture %2, outside the list").arg(owner).arg(picture));
    }

    // Judges one placement of a menu or a command: the container must exist, must take that sort
    // of entry and must have the position free. The owner text serves the messages and is also
    // stored as the holder of the position.
    void checkPlace(const Placement &p, const QString &owner, bool isMenu)
    {
        const ContainerDef *in = m_containers.value(p.container.toString());
        // Without a container there is no kind to test and no position to claim, so the rest is
        // skipped.
        if (!in) {
            fault(QStringLiteral("%1 is placed in %2, which is no container").arg(owner, p.container.toString()));
            return;
        }
        // menus go into the menu bar or other menus, commands anywhere else
        const bool inMenu = in->kind == ContainerKind::MenuBar || in->kind == ContainerKind::Menu;
        // The two sorts of entry have different rules: a menu in the tool bar or a context menu is
        // a fault, and so is a command directly in the menu bar. A misplaced entry still claims
        // its position below, so a clash there is reported too.
        if (isMenu ? !inMenu : in->kind == ContainerKind::MenuBar)
            fault(QStringLiteral("%1 cannot be placed in %2").arg(owner, p.container.toString()));
        // The container's name is part of the key, so equal numbers in different containers do not
        // clash: EditCut1 sits at 1.10 in both EditMenu and the tool bar. Within one container the
        // key must be unique, because the registry sorts by group and position alone and would
        // have no fixed order for a tie.
        const auto key = std::make_tuple(p.container.toString(), p.group, p.position);
        // emplace leaves an existing holder in place, so if three entries want one position, the
        // second and the third are both reported against the first.
        const auto [it, added] = m_taken.emplace(key, owner);
        // The call with two texts fills %1 and %2 together; each later arg takes the lowest marker
        // left, so group, position and container must keep this order.
        if (!added)
            fault(QStringLiteral("%1 and %2 share position %3.%4 of %5")
                      .arg(it->second, owner)
                      .arg(p.group)
                      .arg(p.position)
                      .arg(p.container.toString()));
    }

    void checkContainer(const ContainerDef &c)
    {
        const QString owner = QStringLiteral("container %1").arg(c.id.toString());
        checkPicture(c.picture, owner);
        const bool isMenu = c.kind == ContainerKind::Menu;
        // Faulty in both directions: a menu without a placement would never be shown, and a
        // container of another kind with one would be taken for a submenu by the registry, which
        // looks only at whether a placement is there.
        if (isMenu != c.place.has_value())
            fault(isMenu ? QStringLiteral("%1 is placed nowhere").arg(owner)
                         : QStringLiteral("%1 cannot be placed").arg(owner));
        if (!c.place)
            return;
        // Passed as a menu whatever its kind, since the registry builds a submenu for a placed
        // container.
        checkPlace(*c.place, owner, true);
        // a menu inside itself would never be built
        QSet<QString> seen {c.id.toString()};
        // Follows the parents until one has no placement, normally the menu bar, or is not in the
        // table, which is reported where the placement naming it is checked. ReferencesMenu goes
        // up through OpenMenu and FileMenu and stops at the menu bar.
        for (const ContainerDef *up = m_containers.value(c.place->container.toString()); up && up->place;
             up = m_containers.value(up->place->container.toString())) {
            // Comparing with the whole path, not just the starting menu, also ends a walk that
            // enters a loop higher up. If X is in Y, Y in Z and Z in Y, the walk from X meets Y a
            // second time and stops; the fault is then reported for X as well.
            if (seen.contains(up->id.toString())) {
                fault(QStringLiteral("%1 is inside itself").arg(owner));
                return;
            }
            seen.insert(up->id.toString());
        }
    }

    void checkShortcut(const char *shortcut, const QString &owner)
    {
        // An empty text means the command has no shortcut; the pointer itself must not be null.
        if (!*shortcut)
            return;
        const QString text = QString::fromLatin1(shortcut);
        // Read in the same portable format as the registry uses when it sets the shortcut, so what
        // passes here is the key the action gets.
        const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
        // Printing the key back must give the very text of the table, which catches both
        // unreadable keys and odd spellings: "ctrl+o" is understood but prints as "Ctrl+O", so it
        // is refused. A refused text is not recorded. Two commands with one key are a fault
        // because the registry adds their actions to the same window, where Qt treats the key as
        // ambiguous and triggers neither.
        if (keys.isEmpty() || keys.toString(QKeySequence::PortableText) != text)
            fault(QStringLiteral("%1 has shortcut %2, which is no key").arg(owner, text));
        else if (m_shortcuts.contains(keys))
            fault(QStringLiteral("%1 and %2 share shortcut %3").arg(m_shortcuts.value(keys), owner, text));
        else
            m_shortcuts.insert(keys, owner);
    }

    void checkCommand(const CommandDef &c)
    {
        const QString owner = QStringLiteral("command %1").arg(c.id.toString());
        // The registry finds actions and behaviours by this name, so a second row would hide the
        // first one's action. The repeated row is still checked in full.
        if (m_commands.contains(c.id.toString()))
            fault(QStringLiteral("%1 defined twice").arg(owner));
        m_commands.insert(c.id.toString());
        checkPicture(c.picture, owner);
        checkShortcut(c.shortcut, owner);
        // Begun anew for each command, as one command may appear in several containers but once in
        // each. The position check does not cover this: 0.10 and 0.20 of one menu are different
        // positions, yet a widget holds the same QAction only once.
        QSet<QString> in;
        for (const Placement &p : c.places) {
            checkPlace(p, owner, false);
            if (in.contains(p.container.toString()))
                fault(QStringLiteral("%1 is placed twice in %2").arg(owner, p.container.toString()));
            in.insert(p.container.toString());
        }
    }

    int m_pictureCount;
    std::vector<QString> m_faults;
    // Borrowed pointers to the table's own rows, by name; checkPlace reads the kind through them
    // and checkContainer the parents.
    QHash<QString, const ContainerDef *> m_containers;
    // (container, group, position) -> who sits there
    std::map<std::tuple<QString, int, int>, QString> m_taken;
    QSet<QString> m_commands;
    // Maps a key to the command that claimed it first, so that a clash can name both.
    QHash<QKeySequence, QString> m_shortcuts;
};

} // namespace

std::vector<QString> tableFaults(const CommandTable &table, int pictureCount)
{
    // The checker is a temporary that is gone after this statement, so faults returns a copy. An
    // empty result means that the table can be built from; otherwise the registry's constructor
    // joins the texts into one failure.
    return TableCheck(table, pictureCount).faults();
}

} // namespace frame
