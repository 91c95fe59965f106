#pragma once

class QObject;
class QWidget;

namespace db {
class DataSource;
}
namespace ui {
class Dialogs;
}

namespace app {

// The text editor the clipboard commands act on: a line edit (a grid's
// in-place editor included), a text edit, or the line edit of a spin or
// combo box. nullptr for any other control.
QWidget *textEditorOf(QWidget *focus);
bool editorHasSelection(QWidget *editor);
void cutText(QWidget *editor);
void copyText(QWidget *editor);
void pasteText(QWidget *editor);

// The data source behind a data-aware control, or behind the control that an
// in-place editor belongs to; nullptr for any other control.
db::DataSource *dataSourceOf(QWidget *control);

void selectWholeGrid(QWidget *grid);

// While owner lives, a key typed into a field's editor whose dataset refuses
// every change with a reason (a register open for viewing) shows that reason
// in the error box instead of doing nothing. Grids tell it themselves.
void tellWhyFieldsRefuseChanges(QObject &owner, ui::Dialogs &dialogs);

} // namespace app
