#include "mainform.h"

#include "aboutbox.h"
#include "childactivation.h"
#include "datacontrols.h"
#include "fontdialog.h"
#include "imagelist.h"
#include "managerform.h"
#include "versioninfo.h"

#include <data/dm.h>
#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/settings/formstorage.h>
#include <platform/ui/actionupdater.h>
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
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>

#include <cerrno>
#include <system_error>

namespace {

struct CommandDef {
    const char *name;
    const char *category;
    const char *caption;
    const char *hint;
    const char *shortcut;
    int image;
};

using Img = app::ImageList;

// The command list: name, category, caption, hint, shortcut, picture.
const CommandDef commandDefs[] = {
    {"FileOpen1", "File", "Открыть..", "Открыть форму", "Ctrl+O", Img::Manager},
    {"FileSaveAs1", "File", "Сохранить данные как", "Сохранить данные как", "", Img::SaveAs},
    {"PrinterSetupAction", "File", "Параметры страницы", "Настроить параметры страницы", "", Img::PageSetup},
    {"PrintAction", "File", "Печать", "Напечатать выделенную область", "", Img::Print},
    {"FileExit1", "File", "Выход", "Выход", "", Img::Exit},
    {"OpenHelp", "File", "Справка", "Запустить справку", "F1", Img::Help},
    {"EditCut1", "Edit", "Вырезать", "Вырезать в буфер", "Ctrl+X", Img::Cut},
    {"EditCopy1", "Edit", "Копировать", "Копировать в буфер", "Ctrl+C", Img::Copy},
    {"EditPaste1", "Edit", "Вставить", "Вставить из буфера", "Ctrl+V", Img::Paste},
    {"SelectAll", "Edit", "Выделить все", "Выделить все", "", Img::SelectAll},
    {"LocateAction", "Edit", "Поиск", "Найти значение", "F5", Img::Locate},
    {"FaultekFormShowAction", "View", "Форма", "Показать форму", "", Img::Form},
    {"CheckColumnAction", "View", "Выбор, сортировка", "Настройка таблицы", "", Img::Columns},
    {"PreviewAction", "View", "Предварительный просмиотр", "Просмотреть отчет", "", Img::Preview},
    {"StatusBarAction", "View", "StatusBarAction", "", "", -1},
    {"OpenFaultek", "Open", "Отказы", "Открыть таблицу отказов", "", Img::Table},
    {"OpenManager", "Open", "Менеджер проекта", "Открыть менеджер проекта", "", Img::Manager},
    {"OpenReactor", "Open", "Реакторы", "Открыть таблицу реакторов", "", Img::Table},
    {"OpenSystem", "Open", "Категории", "Открыть таблицу категорий", "", Img::Table},
    {"OpenSystemParam", "Open", "Параметры по категориям", "Открыть таблицу параметров по категориям", "", Img::Table},
    {"OpenGroupNaimen", "Open", "Группы наименований", "Открыть таблицу групп наименований", "", Img::Table},
    {"OpenParam", "Open", "Параметры", "Открыть таблицу параметров", "", Img::Table},
    {"OpenDimention", "Open", "Размерности", "Открыть таблицу размерностей", "", Img::Table},
    {"OpenDocument", "Open", "Документы", "Открыть таблицу документов", "", Img::Table},
    {"OpenAnalyze", "Open", "Анализ статистики", "Анализировать статистику отказов", "", Img::Analyze},
    {"FilterApply", "DataSet", "Фильтр", "Применить фильтр", "", Img::Filter},
    {"Filter2Apply", "DataSet", "Расширенный фильтр", "Применить расширенный фильтр", "", Img::Filter2},
    {"DoubleData", "DataSet", "Дубликат", "", "", Img::Copy},
    {"DataSetFirst1", "Dataset", "Первая", "First", "", Img::First},
    {"DataSetPrior1", "Dataset", "Предыдущая", "Prior", "", Img::Prior},
    {"DataSetNext1", "Dataset", "Следующая", "Next", "", Img::Next},
    {"DataSetLast1", "Dataset", "Последняя", "Last", "", Img::Last},
    {"DataSetInsert1", "Dataset", "Добавить", "Insert", "", Img::Insert},
    {"DataSetDelete1", "Dataset", "Удалить", "Delete", "", Img::Delete},
    {"DataSetEdit1", "Dataset", "Редакт.", "Edit", "", Img::Edit},
    {"DataSetPost1", "Dataset", "Принять", "Post", "", Img::Post},
    {"DataSetCancel1", "Dataset", "Отменить", "Cancel", "", Img::Cancel},
    {"FontEdit1", "Dialog", "Шрифт", "Font Select", "", Img::Font},
    {"ColorSelect1", "Dialog", "Цвет шрифта", "Color Select", "", Img::Color},
    {"WindowCascade1", "Window", "Каскад", "Расположить каскадом", "", Img::Cascade},
    {"WindowTileHorizontal1", "Window", "Горизонтально", "Расположить горизонтально", "", Img::TileHorizontal},
    {"WindowTileVertical1", "Window", "Вертикально", "Расположить вертикально", "", Img::TileVertical},
    {"WindowMinimizeAll1", "Window", "Свернуть все", "Свернуть все окна", "", Img::MinimizeAll},
    {"WindowArrangeAll1", "Window", "Выстроить все", "Расположить в ряд", "", Img::ArrangeAll},
    {"HelpAbout1", "Help", "О программе", "О программе", "", Img::About},
};

// The commands that do nothing but open the window of their class.
const struct {
    const char *command;
    const char *className;
} openers[] = {
    {"FileOpen1", "TManagerForm"},
    {"OpenManager", "TManagerForm"},
    {"OpenFaultek", "TFaultekViewForm"},
    {"FaultekFormShowAction", "TRecordViewForm"},
    {"OpenReactor", "TReactorForm"},
    {"OpenSystem", "TSystemForm"},
    {"OpenSystemParam", "TSystemParamForm"},
    {"OpenGroupNaimen", "TGroupNaimenForm"},
    {"OpenParam", "TParam"},
    {"OpenDimention", "TDimention"},
    {"OpenDocument", "TDocumentForm"},
    {"Filter2Apply", "TFilterForm2"},
    {"FilterApply", "TFilterForm"},
};

// Brought by the output and analysis parts of the program; until then they
// are shown and disabled.
const char *const laterCommands[] = {
    "FileSaveAs1", "PrinterSetupAction", "PrintAction", "PreviewAction",
    "OpenAnalyze", "StatusBarAction", "DoubleData",
};

} // namespace

