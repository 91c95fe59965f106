#pragma once

#include "commands.h"

#include <optional>
#include <vector>

namespace frame {

// What a container of commands is.
enum class ContainerKind {
    MenuBar,
    Menu, // a menu of the menu bar or a submenu
    ToolBar,
    ContextMenu,
};

// Where a command or a menu sits: in which container, in which group (a
// separator stands between two groups) and at which position in the group.
// An item may show a caption of its own (it follows the command otherwise)
// and may carry an object name of its own.
struct Placement {
    ContainerId container;
    int group = 0;
    int position = 0;
    const char *caption = nullptr;
    const char *itemName = nullptr;
};

// A command of the main window: its id, category (a grouping name with no
// effect), caption, hint (tooltip and status bar), shortcut (portable text,
// empty for none), picture (an index of the picture list, -1 for none) and
// every place it is shown.
struct CommandDef {
    CommandId id;
    const char *category;
    const char *caption;
    const char *hint;
    const char *shortcut;
    int picture;
    std::vector<Placement> places;
};

// A menu, the menu bar, the tool bar or a context menu. A menu sits at one
// place in the menu bar or in another menu; the others sit nowhere.
struct ContainerDef {
    ContainerId id;
    ContainerKind kind;
    const char *title = "";
    const char *hint = "";
    int picture = -1;
    std::optional<Placement> place;
};

struct CommandTable {
    std::vector<ContainerDef> containers;
    std::vector<CommandDef> commands;
};

// The program's one table of commands and where they are shown.
const CommandTable &programCommands();

// Every fault of a table: a doubled command or container id, a place in a
// container that is not there or is no menu, two entries at one position, a
// menu inside itself, a shortcut that does not parse or that two commands
// share, a picture outside the list. Empty for a sound table.
std::vector<QString> tableFaults(const CommandTable &table, int pictureCount);

} // namespace frame
