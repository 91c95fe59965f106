#include "fieldlistgrid.h"

namespace widgets {

FieldListGrid::FieldListGrid(ui::Dialogs &dialogs, QWidget *parent)
    : DbGridBase(dialogs, parent)
{
}

void FieldListGrid::setFieldList(const QList<Entry> &entries)
{
    m_entries = entries;
    if (entries.isEmpty()) {
        useDefaultColumns();
        return;
    }
    clearColumns();
    for (const Entry &e : entries)
        addColumn(e.fieldName, e.title, e.widthLetters);
}

} // namespace widgets