QString childClassName(const QWidget *widget)
{
    if (!widget)
        return QString();
    const QString name = QString::fromLatin1(widget->metaObject()->className());
    const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
    return colon < 0 ? name : name.mid(colon + 2);
}

TMainForm::TMainForm(ui::Dialogs &dialogs, QWidget *parent)
    : QMainWindow(parent)
    , m_dialogs(dialogs)
    , m_images(std::make_unique<app::ImageList>())
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Учет отказов оборудования"));
    setWindowIcon(m_images->icon(app::ImageList::Program));
    resize(800, 600);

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
    m_updater = new ui::ActionUpdater(this);

    m_fontChooser = [](QWidget *parent, const FontChoice &initial) { return runFontDialog(parent, initial); };
    m_colorChooser = [](QWidget *parent, const QColor &initial) { return runColorDialog(parent, initial); };
    m_lastFont.font.setFamily(QFont().defaultFamily());
    m_lastFont.font.setPixelSize(11);
    m_lastFont.color = Qt::black;
    m_closeHandler = [this] { return m_dm ? m_dm->saveSnapshot() : true; };

    createActions();
    createMenus();
    createToolBar();
    connectCommands();

    registerWindow(QStringLiteral("TManagerForm"), [](TMainForm &main) { return new TManagerForm(main); });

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
    qApp->removeEventFilter(this);
    for (const QMetaObject::Connection &c : std::as_const(m_editorConnections))
        disconnect(c);
    if (m_watchedSource)
        m_watchedSource->removeListener(m_dataSourceListener);
}

void TMainForm::setAboutBox(TAboutBox *box)
{
    m_aboutBox = box;
}

