/*
 * Saves and restores the column layout of a register grid, turns its sort markers into a dataset
 * index, and paints its record number cells. The saved layout includes markers and sort positions,
 * but restoring it does not order the data: a caller that wants that calls sortDataSetByMarkers
 * afterwards. The functions keep no state of their own; everything lives in the grid, its dataset
 * or the settings store.
 */
#include "gridlayout.h"

#include "platform/db/dataset.h"
#include <data/fields.h>
#include <platform/widgets/grids/dbgrid.h>

#include <QPainter>
#include <QHash>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

using namespace data::fields;

namespace failures {

namespace {

// The registry's unnamed value of a key.
const QString kDefaultValue = QStringLiteral("Default");
const char kSortIndexName[] = "SortMarkers";

// Values are keyed by field and not by position, so a stored entry finds its column whatever the
// present column order.
QString valueName(const widgets::DbGrid &grid, const QString &fieldName)
{
    return grid.objectName() + QLatin1Char('.') + fieldName;
}

// Reads one number of a stored list. From "12,x" part 0 is 12, while part 1 (not a number) and
// part 2 (not there) both give nullopt.
std::optional<int> part(const QStringList &parts, int i)
{
    if (i >= parts.size())
        return std::nullopt;
    bool ok = false;
    const int v = parts[i].trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

} // namespace

void saveGridLayout(QSettings &store, const QString &subkey, const widgets::DbGrid &grid)
{
    // Old values go first, or columns the grid no longer has would keep theirs. The subkey is
    // relative to the current group, so this has to precede beginGroup.
    store.remove(subkey);
    store.beginGroup(subkey);
    for (int i = 0; i < grid.columnCount(); ++i) {
        const widgets::DbGrid::ColumnLayout l = grid.columnLayout(i);
        // Settings the grid leaves open get fixed defaults: a column at index 2 with just a width
        // of 78 set is written as "2,78,0,1,0,0,0".
        const QString text = QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
                                 .arg(l.position.value_or(i))
                                 .arg(l.width.value_or(0))
                                 .arg(l.marker.value_or(0))
                                 .arg(l.visible.value_or(1))
                                 .arg(l.sortPosition.value_or(0))
                                 .arg(l.dropDownRows.value_or(0))
                                 .arg(l.dropDownWidth.value_or(0));
        store.setValue(valueName(grid, grid.column(i).fieldName), text);
    }
    store.setValue(kDefaultValue, QStringLiteral("%1,%2").arg(grid.rowHeight()).arg(grid.rowLines()));
    store.endGroup();
}

void restoreGridLayout(QSettings &store, const QString &subkey, widgets::DbGrid &grid)
{
    store.beginGroup(subkey);
    // Layouts are collected here and applied in one go after the loop, because moving columns
    // during it would shift the indexes it runs over.
    QHash<QString, widgets::DbGrid::ColumnLayout> layouts;
    for (int i = 0; i < grid.columnCount(); ++i) {
        const QString field = grid.column(i).fieldName;
        const QVariant value = store.value(valueName(grid, field));
        if (!value.isValid())
            continue;
        const QStringList parts = value.toString().split(QLatin1Char(','));
        widgets::DbGrid::ColumnLayout l;
        l.position = part(parts, 0);
        l.width = part(parts, 1);
        l.marker = part(parts, 2);
        l.visible = part(parts, 3);
        l.sortPosition = part(parts, 4);
        l.dropDownRows = part(parts, 5);
        l.dropDownWidth = part(parts, 6);
        layouts.insert(field, l);
    }
    const QVariant rows = store.value(kDefaultValue);
    store.endGroup();
    grid.applyColumnLayouts(layouts);

    if (rows.isValid()) {
        const QStringList parts = rows.toString().split(QLatin1Char(','));
        // The lines are set first, so that the height below is compared with what the grid reports
        // after that change.
        if (std::optional<int> lines = part(parts, 1); lines && *lines > 0)
            grid.setRowLines(*lines);
        // a height the font gives anyway stays the font's, so that the rows
        // keep following it as they did before the layout was stored
        if (std::optional<int> height = part(parts, 0); height && *height > 0 && *height != grid.rowHeight())
            grid.setRowHeight(*height);
    }
}

void sortDataSetByMarkers(widgets::DbGrid &grid)
{
    db::DataSet *ds = grid.dataSet();
    if (!ds || ds->masterSource())
        return;
    // With A marked ascending and then B descending, fields becomes "A;B" and desc becomes "B".
    std::string fields, desc;
    for (int i : grid.markedColumns()) {
        const widgets::GridColumn &c = grid.column(i);
        if (c.marker == widgets::SortMarker::None)
            continue;
        const std::string name = c.fieldName.toStdString();
        fields += (fields.empty() ? "" : ";") + name;
        if (c.marker == widgets::SortMarker::Descending)
            desc += (desc.empty() ? "" : ";") + name;
    }
    // Every index definition of the dataset is dropped, not just the one made here, so other code
    // must not count on its own surviving a sort.
    while (!ds->indexDefs().empty())
        ds->deleteIndexDef(ds->indexDefs().front().name);
    // With no column marked both lists are empty, and the index is still defined and selected.
    ds->addIndexDef({.name = kSortIndexName, .fields = fields, .descFields = desc});
    ds->setIndexName(kSortIndexName);
}

void drawRecNCell(QPainter &painter, const QRect &rect, const widgets::DbGrid &grid, widgets::CellDraw &cell)
{
    if (cell.column.fieldName.compare(cliFaultek::RecN.text(), Qt::CaseInsensitive) != 0)
        return;
    cell.drawDefault = false;
    db::DataSet *ds = grid.dataSet();
    const bool empty = !ds || !ds->active() || ds->isEmpty();
    QString text = empty ? QStringLiteral("<пусто>") : QString();
    // A negative row has no number to add. In an empty dataset the placeholder comes before
    // whatever text the cell brought.
    if (cell.row >= 0)
        text += cell.text;
    cell.text = text;
    const QPalette &pal = grid.palette();
    // Saved and restored so that the pen set here does not carry over into cells painted later.
    painter.save();
    painter.fillRect(rect, cell.selected ? pal.highlight() : pal.base());
    painter.setPen(cell.selected ? pal.highlightedText().color() : pal.text().color());
    // drawn on every repaint of every row: its layout is kept
    painter.drawStaticText(rect.topLeft() + QPoint(2, 2), grid.textCache().line(text, painter.font()));
    painter.restore();
}

} // namespace failures
