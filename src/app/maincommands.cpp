// The command list of the frame: the table of commands, their handlers and
// their enabling rules.
#include "mainform.h"

#include "datacontrols.h"
#include "imagelist.h"

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/ui/actionupdater.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QTextEdit>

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
    {"PreviewAction", "View", "Предварительный просмотр", "Просмотреть отчет", "", Img::Preview},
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
    {"OpenCharts", "Open", "Диаграммы", "Диаграммы отказов: Парето, тренд, надежность", "", Img::Charts},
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
    frame::CommandId command;
    frame::WindowId window;
} openers[] = {
    {frame::cmd::FileOpen1, frame::win::TManagerForm},
    {frame::cmd::OpenManager, frame::win::TManagerForm},
    {frame::cmd::OpenFaultek, frame::win::TFaultekViewForm},
    {frame::cmd::FaultekFormShowAction, frame::win::TRecordViewForm},
    {frame::cmd::OpenReactor, frame::win::TReactorForm},
    {frame::cmd::OpenSystem, frame::win::TSystemForm},
    {frame::cmd::OpenSystemParam, frame::win::TSystemParamForm},
    {frame::cmd::OpenGroupNaimen, frame::win::TGroupNaimenForm},
    {frame::cmd::OpenParam, frame::win::TParam},
    {frame::cmd::OpenDimention, frame::win::TDimention},
    {frame::cmd::OpenDocument, frame::win::TDocumentForm},
};

} // namespace
void TMainForm::createActions()
{
    // the table holds every command of the list, in its order
    Q_ASSERT(std::size(commandDefs) == frame::commandIds().size());
    for (const CommandDef &def : commandDefs) {
        Q_ASSERT(frame::isCommand(QString::fromLatin1(def.name)));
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

QAction *TMainForm::action(frame::CommandId id) const
{
    QAction *found = m_actionByName.value(id.toString());
    if (!found)
        frame::registryFailure(QStringLiteral("no command %1").arg(id.toString()));
    return found;
}

void TMainForm::registerCommand(frame::CommandId id, Execute execute, Enabled enabled)
{
    const QString name = id.toString();
    if (!m_actionByName.contains(name))
        frame::registryFailure(QStringLiteral("no command %1").arg(name));
    if (m_execute.contains(name))
        frame::registryFailure(QStringLiteral("command %1 registered twice").arg(name));
    m_execute.insert(name, execute);
    if (enabled)
        m_enabled.insert(name, enabled);
    m_updater->requestUpdate();
}

void TMainForm::runCommand(const std::function<void()> &code)
{
    ui::runGuarded(m_dialogs, code);
    // what a command changed may change the captions and enabling of others
    // (the preview's own caption among them), with no focus change to tell
    m_updater->requestUpdate();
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
        // A command whose part has not registered it yet stays disabled.
        m_updater->add(command, [this, name] {
            if (!m_execute.contains(name))
                return false;
            const auto rule = m_enabled.value(name);
            return rule ? rule() : true;
        });
    }

    for (const auto &opener : openers) {
        const frame::WindowId window = opener.window;
        registerCommand(opener.command, [this, window] { OpenChildWindow(window); },
                        [this, window] { return hasWindow(window); });
    }

    registerCommand(frame::cmd::FileExit1, [this] { close(); });
    registerCommand(frame::cmd::OpenHelp, [this] { OpenHelpExecute(); });
    registerCommand(frame::cmd::SelectAll, [this] { SelectAllExecute(); });
    registerCommand(frame::cmd::HelpAbout1, [this] { HelpAbout1Execute(); });
    registerCommand(frame::cmd::FontEdit1, [this] {
        if (std::optional<FontChoice> choice = m_fontChooser(this, m_lastFont)) {
            m_lastFont = *choice;
            FontEdit1Accept(*choice);
        }
    });
    registerCommand(frame::cmd::ColorSelect1, [this] {
        if (std::optional<QColor> color = m_colorChooser(this, m_lastColor)) {
            m_lastColor = *color;
            ColorSelect1Accept(*color);
        }
    });

    // Clipboard commands: the focused text editor.
    auto editor = [] { return app::textEditorOf(QApplication::focusWidget()); };
    registerCommand(frame::cmd::EditCut1, [editor] { app::cutText(editor()); },
               [editor] { return app::editorHasSelection(editor()) && !editor()->property("readOnly").toBool(); });
    registerCommand(frame::cmd::EditCopy1, [editor] { app::copyText(editor()); },
               [editor] { return app::editorHasSelection(editor()); });
    registerCommand(frame::cmd::EditPaste1, [editor] { app::pasteText(editor()); }, [editor] {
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
        frame::CommandId name;
        Rule rule;
        Run run;
    } datasetCommands[] = {
        {frame::cmd::DataSetFirst1, [](db::DataSet &ds) { return ds.recNo() > 1; }, [](db::DataSet &ds) { ds.first(); }},
        {frame::cmd::DataSetPrior1, [](db::DataSet &ds) { return ds.recNo() > 1; }, [](db::DataSet &ds) { ds.prior(); }},
        {frame::cmd::DataSetNext1, [](db::DataSet &ds) { return ds.recNo() < ds.recordCount(); },
         [](db::DataSet &ds) { ds.next(); }},
        {frame::cmd::DataSetLast1, [](db::DataSet &ds) { return ds.recNo() < ds.recordCount(); },
         [](db::DataSet &ds) { ds.last(); }},
        {frame::cmd::DataSetInsert1, [](db::DataSet &ds) { return !ds.readOnly(); }, [](db::DataSet &ds) { ds.insert(); }},
        {frame::cmd::DataSetDelete1, [](db::DataSet &ds) { return !ds.readOnly() && !ds.isEmpty(); },
         [](db::DataSet &ds) { ds.deleteRecord(); }},
        {frame::cmd::DataSetEdit1, [](db::DataSet &ds) { return !ds.readOnly() && !ds.isEditing(); },
         [](db::DataSet &ds) { ds.edit(); }},
        {frame::cmd::DataSetPost1, [](db::DataSet &ds) { return !ds.readOnly() && ds.isEditing(); },
         [](db::DataSet &ds) { ds.post(); }},
        {frame::cmd::DataSetCancel1, [](db::DataSet &ds) { return !ds.readOnly() && ds.isEditing(); },
         [](db::DataSet &ds) { ds.cancel(); }},
    };
    for (const auto &command : datasetCommands) {
        const Rule rule = command.rule;
        const Run run = command.run;
        registerCommand(command.name,
                   [this, run] {
                       if (db::DataSet *ds = focusedDataSet())
                           run(*ds);
                   },
                   [this, rule] {
                       db::DataSet *ds = focusedDataSet();
                       return ds && ds->active() && rule(*ds);
                   });
    }

    registerCommand(frame::cmd::WindowCascade1, [this] { cascadeChildren(); });
    registerCommand(frame::cmd::WindowTileHorizontal1, [this] { tileChildren(Qt::Horizontal); });
    registerCommand(frame::cmd::WindowTileVertical1, [this] { tileChildren(Qt::Vertical); });
    registerCommand(frame::cmd::WindowMinimizeAll1, [this] {
        for (QMdiSubWindow *child : childWindows())
            child->showMinimized();
    });
    registerCommand(frame::cmd::WindowArrangeAll1, [this] { arrangeIcons(); });
}

db::DataSet *TMainForm::focusedDataSet() const
{
    db::DataSource *source = app::dataSourceOf(focusedControl());
    return source ? source->dataSet() : nullptr;
}

widgets::DbGrid *TMainForm::focusedRegisterGrid() const
{
    return frame::focusedRegisterGrid(activeChild());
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
    if (source != m_watchedSource.get()) {
        QPointer<ui::ActionUpdater> updater(m_updater);
        m_watchedSource.reset(source, db::DataSource::Listener([updater](db::DataEvent, db::Field *) {
            if (updater)
                updater->requestUpdate();
        }));
    }
}
