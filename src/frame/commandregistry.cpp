/*
 * Turns a command table into the actions, menus and tool bar of one window. The constructor checks
 * the table and makes a QAction per command; registerCommand attaches a behaviour and an optional
 * enabling rule by name, and a triggered action looks its behaviour up at that moment and hands it
 * to the runner. The build methods call fill, which takes a container's sorted entries, adds
 * shared actions or items that follow them, and goes down into submenus. Building and registering
 * may come in either order, but menu finds a submenu only once it was built.
 */
#include "commandregistry.h"

#include "frame.h"
#include "imagelist.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <algorithm>

namespace frame {

namespace {

std::vector<CommandId> programCommandIds()
{
    std::vector<CommandId> ids;
    for (const CommandDef &c : programCommands().commands)
        ids.push_back(c.id);
    return ids;
}

} // namespace

std::span<const CommandId> commandIds()
{
    // Made on the first call and kept until the program ends, because the span owns nothing and
    // points into this vector.
    static const std::vector<CommandId> ids = programCommandIds();
    return ids;
}

// One thing a container shows: a command (at one of its places) or a menu.
struct CommandRegistry::Entry {
    // Points into the table, as do the two below, so the table must outlive the entry; fill takes
    // the entry for a menu when command is null.
    const Placement *place;
    const CommandDef *command = nullptr;
    const ContainerDef *menu = nullptr;
};

CommandRegistry::CommandRegistry(QWidget &owner, Runner runner, const CommandTable &table)
    : QObject(&owner)
    , m_runner(std::move(runner))
    , m_table(table)
    , m_pictures(std::make_unique<ImageList>())
{
    setObjectName(QStringLiteral("CommandRegistry"));
    // Checked before the first action is made: the hashes below need names that occur once, and
    // the icons need picture numbers within the list.
    if (const std::vector<QString> faults = tableFaults(m_table, m_pictures->count()); !faults.empty()) {
        QStringList lines(faults.begin(), faults.end());
        registryFailure(QStringLiteral("the command table is wrong: ") + lines.join(QStringLiteral("; ")));
    }
    for (const CommandDef &def : m_table.commands) {
        const QString name = def.id.toString();
        auto *action = new QAction(QString::fromUtf8(def.caption), &owner);
        action->setObjectName(name);
        action->setProperty("category", QString::fromLatin1(def.category));
        action->setProperty("imageIndex", def.picture);
        const QString hint = QString::fromUtf8(def.hint);
        action->setToolTip(hint.isEmpty() ? action->text() : hint);
        action->setStatusTip(hint);
        if (*def.shortcut)
            action->setShortcut(
                QKeySequence::fromString(QString::fromLatin1(def.shortcut), QKeySequence::PortableText));
        if (def.picture >= 0)
            action->setIcon(m_pictures->icon(def.picture));
        // every shortcut works, also those of commands on no menu (Ctrl+O)
        owner.addAction(action);
        // The name is captured, not the behaviour, so a command may be registered after this;
        // until then value gives an empty function and a trigger does nothing.
        connect(action, &QAction::triggered, this, [this, name] {
            if (const Execute execute = m_execute.value(name))
                m_runner(execute);
        });
        m_actions.append(action);
        m_actionByName.insert(name, action);
    }
}

// Defined here, where ImageList is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
CommandRegistry::~CommandRegistry() = default;

QAction *CommandRegistry::action(CommandId id) const
{
    QAction *found = m_actionByName.value(id.toString());
    if (!found)
        registryFailure(QStringLiteral("no command %1").arg(id.toString()));
    return found;
}

void CommandRegistry::registerCommand(CommandId id, Execute execute, Enabled enabled)
{
    const QString name = id.toString();
    // The refusals come before the first insertion, so a refused command leaves nothing in either
    // hash.
    if (!m_actionByName.contains(name))
        registryFailure(QStringLiteral("no command %1").arg(name));
    if (m_execute.contains(name))
        registryFailure(QStringLiteral("command %1 registered twice").arg(name));
    if (!execute)
        registryFailure(QStringLiteral("command %1 registered without behaviour").arg(name));
    m_execute.emplace(name, std::move(execute));
    if (enabled)
        m_enabled.emplace(name, std::move(enabled));
}

bool CommandRegistry::isRegistered(CommandId id) const
{
    // Called only for its failure: an id outside the table is an error, not an unregistered
    // command.
    action(id);
    return m_execute.contains(id.toString());
}

bool CommandRegistry::isEnabled(CommandId id) const
{
    if (!isRegistered(id))
        return false;
    // A command registered without a rule has no entry here, and the empty function that value
    // then gives counts as enabled.
    const Enabled rule = m_enabled.value(id.toString());
    return rule ? rule() : true;
}

void CommandRegistry::execute(CommandId id) const
{
    if (!isRegistered(id))
        registryFailure(QStringLiteral("command %1 has no behaviour").arg(id.toString()));
    m_execute.value(id.toString())();
}

const ContainerDef &CommandRegistry::container(ContainerId id) const
{
    for (const ContainerDef &c : m_table.containers) {
        if (c.id == id)
            return c;
    }
    registryFailure(QStringLiteral("no container %1").arg(id.toString()));
}

std::vector<CommandRegistry::Entry> CommandRegistry::entriesOf(ContainerId id) const
{
    std::vector<Entry> entries;
    for (const ContainerDef &c : m_table.containers) {
        if (c.place && c.place->container == id)
            entries.push_back({&*c.place, nullptr, &c});
    }
    for (const CommandDef &c : m_table.commands) {
        for (const Placement &p : c.places) {
            if (p.container == id)
                entries.push_back({&p, &c, nullptr});
        }
    }
    // Group is compared first so that a group's entries lie together for fill's separators: 0.40
    // comes before 1.10. The table check refuses two entries at one position, so the unstable sort
    // meets no ties.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return std::tie(a.place->group, a.place->position) < std::tie(b.place->group, b.place->position);
    });
    return entries;
}

