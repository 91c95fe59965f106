#pragma once

#include "commandtable.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace frame {

class ImageList;

// The commands of a main window, made from one table: an action per command,
// owned by the window so that every shortcut works there (also those of
// commands on no menu), and the menus, the tool bar and the context menus
// built from the places the table gives. The parts give the commands their
// behaviour by id. A fault of the table, an id that is no command and
// behaviour given twice fail at once (registryFailure), in every build.
class CommandRegistry : public QObject {
public:
    using Execute = std::function<void()>;
    using Enabled = std::function<bool()>;
    // Runs a command's behaviour when its action is triggered; the main
    // window reports what it throws.
    using Runner = std::function<void(const Execute &)>;

    CommandRegistry(QWidget &owner, Runner runner, const CommandTable &table = programCommands());
    ~CommandRegistry() override;

    const CommandTable &table() const { return m_table; }
    const ImageList &pictures() const { return *m_pictures; }

    // Every command's action, in the table's order.
    const QList<QAction *> &actions() const { return m_actions; }
    QAction *action(CommandId id) const;

    // What a command does and, when given, its enabling rule.
    void registerCommand(CommandId id, Execute execute, Enabled enabled = {});
    bool isRegistered(CommandId id) const;
    // The enabling rule now; false for a command no part registered.
    bool isEnabled(CommandId id) const;
    // Runs a command's behaviour directly: an exception reaches the caller.
    void execute(CommandId id) const;

    // The menus the table places in the menu bar, with all they hold.
    void buildMenuBar(QMenuBar &bar);
    void buildToolBar(QToolBar &bar);
    // Fills a context menu made by the caller.
    void buildContextMenu(ContainerId id, QMenu &menu);
    // A menu built by buildMenuBar.
    QMenu *menu(ContainerId id) const;

private:
    struct Entry;

    const ContainerDef &container(ContainerId id) const;
    std::vector<Entry> entriesOf(ContainerId id) const;
    void fill(QWidget &widget, ContainerId id);
    QAction *itemFor(QWidget &widget, const CommandDef &command, const Placement &place) const;

    Runner m_runner;
    const CommandTable &m_table;
    std::unique_ptr<ImageList> m_pictures;
    QList<QAction *> m_actions;
    QHash<QString, QAction *> m_actionByName;
    QHash<QString, Execute> m_execute;
    QHash<QString, Enabled> m_enabled;
    QHash<QString, QMenu *> m_menus;
};

} // namespace frame
