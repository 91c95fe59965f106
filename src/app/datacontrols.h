#pragma once

class QWidget;

namespace db {
class DataSource;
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

} // namespace app