// An item that stands for a command under a caption or a name of its own: it
// shows the command's picture, hint and enabling and runs it.
QAction *CommandRegistry::itemFor(QWidget &widget, const CommandDef &command, const Placement &place) const
{
    // PreviewAction shows the three cases: the tool bar gets the shared action itself, ViewMenu an
    // item with a fixed caption, and SharedPopup a named item whose text follows the action.
    QAction *target = action(command.id);
    if (!place.caption && !place.itemName)
        return target;
    auto *item =
        new QAction(target->icon(), place.caption ? QString::fromUtf8(place.caption) : target->text(), &widget);
    item->setObjectName(place.itemName ? QString::fromLatin1(place.itemName)
                                       : command.id.toString() + QStringLiteral("Item"));
    const bool ownCaption = place.caption != nullptr;
    auto follow = [item, target, ownCaption] {
        if (!ownCaption) {
            item->setText(target->text());
            item->setToolTip(target->toolTip());
        }
        item->setStatusTip(target->statusTip());
        item->setEnabled(target->isEnabled());
    };
    // The changed signal reports later changes only, so the present state is copied once by hand.
    follow();
    // The item is the receiver, so the connection ends with it and follow cannot reach a deleted
    // item.
    connect(target, &QAction::changed, item, follow);
    connect(item, &QAction::triggered, target, &QAction::trigger);
    return item;
}

void CommandRegistry::fill(QWidget &widget, ContainerId id)
{
    const std::vector<Entry> entries = entriesOf(id);
    // Empty until the first entry, so no separator leads the widget. FileMenu gets one separator,
    // between its group 0 and FileExit1 in group 1.
    std::optional<int> group;
    for (const Entry &entry : entries) {
        if (group && *group != entry.place->group) {
            auto *separator = new QAction(&widget);
            separator->setSeparator(true);
            widget.addAction(separator);
        }
        group = entry.place->group;
        if (entry.command) {
            widget.addAction(itemFor(widget, *entry.command, *entry.place));
            continue;
        }
        const ContainerDef &def = *entry.menu;
        auto *sub = new QMenu(QString::fromUtf8(def.title), &widget);
        sub->setObjectName(def.id.toString());
        if (*def.hint)
            sub->menuAction()->setStatusTip(QString::fromUtf8(def.hint));
        if (def.picture >= 0)
            sub->setIcon(m_pictures->icon(def.picture));
        widget.addAction(sub->menuAction());
        m_menus.insert(def.id.toString(), sub);
        // The recursion ends because the table check refuses a menu that is inside itself.
        fill(*sub, def.id);
    }
}

void CommandRegistry::buildMenuBar(QMenuBar &bar)
{
    for (const ContainerDef &c : m_table.containers) {
        if (c.kind != ContainerKind::MenuBar)
            continue;
        bar.setObjectName(c.id.toString());
        fill(bar, c.id);
        return;
    }
    registryFailure(QStringLiteral("the command table has no menu bar"));
}

void CommandRegistry::buildToolBar(QToolBar &bar)
{
    for (const ContainerDef &c : m_table.containers) {
        if (c.kind != ContainerKind::ToolBar)
            continue;
        bar.setObjectName(c.id.toString());
        fill(bar, c.id);
        return;
    }
    registryFailure(QStringLiteral("the command table has no tool bar"));
}

void CommandRegistry::buildContextMenu(ContainerId id, QMenu &menu)
{
    // An unknown id already fails in container, which leaves only the kind to judge here.
    if (container(id).kind != ContainerKind::ContextMenu)
        registryFailure(QStringLiteral("%1 is no context menu").arg(id.toString()));
    menu.setObjectName(id.toString());
    fill(menu, id);
}

QMenu *CommandRegistry::menu(ContainerId id) const
{
    QMenu *found = m_menus.value(id.toString());
    if (!found)
        registryFailure(QStringLiteral("no menu %1").arg(id.toString()));
    return found;
}

} // namespace frame
