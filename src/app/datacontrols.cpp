#include "datacontrols.h"

#include <platform/widgets/editors/databound.h>
#include <platform/widgets/grids/dbgrid.h>

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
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

} // namespace app