void TMainForm::FormCreate()
{
    m_versionText = app::applicationVersionText();
    setWindowTitle(windowTitle() + QStringLiteral("  Версия ") + m_versionText);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

// The parameter values become a detail of the failure records.
void TMainForm::FormShow()
{
    if (m_dm)
        runCommand([this] { m_dm->linkParamValuesToFailures(); });
}

void TMainForm::createActions()
{
    for (const CommandDef &def : commandDefs) {
        auto *action = new QAction(QString::fromUtf8(def.caption), this);
        const QString name = QString::fromLatin1(def.name);
        action->setObjectName(name);
        action->setProperty("category", QString::fromLatin1(def.category));
        action->setProperty("imageIndex", def.image);
        const QString hint = QString::fromUtf8(def.hint);
        action->setToolTip(hint.isEmpty() ? action->text() : hint);
        action->setStatusTip(hint);
        if (*def.shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(def.shortcut)));
        if (def.image >= 0)
            action->setIcon(m_images->icon(def.image));
        // Every shortcut works, also those of commands on no menu (Ctrl+O).
        addAction(action);
        m_actions.append(action);
        m_actionByName.insert(name, action);
    }
}

QAction *TMainForm::action(const QString &name) const
{
    return m_actionByName.value(name);
}

QMenu *TMainForm::MainMenuItem(const QString &caption) const
{
    for (QMenu *menu : m_topMenus) {
        if (menu->title() == caption)
            return menu;
    }
    return nullptr;
}

QStatusBar *TMainForm::StatusBar() const
{
    return statusBar();
}

void TMainForm::createMenus()
{
    auto add = [this](QMenu *menu, const char *name, const char *caption = nullptr) {
        QAction *command = action(QString::fromLatin1(name));
        if (!caption) {
            menu->addAction(command);
            return;
        }
        // The item shows its own caption and follows the command otherwise.
        auto *item = menu->addAction(command->icon(), QString::fromUtf8(caption));
        item->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
        item->setStatusTip(command->statusTip());
        connect(item, &QAction::triggered, command, &QAction::trigger);
        item->setEnabled(command->isEnabled());
        connect(command, &QAction::changed, item, [item, command] { item->setEnabled(command->isEnabled()); });
    };
    auto top = [this](const char *caption) {
        QMenu *menu = menuBar()->addMenu(QString::fromUtf8(caption));
        m_topMenus.append(menu);
        return menu;
    };

    QMenu *file = top("Файл");
    QMenu *open = file->addMenu(QStringLiteral("Открыть"));
    open->menuAction()->setStatusTip(QStringLiteral("Открыть"));
    open->setIcon(m_images->icon(app::ImageList::Folder));
    add(open, "OpenFaultek");
    QMenu *references = open->addMenu(QStringLiteral("Справочники"));
    references->setIcon(m_images->icon(app::ImageList::Folder));
    add(references, "OpenReactor", "Расположения");
    for (const char *name : {"OpenSystem", "OpenSystemParam", "OpenGroupNaimen", "OpenParam",
                             "OpenDimention", "OpenDocument"})
        add(references, name);
    open->addSeparator();
    add(open, "OpenManager");
    add(file, "FileSaveAs1");
    add(file, "PrinterSetupAction");
    add(file, "PreviewAction");
    file->addSeparator();
    add(file, "FileExit1");

    QMenu *edit = top("Правка");
    add(edit, "DataSetCancel1");
    edit->addSeparator();
    for (const char *name : {"EditCut1", "EditCopy1", "EditPaste1", "SelectAll"})
        add(edit, name);

    QMenu *view = top("Вид");
    add(view, "OpenFaultek", "Таблица");
    add(view, "FaultekFormShowAction");
    add(view, "PreviewAction", "Отчет");

    QMenu *data = top("Данные");
    for (const char *name : {"FilterApply", "Filter2Apply", "LocateAction", "CheckColumnAction", "OpenAnalyze"})
        add(data, name);
    QMenu *record = data->addMenu(QStringLiteral("Запись"));
    for (const char *name : {"DataSetFirst1", "DataSetPrior1", "DataSetNext1", "DataSetLast1", "DataSetInsert1",
                             "DataSetEdit1", "DataSetDelete1", "DataSetPost1", "DataSetCancel1"})
        add(record, name);

    QMenu *service = top("Сервис");
    add(service, "FontEdit1");
    add(service, "ColorSelect1");

    m_windowMenu = top("Окно");
    connect(m_windowMenu, &QMenu::aboutToShow, this, &TMainForm::fillWindowMenu);
    fillWindowMenu();

    QMenu *help = top("Справка");
    add(help, "OpenHelp");
    help->addSeparator();
    add(help, "HelpAbout1");

    m_popupMenu = new QMenu(this);
    m_popupMenu->setObjectName(QStringLiteral("PopupMenu1"));
    for (const char *name : {"EditCut1", "EditCopy1", "EditPaste1", "SelectAll"})
        add(m_popupMenu, name);
    m_popupMenu->addSeparator();
    add(m_popupMenu, "PreviewAction");
    add(m_popupMenu, "FileSaveAs1");
}

