/*
 * Finds the data source or grid that a widget works for by climbing its chain of parents. Each
 * widget on the way is tried against the known data-aware types, and the first one that has a
 * source ends the search. Both lookups read the widgets and keep no state.
 */
#include "databound.h"

#include <platform/widgets/editors/dbcombobox.h>
#include <platform/widgets/editors/dbdateedit.h>
#include <platform/widgets/editors/dbedit.h>
#include <platform/widgets/grids/dbgridbase.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/editors/dbspinedit.h>

namespace widgets {

namespace {

// Looks at this one widget, not its parents. The editors' link() has no const form, so the const
// is cast away just to call it.
db::DataSource *sourceOfOne(const QWidget *w)
{
    if (const auto *g = qobject_cast<const DbGridBase *>(w))
        return g->dataSource();
    if (const auto *e = qobject_cast<const DbEdit *>(w))
        return const_cast<DbEdit *>(e)->link().dataSource();
    if (const auto *e = qobject_cast<const DbSpinEdit *>(w))
        return const_cast<DbSpinEdit *>(e)->link().dataSource();
    if (const auto *e = qobject_cast<const DbDateEdit *>(w))
        return const_cast<DbDateEdit *>(e)->link().dataSource();
    if (const auto *e = qobject_cast<const DbComboBox *>(w))
        return const_cast<DbComboBox *>(e)->link().dataSource();
    if (const auto *e = qobject_cast<const DbLookupCombo *>(w))
        return const_cast<DbLookupCombo *>(e)->link().dataSource();
    return nullptr;
}

} // namespace

// A control without a source doesn't stop the climb: an unbound editor inside a bound grid yields
// the grid's source. A null widget gives nullptr.
db::DataSource *boundDataSource(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (db::DataSource *s = sourceOfOne(w))
            return s;
    return nullptr;
}

DbGridBase *gridOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (const auto *g = qobject_cast<const DbGridBase *>(w))
            return const_cast<DbGridBase *>(g);
    return nullptr;
}

} // namespace widgets
