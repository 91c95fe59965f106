/*
 * Builds the main window and carries it from its first show to its close. The constructor makes
 * the updater and the command registry before the menus, tool bar and command handlers that rely
 * on them. From then on, changes of focus, clipboard or active child ask the updater to run the
 * enabling rules again. The first show links the parameter data, and a close stores the window
 * placements before asking the close handler for consent. The destructor cuts the connections and
 * filters that lead back here.
 */
#include "mainform.h"

#include "aboutbox.h"
#include "datacontrols.h"
#include "fontdialog.h"
#include "managerform.h"
#include "versioninfo.h"

#include <frame/commandregistry.h>
#include <frame/imagelist.h>
#include <data/dm.h>
#include <platform/settings/formstorage.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/ui/actionupdater.h>
#include <platform/ui/busynotice.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <cerrno>
#include <system_error>

TMainForm::TMainForm(ui::Dialogs &dialogs, QWidget *parent)
    : QMainWindow(parent)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Учет отказов оборудования"));
    // the first run, before any stored placement: most of the screen, so that
    // the windows of the register open beside each other at their full size
    QSize first(800, 600);
    // Takes 85 percent of the available area, but at least 800x600 and never more than the area
    // itself. An area of 1920x1040 gives 1632x884; one of 700x500 gives 700x500, because the upper
    // bound is applied last. Without a screen the size stays 800x600.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        first =
            first.expandedTo(screen->availableGeometry().size() * 0.85).boundedTo(screen->availableGeometry().size());
    resize(first);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("ClientArea"));
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(status);

    m_storage = new settings::FormStorage(this, settings::Store::Registry, QStringLiteral("TMainForm"));
    // Must exist before connectCommands(), since registerCommand() asks it for an update.
    m_updater = new ui::ActionUpdater(this);

    m_fontChooser = [](QWidget *owner, const FontChoice &initial) { return runFontDialog(owner, initial); };
    m_colorChooser = [](QWidget *owner, const QColor &initial) { return runColorDialog(owner, initial); };
    m_lastFont.font.setFamily(QFont().defaultFamily());
    // Set in pixels, so pointSize() gives no size for this font; the font dialog converts it and
    // preselects 8 points.
    m_lastFont.font.setPixelSize(11);
    m_lastFont.color = Qt::black;
    // m_dm is read when the window closes, so a data module set after construction is still saved.
    // With no module there is nothing to write and the close may go on. The notice lives until
    // saveSnapshot() has returned.
    m_closeHandler = [this] {
        if (!m_dm)
            return true;
        // writing a large register takes a while: say so
        ui::BusyNotice saving(this, QStringLiteral("Сохранение данных..."));
        return m_dm->saveSnapshot();
    };

    // every command of the one table, each shortcut working in this window
    m_commands = new frame::CommandRegistry(*this, [this](const Execute &execute) { runCommand(execute); });
    // The icon, the menus and the tool bar all come from m_commands, so it has to be created
    // before them.
    setWindowIcon(pictures().icon(frame::ImageList::Program));
    createMenus();
    createToolBar();
    connectCommands();

    registerWindow(frame::win::TManagerForm, [this] { return new TManagerForm(*this); });

    connect(qApp, &QApplication::focusChanged, this, &TMainForm::watchFocus);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, m_updater, &ui::ActionUpdater::requestUpdate);
    connect(m_mdi, &QMdiArea::subWindowActivated, m_updater, &ui::ActionUpdater::requestUpdate);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &TMainForm::childActivated);
    // Controls without a status tip of their own show their hint below.
    qApp->installEventFilter(this);

    FormCreate();
}

TMainForm::~TMainForm()
{
    // The widgets still to be destroyed below must not call back into members
    // that are already gone.
    disconnect(qApp, nullptr, this, nullptr);
    // C++ destroys this class's members right after this body, while Qt deletes the child widgets
    // later, in the base class destructors. A signal sent in between would reach destroyed
    // members.
    disconnect(m_mdi, nullptr, this, nullptr);
    for (QMdiSubWindow *child : m_mdi->subWindowList()) {
        disconnect(child, nullptr, this, nullptr);
        child->removeEventFilter(this);
    }
    qApp->removeEventFilter(this);
    for (const QMetaObject::Connection &c : std::as_const(m_editorConnections))
        disconnect(c);
    m_watchedSource.reset();
}

void TMainForm::setAboutBox(TAboutBox *box)
{
    m_aboutBox = box;
}