// The window commands, then the open children with the active one marked.
void TMainForm::fillWindowMenu()
{
    m_windowMenu->clear();
    for (const char *name : {"WindowCascade1", "WindowTileHorizontal1", "WindowTileVertical1",
                             "WindowMinimizeAll1", "WindowArrangeAll1"})
        m_windowMenu->addAction(action(QString::fromLatin1(name)));
    const QList<QMdiSubWindow *> children = childWindows();
    if (children.isEmpty())
        return;
    m_windowMenu->addSeparator();
    auto *group = new QActionGroup(m_windowMenu);
    QMdiSubWindow *active = m_mdi->activeSubWindow();
    int number = 1;
    for (QMdiSubWindow *child : children) {
        const QString title = child->widget() ? child->widget()->windowTitle() : child->windowTitle();
        QAction *item = m_windowMenu->addAction(
            number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title) : title);
        item->setCheckable(true);
        item->setChecked(child == active);
        item->setData(QVariant::fromValue<QObject *>(child));
        group->addAction(item);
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
    const char *const layout[] = {
        "OpenFaultek", "FaultekFormShowAction", "OpenManager", nullptr,
        "EditCut1", "EditCopy1", "EditPaste1", nullptr,
        "FilterApply", "Filter2Apply", "LocateAction", "CheckColumnAction", nullptr,
        "PreviewAction", "PrintAction", "OpenAnalyze", nullptr,
        "OpenHelp",
    };
    for (const char *name : layout) {
        if (name)
            m_toolBar->addAction(action(QString::fromLatin1(name)));
        else
            m_toolBar->addSeparator();
    }
}

void TMainForm::setCommand(const QString &name, std::function<void()> execute, std::function<bool()> enabled)
{
    m_execute.insert(name, std::move(execute));
    if (enabled)
        m_enabled.insert(name, std::move(enabled));
    m_updater->requestUpdate();
}

void TMainForm::runCommand(const std::function<void()> &code)
{
    ui::runGuarded(m_dialogs, code);
}

void TMainForm::updateActions()
{
    m_updater->updateNow();
}

