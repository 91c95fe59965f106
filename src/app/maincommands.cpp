// The frame's own commands: their handlers and enabling rules. The commands
// themselves and where they are shown are defined in frame/commandtable.cpp.
#include "mainform.h"

#include "datacontrols.h"

#include <frame/commandregistry.h>
#include <frame/imagelist.h>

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

// The commands that do nothing but open the window of their class.
const struct {
    // Two commands may lead to the same window, as FileOpen1 and OpenManager do, but a command
    // should have one row only, since each row registers its handler.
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
QAction *TMainForm::action(frame::CommandId id) const
{
    return m_commands->action(id);
}

QList<QAction *> TMainForm::commandActions() const
{
    return m_commands->actions();
}

const frame::ImageList &TMainForm::pictures() const
{
    return m_commands->pictures();
}

// The update request makes the new rule count without waiting for a focus or data change.
// m_commands and m_updater must both exist before the first call.
void TMainForm::registerCommand(frame::CommandId id, Execute execute, Enabled enabled)
{
    m_commands->registerCommand(id, std::move(execute), std::move(enabled));
    m_updater->requestUpdate();
}

// Command handlers come here through the callback given to the CommandRegistry. FormShow() and
// closeEvent() use it directly for work that is not a command.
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
    // A command whose part has not registered it yet stays disabled.
    const frame::CommandTable &table = m_commands->table();
    // The rule looks the command up by id each time it runs, so a handler registered later is
    // taken into account. The id is copied because the lambda outlives this loop.
    for (const frame::CommandDef &def : table.commands) {
        const frame::CommandId id = def.id;
        m_updater->add(m_commands->action(id), [this, id] { return m_commands->isEnabled(id); });
    }

    // The window is looked up when the rule runs, not here. The constructor registers TManagerForm
    // after this method, and its commands still become available.
    for (const auto &opener : openers) {
        const frame::WindowId window = opener.window;
        registerCommand(
            opener.command, [this, window] { OpenChildWindow(window); }, [this, window] { return hasWindow(window); });
    }

    // close() passes through closeEvent(), so placements are stored and the close handler can
    // still refuse the exit.
    registerCommand(frame::cmd::FileExit1, [this] { close(); });
    registerCommand(frame::cmd::OpenHelp, [this] { OpenHelpExecute(); });
    registerCommand(frame::cmd::SelectAll, [this] { SelectAllExecute(); });
    registerCommand(frame::cmd::HelpAbout1, [this] { HelpAbout1Execute(); });
    // The chooser starts from the last accepted font. A cancel gives an empty optional and leaves
    // both m_lastFont and the windows as they were. The chooser is read when the command runs, so
    // one set later through setFontChooser() is used.
    registerCommand(frame::cmd::FontEdit1, [this] {
        if (std::optional<FontChoice> choice = m_fontChooser(this, m_lastFont)) {
            m_lastFont = *choice;
            FontEdit1Accept(*choice);
        }
    });
    // The colour remembered here is separate from the one inside m_lastFont; accepting either
    // dialog does not change the starting colour of the other.
    registerCommand(frame::cmd::ColorSelect1, [this] {
        if (std::optional<QColor> color = m_colorChooser(this, m_lastColor)) {
            m_lastColor = *color;
            ColorSelect1Accept(*color);
        }
    });

    // Clipboard commands: the focused text editor.
    auto editor = [] { return app::textEditorOf(QApplication::focusWidget()); };
    // The editor is looked up anew for the rule and for the run, so both follow the current focus.
    // The read-only state is read as a property because QLineEdit and QTextEdit have no common
    // base class that offers it.
    registerCommand(
        frame::cmd::EditCut1, [editor] { app::cutText(editor()); },
        [editor] { return app::editorHasSelection(editor()) && !editor()->property("readOnly").toBool(); });
    registerCommand(
        frame::cmd::EditCopy1, [editor] { app::copyText(editor()); },
        [editor] { return app::editorHasSelection(editor()); });
    registerCommand(
        frame::cmd::EditPaste1, [editor] { app::pasteText(editor()); },
        [editor] {
            // Pasting needs no selection, only a writable editor and text on the clipboard; a
            // copied picture alone leaves the command disabled. The constructor also connects
            // clipboard changes to the updater, so this rule is run again after a copy.
            QWidget *e = editor();
            if (!e || e->property("readOnly").toBool())
                return false;
            const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
            return mime && mime->hasText();
        });

    // Dataset commands: the dataset behind the focused data-aware control.
    using Rule = bool (*)(db::DataSet &);
    using Run = void (*)(db::DataSet &);
    // Rules and actions are plain function pointers, so these lambdas cannot capture anything and
    // work only on the dataset passed in. On record 1 of 5, First and Prior are disabled while
    // Next and Last are enabled; on record 5 it is the reverse. For a writable dataset, Edit is
    // enabled exactly when Post and Cancel are not.
    const struct {
        frame::CommandId name;
        Rule rule;
        Run run;
    } datasetCommands[] = {
        {frame::cmd::DataSetFirst1, [](db::DataSet &ds) { return ds.recNo() > 1; },
         [](db::DataSet &ds) { ds.first(); }},
        {frame::cmd::DataSetPrior1, [](db::DataSet &ds) { return ds.recNo() > 1; },
         [](db::DataSet &ds) { ds.prior(); }},
        {frame::cmd::DataSetNext1, [](db::DataSet &ds) { return ds.recNo() < ds.recordCount(); },
         [](db::DataSet &ds) { ds.next(); }},
        {frame::cmd::DataSetLast1, [](db::DataSet &ds) { return ds.recNo() < ds.recordCount(); },
         [](db::DataSet &ds) { ds.last(); }},
        {frame::cmd::DataSetInsert1, [](db::DataSet &ds) { return !ds.readOnly(); },
         [](db::DataSet &ds) { ds.insert(); }},
        {frame::cmd::DataSetDelete1, [](db::DataSet &ds) { return !ds.readOnly() && !ds.isEmpty(); },
         [](db::DataSet &ds) { ds.deleteRecord(); }},
        {frame::cmd::DataSetEdit1, [](db::DataSet &ds) { return !ds.readOnly() && !ds.isEditing(); },
         [](db::DataSet &ds) { ds.edit(); }},
        {frame::cmd::DataSetPost1, [](db::DataSet &ds) { return !ds.readOnly() && ds.isEditing(); },
         [](db::DataSet &ds) { ds.post(); }},
        {frame::cmd::DataSetCancel1, [](db::DataSet &ds) { return !ds.readOnly() && ds.isEditing(); },
         [](db::DataSet &ds) { ds.cancel(); }},
    };
    // The table is local to this method, so the handlers capture copies of its pointers and not a
    // reference to the row.
    for (const auto &command : datasetCommands) {
        const Rule rule = command.rule;
        const Run run = command.run;
        registerCommand(
            command.name,
            [this, run] {
                // The dataset is looked up again at the run, because the focus may have moved
                // since the rule was checked. Without one, nothing happens.
                if (db::DataSet *ds = focusedDataSet())
                    run(*ds);
            },
            [this, rule] {
                db::DataSet *ds = focusedDataSet();
                // The order matters: the rules above take a reference and do not test for an
                // active dataset themselves, so both tests must come first.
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

// Uses the control that has or last had the focus inside the active child, unlike the clipboard
// commands, which ask QApplication for the focus widget. The result is nullptr when the control
// has no data source or the source has no dataset.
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
    // Drops the connections to the previous editor first, so that they do not pile up as the focus
    // moves from one editor to the next.
    for (const QMetaObject::Connection &c : std::as_const(m_editorConnections))
        disconnect(c);
    m_editorConnections.clear();
    // The editor can be a different widget from the one focused, such as the line edit of a combo
    // box. Its selection is what the cut and copy rules depend on.
    if (QWidget *editor = app::textEditorOf(now)) {
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            m_editorConnections.append(
                connect(line, &QLineEdit::selectionChanged, m_updater, &ui::ActionUpdater::requestUpdate));
        } else if (auto *text = qobject_cast<QTextEdit *>(editor)) {
            m_editorConnections.append(
                connect(text, &QTextEdit::selectionChanged, m_updater, &ui::ActionUpdater::requestUpdate));
        }
    }
    db::DataSource *source = app::dataSourceOf(now);
    // Moving between two fields of the same source keeps the existing listener; only a change of
    // source sets a new one.
    if (source != m_watchedSource.get()) {
        // The listener holds a guarded pointer, so an event that comes after the updater is
        // destroyed does nothing.
        QPointer<ui::ActionUpdater> updater(m_updater);
        m_watchedSource.reset(source, db::DataSource::Listener([updater](db::DataEvent, db::Field *) {
                                  if (updater)
                                      updater->requestUpdate();
                              }));
    }
}
