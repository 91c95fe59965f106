#pragma once

#include <frame/frame.h>
#include <frame/windowregistry.h>

#include <platform/db/datasource.h>

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class QActionGroup;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QStatusBar;
class TAboutBox;
namespace data {
class TDM;
}

namespace db {
class DataSet;
class DataSource;
} // namespace db
namespace settings {
class FormStorage;
}
namespace ui {
class ActionUpdater;
class Dialogs;
} // namespace ui
namespace frame {
class CommandRegistry;
class ImageList;
} // namespace frame

// The frame of the program: menus, tool bar, status bar, the command list and
// the child windows, one per class.
class TMainForm : public QMainWindow, public frame::Frame {
    Q_OBJECT

public:
    struct FontChoice {
        QFont font;
        QColor color;
    };
    using FontChooser = std::function<std::optional<FontChoice>(QWidget *parent, const FontChoice &initial)>;
    using ColorChooser = std::function<std::optional<QColor>(QWidget *parent, const QColor &initial)>;

    explicit TMainForm(ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TMainForm() override;

    ui::Dialogs &dialogs() const override { return m_dialogs; }
    const frame::ImageList &pictures() const;
    QString versionText() const { return m_versionText; }
    settings::FormStorage *storage() const { return m_storage; }

    // The data module, once it exists; the frame does not own it.
    void setDataModule(data::TDM *dm) { m_dm = dm; }
    data::TDM *dataModule() const { return m_dm; }
    void setAboutBox(TAboutBox *box);

    // ---- the window registry (see frame::Frame)
    void registerWindow(frame::WindowId id, WindowFactory factory) override;
    bool hasWindow(frame::WindowId id) const override { return m_windows.contains(id); }
    bool FindAndShowChild(frame::WindowId id);
    void OpenChildWindow(frame::WindowId id) override;
    QList<QMdiSubWindow *> childWindows() const;
    int childCount() const override { return int(childWindows().size()); }
    QMdiSubWindow *findChildWindow(frame::WindowId id) const;
    // The widget inside the active sub-window; nullptr with none.
    QWidget *activeChild() const override;
    // The control that has (or last had) the focus inside the active child.
    QWidget *focusedControl() const;
    // The child whose focused grid the search and column setup windows use.
    QWidget *GridTarget() const override;
    void setGridTarget(QWidget *child) override { m_gridTarget = child; }
    void openForFocusedGrid(frame::WindowId id) override;

    // ---- commands
    QList<QAction *> commandActions() const;
    frame::CommandRegistry &commands() const { return *m_commands; }
    QAction *action(frame::CommandId id) const override;
    void registerCommand(frame::CommandId id, Execute execute, Enabled enabled = {}) override;
    // Runs the enabling rules now (they also run when the event loop is idle).
    void updateActions();
    ui::ActionUpdater &actionUpdater() const { return *m_updater; }

    // A menu of the menu bar by its caption.
    QMenu *MainMenuItem(const QString &caption) const;
    QMenu *sharedPopupMenu() const override { return m_popupMenu; }
    QMenu *WindowMenu() const { return m_windowMenu; }
    QToolBar *toolBar() const { return m_toolBar; }
    QMdiArea *mdiArea() const { return m_mdi; }

    // The dialogs of the font and colour commands; tests replace them.
    void setFontChooser(FontChooser chooser) { m_fontChooser = std::move(chooser); }
    void setColorChooser(ColorChooser chooser) { m_colorChooser = std::move(chooser); }

    // What the close runs after the placements are stored: returns whether
    // the close may go on. The data module's snapshot writer by default.
    void setCloseHandler(std::function<bool()> handler) { m_closeHandler = std::move(handler); }

    // The dataset behind the focused data-aware control of the active child.
    db::DataSet *focusedDataSet() const;
    // The focused register grid of the active child, or nullptr.
    widgets::DbGrid *focusedRegisterGrid() const override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createMenus();
    void createToolBar();
    void connectCommands();
    void runCommand(const std::function<void()> &code);
    void fillWindowMenu();
    void watchFocus(QWidget *old, QWidget *now);
    void childActivated(QMdiSubWindow *child);

    void FormCreate();
    void FormShow();
    void OpenHelpExecute();
    void SelectAllExecute() const;
    void FontEdit1Accept(const FontChoice &choice);
    void ColorSelect1Accept(const QColor &color);
    void HelpAbout1Execute();
    void tileChildren(Qt::Orientation orientation);
    void cascadeChildren();
    void arrangeIcons();

    ui::Dialogs &m_dialogs;
    QString m_versionText;
    data::TDM *m_dm = nullptr;
    QPointer<TAboutBox> m_aboutBox;
    settings::FormStorage *m_storage = nullptr;
    QMdiArea *m_mdi = nullptr;
    QToolBar *m_toolBar = nullptr;
    QMenu *m_popupMenu = nullptr;
    QMenu *m_windowMenu = nullptr;
    // the open children listed below the window commands, made anew each time
    QList<QAction *> m_windowItems;
    QPointer<QActionGroup> m_windowGroup;
    frame::CommandRegistry *m_commands = nullptr;
    frame::WindowRegistry m_windows;
    ui::ActionUpdater *m_updater = nullptr;
    QPointer<QWidget> m_gridTarget;
    QPointer<QMdiSubWindow> m_currentChild;
    QPointer<QObject> m_watchedEditor;
    QList<QMetaObject::Connection> m_editorConnections;
    db::SourceLink m_watchedSource; // the focused control's source; null once it is destroyed
    FontChooser m_fontChooser;
    ColorChooser m_colorChooser;
    FontChoice m_lastFont;
    QColor m_lastColor = Qt::black;
    std::function<bool()> m_closeHandler;
    bool m_shownOnce = false;
};