void TMainForm::connectCommands()
{
    for (QAction *command : std::as_const(m_actions)) {
        const QString name = command->objectName();
        connect(command, &QAction::triggered, this, [this, name] {
            const auto execute = m_execute.value(name);
            if (execute)
                runCommand(execute);
        });
        m_updater->add(command, [this, name] {
            const auto rule = m_enabled.value(name);
            return rule ? rule() : true;
        });
    }

    for (const auto &opener : openers) {
        const QString className = QString::fromLatin1(opener.className);
        setCommand(QString::fromLatin1(opener.command), [this, className] { OpenChildWindow(className); },
                   [this, className] { return hasWindow(className); });
    }
    for (const char *name : laterCommands)
        setCommand(QString::fromLatin1(name), [] {}, [] { return false; });

    // The search and the column setup work on the focused register grid.
    setCommand(QStringLiteral("LocateAction"), [this] { openForGrid(QStringLiteral("TSearchForm")); },
               [this] { return hasWindow(QStringLiteral("TSearchForm")); });
    setCommand(QStringLiteral("CheckColumnAction"), [this] { openForGrid(QStringLiteral("TCheckColumnForm")); },
               [this] { return hasWindow(QStringLiteral("TCheckColumnForm")); });

    setCommand(QStringLiteral("FileExit1"), [this] { close(); });
    setCommand(QStringLiteral("OpenHelp"), [this] { OpenHelpExecute(); });
    setCommand(QStringLiteral("SelectAll"), [this] { SelectAllExecute(); });
    setCommand(QStringLiteral("HelpAbout1"), [this] { HelpAbout1Execute(); });
    setCommand(QStringLiteral("FontEdit1"), [this] {
        if (std::optional<FontChoice> choice = m_fontChooser(this, m_lastFont)) {
            m_lastFont = *choice;
            FontEdit1Accept(*choice);
        }
    });
    setCommand(QStringLiteral("ColorSelect1"), [this] {
        if (std::optional<QColor> color = m_colorChooser(this, m_lastColor)) {
            m_lastColor = *color;
            ColorSelect1Accept(*color);
        }
    });

    // Clipboard commands: the focused text editor.
    auto editor = [] { return app::textEditorOf(QApplication::focusWidget()); };
    setCommand(QStringLiteral("EditCut1"), [editor] { app::cutText(editor()); },
               [editor] { return app::editorHasSelection(editor()) && !editor()->property("readOnly").toBool(); });
    setCommand(QStringLiteral("EditCopy1"), [editor] { app::copyText(editor()); },
               [editor] { return app::editorHasSelection(editor()); });
    setCommand(QStringLiteral("EditPaste1"), [editor] { app::pasteText(editor()); }, [editor] {
        QWidget *e = editor();
        if (!e || e->property("readOnly").toBool())
            return false;
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        return mime && mime->hasText();
    });

    // Dataset commands: the dataset behind the focused data-aware control.
    using Rule = bool (*)(db::DataSet &);
    using Run = void (*)(db::DataSet &);
    const struct {
        const char *name;
        Rule rule;
        Run run;
    } datasetCommands[] = {
        {"DataSetFirst1", [](db::DataSet &ds) { return ds.recNo() > 1; }, [](db::DataSet &ds) { ds.first(); }},
        {"DataSetPrior1", [](db::DataSet &ds) { return ds.recNo() > 1; }, [](db::DataSet &ds) { ds.prior(); }},
        {"DataSetNext1", [](db::DataSet &ds) { return ds.recNo() < ds.recordCount(); },
         [](db::DataSet &ds) { ds.next(); }},
        {"DataSetLast1", [](db::DataSet &ds) { return ds.recNo() < ds.recordCount(); },
         [](db::DataSet &ds) { ds.last(); }},
        {"DataSetInsert1", [](db::DataSet &ds) { return !ds.readOnly(); }, [](db::DataSet &ds) { ds.insert(); }},
        {"DataSetDelete1", [](db::DataSet &ds) { return !ds.readOnly() && !ds.isEmpty(); },
         [](db::DataSet &ds) { ds.deleteRecord(); }},
        {"DataSetEdit1", [](db::DataSet &ds) { return !ds.readOnly() && !ds.isEditing(); },
         [](db::DataSet &ds) { ds.edit(); }},
        {"DataSetPost1", [](db::DataSet &ds) { return !ds.readOnly() && ds.isEditing(); },
         [](db::DataSet &ds) { ds.post(); }},
        {"DataSetCancel1", [](db::DataSet &ds) { return !ds.readOnly() && ds.isEditing(); },
         [](db::DataSet &ds) { ds.cancel(); }},
    };
    for (const auto &command : datasetCommands) {
        const Rule rule = command.rule;
        const Run run = command.run;
        setCommand(QString::fromLatin1(command.name),
                   [this, run] {
                       if (db::DataSet *ds = focusedDataSet())
                           run(*ds);
                   },
                   [this, rule] {
                       db::DataSet *ds = focusedDataSet();
                       return ds && ds->active() && rule(*ds);
                   });
    }

    setCommand(QStringLiteral("WindowCascade1"), [this] { m_mdi->cascadeSubWindows(); });
    setCommand(QStringLiteral("WindowTileHorizontal1"), [this] { tileChildren(Qt::Horizontal); });
    setCommand(QStringLiteral("WindowTileVertical1"), [this] { tileChildren(Qt::Vertical); });
    setCommand(QStringLiteral("WindowMinimizeAll1"), [this] {
        for (QMdiSubWindow *child : childWindows())
            child->showMinimized();
    });
    setCommand(QStringLiteral("WindowArrangeAll1"), [this] { arrangeIcons(); });
}

