/*
 * Finds the text editor behind a focused control, runs clipboard commands on it, and tells the
 * user why a read-only field does not take typing. The clipboard functions expect the widget that
 * textEditorOf returns: they ignore a null or a combo box passed directly. The explanation works
 * on its own, through an event filter on the whole application.
 */
#include "datacontrols.h"

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/editors/databound.h>
#include <platform/widgets/grids/dbgrid.h>

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace app {

QWidget *textEditorOf(QWidget *focus)
{
    if (!focus)
        return nullptr;
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    if (auto *combo = qobject_cast<QComboBox *>(focus))
        return combo->lineEdit();
    if (qobject_cast<QAbstractSpinBox *>(focus))
        return focus->findChild<QLineEdit *>();
    return nullptr;
}

bool editorHasSelection(QWidget *editor)
{
    // QLineEdit does not copy text shown in a masked echo mode, so a selection there does not
    // count.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        return line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
    if (auto *text = qobject_cast<QTextEdit *>(editor))
        return text->textCursor().hasSelection();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
        return plain->textCursor().hasSelection();
    return false;
}

void cutText(QWidget *editor)
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->cut();
    else if (auto *text = qobject_cast<QTextEdit *>(editor))
        text->cut();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
        plain->cut();
}

void copyText(QWidget *editor)
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->copy();
    else if (auto *text = qobject_cast<QTextEdit *>(editor))
        text->copy();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
        plain->copy();
}

void pasteText(QWidget *editor)
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->paste();
    else if (auto *text = qobject_cast<QTextEdit *>(editor))
        text->paste();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
        plain->paste();
}

db::DataSource *dataSourceOf(QWidget *control)
{
    return control ? widgets::boundDataSource(control) : nullptr;
}

void selectWholeGrid(QWidget *grid)
{
    if (auto *view = qobject_cast<QAbstractItemView *>(grid))
        view->selectAll();
}

namespace {

class RefusalTeller : public QObject {
public:
    RefusalTeller(QObject &owner, ui::Dialogs &dialogs)
        : QObject(&owner)
        , m_dialogs(dialogs)
    {
        // Installed on the application, the filter sees the keys of every widget, including those
        // created later.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt also delivers a key press to the window object, which is not a widget; skipping it
        // keeps one key from being handled twice.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrows have no text, Backspace and Enter give control characters, and shortcuts hold a
        // modifier. All of these pass through, so moving about and copying still work in a
        // read-only field.
        if (key->text().isEmpty() || !key->text().at(0).isPrint()
            || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *editor = textEditorOf(widget);
        // The property is read by name because the three editor classes share no base class that
        // declares it.
        if (!editor || !editor->property("readOnly").toBool() || widgets::gridOf(widget))
            return false;
        const db::DataSource *source = dataSourceOf(widget);
        const db::DataSet *ds = source ? source->dataSet() : nullptr;
        if (!ds || !ds->active() || !ds->readOnly() || ds->readOnlyReason().empty())
            return false;
        m_dialogs.error(QString::fromStdString(ds->readOnlyReason()));
        // The key is consumed, so the editor never receives it.
        return true;
    }

private:
    ui::Dialogs &m_dialogs;
};

} // namespace

void tellWhyFieldsRefuseChanges(QObject &owner, ui::Dialogs &dialogs)
{
    // The owner deletes the filter as its Qt parent, so no pointer is kept; dialogs must live as
    // long as owner.
    new RefusalTeller(owner, dialogs);
}

} // namespace app