void TMainForm::FormCreate()
{
    m_versionText = app::applicationVersionText();
    // Appends to the present title, so a second call would add the version twice.
    setWindowTitle(windowTitle() + QStringLiteral("  Версия ") + m_versionText);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event each time a hidden window is shown again; the flag limits FormShow()
    // to the first.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

// The parameter values become a detail of the failure records.
void TMainForm::FormShow()
{
    // The data module has to be set before the first show. FormShow() does not run again, so a
    // module set later would not get this link.
    if (m_dm)
        runCommand([this] { m_dm->linkParamValuesToFailures(); });
}

QMenu *TMainForm::MainMenuItem(const QString &caption) const
{
    // The comparison is exact and includes the mnemonic mark: a menu titled "&File" is not found
    // by "File".
    for (QAction *top : menuBar()->actions()) {
        if (top->menu() && top->text() == caption)
            return top->menu();
    }
    return nullptr;
}

void TMainForm::createMenus()
{
    m_commands->buildMenuBar(*menuBar());
    // The menu can be fetched only after buildMenuBar() has made it. Its list of windows is then
    // refilled just before each opening.
    m_windowMenu = m_commands->menu(frame::place::WindowMenu);
    connect(m_windowMenu, &QMenu::aboutToShow, this, &TMainForm::fillWindowMenu);
    m_popupMenu = new QMenu(this);
    m_commands->buildContextMenu(frame::place::SharedPopup, *m_popupMenu);
}

// The window commands, then the open children with the active one marked.
void TMainForm::fillWindowMenu()
{
    // the window commands stay; the list below them is made anew
    qDeleteAll(m_windowItems);
    // Deleting the actions has already taken them out of the menu. The list must be emptied before
    // the early return below, or the next opening would delete them a second time.
    m_windowItems.clear();
    // The guarded pointer is null the first time and becomes null again after the delete, so a
    // return with no children leaves no dangling group.
    delete m_windowGroup;
    const QList<QMdiSubWindow *> children = childWindows();
    if (children.isEmpty())
        return;
    m_windowItems.append(m_windowMenu->addSeparator());
    auto *group = new QActionGroup(m_windowMenu);
    m_windowGroup = group;
    QMdiSubWindow *active = m_mdi->activeSubWindow();
    int number = 1;
    for (QMdiSubWindow *child : children) {
        const QString title = child->widget() ? child->widget()->windowTitle() : child->windowTitle();
        // The first nine windows get a digit as their mnemonic; from the tenth on, only the title
        // is shown. The title is inserted last, so a "%1" inside it is not taken for a
        // placeholder.
        QAction *item = m_windowMenu->addAction(number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title) : title);
        item->setCheckable(true);
        item->setChecked(child == active);
        item->setData(QVariant::fromValue<QObject *>(child));
        group->addAction(item);
        m_windowItems.append(item);
        // The child may be destroyed while its item still exists; the guarded pointer then makes
        // the item do nothing.
        QPointer<QMdiSubWindow> target(child);
        connect(item, &QAction::triggered, this, [this, target] {
            if (target) {
                if (target->isMinimized())
                    target->showNormal();
                m_mdi->setActiveSubWindow(target);
            }
        });
        ++number;
    }
}

void TMainForm::createToolBar()
{
    m_toolBar = addToolBar(QStringLiteral("ToolBar2"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar2"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_commands->buildToolBar(*m_toolBar);
}

// ---- commands of their own

void TMainForm::OpenHelpExecute()
{
    // The file is looked for in the current directory at the time of the call, which need not be
    // the program's own folder. Failures leave as exceptions and reach ui::runGuarded through
    // runCommand().
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("Tutor.chm"));
    if (!QFileInfo::exists(path))
        throw std::system_error(ENOENT, std::system_category());
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw std::system_error(ENOEXEC, std::system_category());
}

void TMainForm::SelectAllExecute() const
{
    if (QWidget *grid = focusedRegisterGrid())
        app::selectWholeGrid(grid);
}

void TMainForm::HelpAbout1Execute()
{
    // The pointer is guarded, so the command does nothing before a box is set or after it is
    // destroyed.
    if (m_aboutBox)
        m_aboutBox->exec();
}

void TMainForm::FontEdit1Accept(const FontChoice &choice)
{
    // With no children the frame itself is changed. With children open, only the active one is,
    // and nothing happens if none is active.
    QWidget *target = childWindows().isEmpty() ? this : activeChild();
    if (!target)
        return;
    target->setFont(choice.font);
    QPalette palette = target->palette();
    // Covers plain window text, text in entry fields and button captions; the background roles
    // stay as they are.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, choice.color);
    target->setPalette(palette);
}

// Changes the text colour only, on the same target as FontEdit1Accept(), and leaves the font
// alone.
void TMainForm::ColorSelect1Accept(const QColor &color)
{
    QWidget *target = childWindows().isEmpty() ? this : activeChild();
    if (!target)
        return;
    QPalette palette = target->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    target->setPalette(palette);
}

// ---- the frame's own events

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Every open child and the frame store their placements first.
    for (QMdiSubWindow *child : childWindows()) {
        if (QWidget *widget = child->widget()) {
            for (settings::FormStorage *storage : widget->findChildren<settings::FormStorage *>())
                storage->save();
        }
    }
    // Saved before the close handler is asked, so the placements are stored even when the close is
    // then refused.
    m_storage->save();
    bool closing = true;
    // An empty handler counts as consent.
    runCommand([this, &closing] { closing = !m_closeHandler || m_closeHandler(); });
    if (!closing) {
        event->ignore();
        return;
    }
    event->accept();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // A child that closes is not left: its close handler undoes its link.
    if (event->type() == QEvent::Close && watched == m_currentChild)
        m_currentChild = nullptr;
    // The status bar shows the hint of the control under the pointer.
    if ((event->type() == QEvent::Enter || event->type() == QEvent::Leave) && watched->isWidgetType()) {
        // The cast relies on the isWidgetType() test above.
        auto *widget = static_cast<QWidget *>(watched);
        // The filter sits on the application and sees events of every window; this keeps hints
        // from dialogs and other top-level windows out of the status bar.
        if (widget->window() == this) {
            // A status tip takes precedence, with the tool tip as the fallback. A widget with
            // neither leaves the current message untouched.
            const QString hint = widget->statusTip().isEmpty() ? widget->toolTip() : widget->statusTip();
            if (!hint.isEmpty()) {
                if (event->type() == QEvent::Enter)
                    statusBar()->showMessage(hint);
                else
                    statusBar()->clearMessage();
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