db::DataSet *TMainForm::focusedDataSet() const
{
    db::DataSource *source = app::dataSourceOf(focusedControl());
    return source ? source->dataSet() : nullptr;
}

QWidget *TMainForm::focusedRegisterGrid() const
{
    return app::registerGridOf(focusedControl());
}

// Follows the focused editor and the focused control's data, so the
// enabling rules run again when what they look at changes.
void TMainForm::watchFocus(QWidget *, QWidget *now)
{
    for (const QMetaObject::Connection &c : std::as_const(m_editorConnections))
        disconnect(c);
    m_editorConnections.clear();
    if (QWidget *editor = app::textEditorOf(now)) {
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            m_editorConnections.append(connect(line, &QLineEdit::selectionChanged, m_updater,
                                               &ui::ActionUpdater::requestUpdate));
        } else if (auto *text = qobject_cast<QTextEdit *>(editor)) {
            m_editorConnections.append(connect(text, &QTextEdit::selectionChanged, m_updater,
                                               &ui::ActionUpdater::requestUpdate));
        }
    }
    db::DataSource *source = app::dataSourceOf(now);
    if (source != m_watchedSource) {
        if (m_watchedSource)
            m_watchedSource->removeListener(m_dataSourceListener);
        m_watchedSource = source;
        m_dataSourceListener = 0;
        if (source) {
            QPointer<ui::ActionUpdater> updater(m_updater);
            m_dataSourceListener = source->addListener([updater](db::DataEvent, db::Field *) {
                if (updater)
                    updater->requestUpdate();
            });
        }
    }
}

void TMainForm::tileChildren(Qt::Orientation orientation)
{
    QList<QMdiSubWindow *> children;
    for (QMdiSubWindow *child : childWindows()) {
        if (!child->isMinimized())
            children.append(child);
    }
    if (children.isEmpty())
        return;
    const QRect area = m_mdi->viewport()->rect();
    const int n = int(children.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *child = children[i];
        if (child->isMaximized())
            child->showNormal();
        QRect r;
        if (orientation == Qt::Horizontal) {
            const int h = area.height() / n;
            r = QRect(0, i * h, area.width(), i == n - 1 ? area.height() - i * h : h);
        } else {
            const int w = area.width() / n;
            r = QRect(i * w, 0, i == n - 1 ? area.width() - i * w : w, area.height());
        }
        child->setGeometry(r);
    }
}

// Minimised children in a row along the bottom of the client area.
void TMainForm::arrangeIcons()
{
    const QRect area = m_mdi->viewport()->rect();
    int x = 0;
    int y = area.bottom();
    for (QMdiSubWindow *child : childWindows()) {
        if (!child->isMinimized())
            continue;
        const QSize size = child->size();
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= size.height();
        }
        child->move(x, y - size.height() + 1);
        x += size.width();
    }
}

// ---- the window registry

void TMainForm::registerWindow(const QString &className, WindowFactory factory)
{
    m_factories.insert(className, std::move(factory));
    m_updater->requestUpdate();
}

QList<QMdiSubWindow *> TMainForm::childWindows() const
{
    QList<QMdiSubWindow *> result;
    for (QMdiSubWindow *child : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
        // A closed child is gone although its deletion is still pending.
        if (!child->isHidden() || child->isMinimized())
            result.append(child);
    }
    return result;
}

QMdiSubWindow *TMainForm::findChildWindow(const QString &className) const
{
    for (QMdiSubWindow *child : childWindows()) {
        if (childClassName(child->widget()) == className)
            return child;
    }
    return nullptr;
}

bool TMainForm::FindAndShowChild(const QString &className)
{
    QMdiSubWindow *child = findChildWindow(className);
    if (!child)
        return false;
    if (child->isMinimized())
        child->showNormal();
    else
        child->show();
    child->raise();
    m_mdi->setActiveSubWindow(child);
    childActivated(child);
    return true;
}

