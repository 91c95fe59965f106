#pragma once

#include <platform/widgets/grids/dbgridbase.h>

namespace widgets {

// The field-list grid: shows a chosen list of fields, each with its width in
// letters and its title; a type of its own so that commands meant for the
// register grid can tell the two apart.
class FieldListGrid : public DbGridBase {
    Q_OBJECT

public:
    struct Entry {
        QString fieldName;
        int widthLetters = 0; // 0: the field's display width
        QString title; // empty: the field's label
    };

    explicit FieldListGrid(ui::Dialogs &dialogs, QWidget *parent = nullptr);

    // Replaces the columns; an empty list shows every visible field.
    void setFieldList(const QList<Entry> &entries);
    QList<Entry> fieldList() const { return m_entries; }

private:
    QList<Entry> m_entries;
};

} // namespace widgets