void TMainForm::OpenChildWindow(const QString &className)
{
    if (FindAndShowChild(className))
        return;
    const WindowFactory factory = m_factories.value(className);
    if (!factory)
        return;
    QWidget *widget = factory(*this);
    if (!widget)
        return;
    widget->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow *child = m_mdi->addSubWindow(widget);
    child->setAttribute(Qt::WA_DeleteOnClose);
    // A window without a picture of its own shows the table picture.
    child->setWindowIcon(widget->testAttribute(Qt::WA_SetWindowIcon) ? widget->windowIcon()
                                                                      : m_images->icon(app::ImageList::Table));
    child->installEventFilter(this);
    // The child that is left lets go of what it borrowed before the next one,
    // which may borrow the same, takes over.
    QPointer<QMdiSubWindow> next(child);
    connect(child, &QMdiSubWindow::aboutToActivate, this, [this, next] {
        if (!next || next == m_currentChild || !m_currentChild)
            return;
        QPointer<QMdiSubWindow> previous = m_currentChild;
        m_currentChild = nullptr;
        if (auto *aware = dynamic_cast<ChildActivation *>(previous->widget()))
            runCommand([aware] { aware->FormDeactivate(); });
    });
    child->show();
    m_mdi->setActiveSubWindow(child);
    childActivated(child);
}

// Only another child taking over counts as leaving a child: the frame losing
// the focus to a box or a dialog does not.
void TMainForm::childActivated(QMdiSubWindow *child)
{
    if (!child || child == m_currentChild)
        return;
    QPointer<QMdiSubWindow> previous = m_currentChild;
    m_currentChild = child;
    if (previous) {
        if (auto *aware = dynamic_cast<ChildActivation *>(previous->widget()))
            runCommand([aware] { aware->FormDeactivate(); });
    }
    if (m_currentChild == child) {
        if (auto *aware = dynamic_cast<ChildActivation *>(child->widget()))
            runCommand([aware] { aware->FormActivate(); });
    }
}

QWidget *TMainForm::activeChild() const
{
    QMdiSubWindow *child = m_mdi->activeSubWindow();
    if (!child || (child->isHidden() && !child->isMinimized()))
        return nullptr;
    return child->widget();
}

QWidget *TMainForm::focusedControl() const
{
    QWidget *child = activeChild();
    if (!child)
        return nullptr;
    QWidget *focus = QApplication::focusWidget();
    if (focus && child->isAncestorOf(focus))
        return focus;
    return child->focusWidget();
}

QWidget *TMainForm::GridTarget() const
{
    QWidget *target = m_gridTarget.data();
    if (!target)
        return nullptr;
    auto *frame = qobject_cast<QMdiSubWindow *>(target->parentWidget());
    // Emptied as soon as its window is closed.
    if (!frame || !childWindows().contains(frame))
        return nullptr;
    return target;
}

void TMainForm::openForGrid(const QString &className)
{
    QWidget *child = activeChild();
    if (!child || !focusedRegisterGrid()) {
        m_dialogs.notice(QStringLiteral("Не выбрана таблица"));
        return;
    }
    m_gridTarget = child;
    OpenChildWindow(className);
}

// ---- commands of their own

void TMainForm::OpenHelpExecute()
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("Tutor.chm"));
    if (!QFileInfo::exists(path))
        throw std::system_error(ENOENT, std::system_category());
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw std::system_error(ENOEXEC, std::system_category());
}

void TMainForm::SelectAllExecute()
{
    if (QWidget *grid = focusedRegisterGrid())
        app::selectWholeGrid(grid);
}

void TMainForm::HelpAbout1Execute()
{
    if (m_aboutBox)
        m_aboutBox->exec();
}

void TMainForm::FontEdit1Accept(const FontChoice &choice)
{
    QWidget *target = childWindows().isEmpty() ? this : activeChild();
    if (!target)
        return;
    target->setFont(choice.font);
    QPalette palette = target->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, choice.color);
    target->setPalette(palette);
}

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
    m_storage->save();
    bool closing = true;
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
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() == this) {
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
