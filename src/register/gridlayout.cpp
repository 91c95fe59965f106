#include "gridlayout.h"

#include "platform/db/dataset.h"
#include "platform/widgets/dbgrid.h"

#include <QPainter>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace failures {

namespace {

// The registry's unnamed value of a key.
const QString kDefaultValue = QStringLiteral("Default");
const char kSortIndexName[] = "SortMarkers";

QString valueName(const widgets::DbGrid &grid, const QString &fieldName)
{
    return grid.objectName() + QLatin1Char('.') + fieldName;
}

struct StoredColumn {
    QString fieldName;
    std::optional<int> parts[7];
};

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
    store.remove(subkey);
    store.beginGroup(subkey);
    for (int i = 0; i < grid.columnCount(); ++i) {
        const widgets::GridColumn &c = grid.column(i);
        const QString text = QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
                                 .arg(i)
                                 .arg(c.width)
                                 .arg(int(c.marker))
                                 .arg(c.visible ? 1 : 0)
                                 .arg(grid.sortPosition(i))
                                 .arg(c.dropDownRows)
                                 .arg(c.dropDownWidth);
        store.setValue(valueName(grid, c.fieldName), text);
    }
    store.setValue(kDefaultValue, QStringLiteral("%1,%2").arg(grid.rowHeight()).arg(grid.rowLines()));
    store.endGroup();
}

void restoreGridLayout(QSettings &store, const QString &subkey, widgets::DbGrid &grid)
{
    store.beginGroup(subkey);
    std::vector<StoredColumn> stored;
    for (int i = 0; i < grid.columnCount(); ++i) {
        const QString field = grid.column(i).fieldName;
        const QVariant value = store.value(valueName(grid, field));
        if (!value.isValid())
            continue;
        StoredColumn s{field, {}};
        const QStringList parts = value.toString().split(QLatin1Char(','));
        for (int p = 0; p < 7; ++p)
            s.parts[p] = part(parts, p);
        stored.push_back(s);
    }
    const QVariant rows = store.value(kDefaultValue);
    store.endGroup();

    // positions: place the stored columns in ascending stored position
    std::vector<const StoredColumn *> byPosition;
    for (const StoredColumn &s : stored)
        if (s.parts[0])
            byPosition.push_back(&s);
    std::stable_sort(byPosition.begin(), byPosition.end(),
                     [](const StoredColumn *a, const StoredColumn *b) { return *a->parts[0] < *b->parts[0]; });
    for (const StoredColumn *s : byPosition) {
        const int from = grid.columnIndex(s->fieldName);
        const int to = std::clamp(*s->parts[0], 0, grid.columnCount() - 1);
        if (from >= 0 && from != to)
            grid.moveColumn(from, to);
    }

    // the markers as they will be, then set again in sort position order so
    // the grid's marking order is the stored one
    struct Mark {
        QString fieldName;
        widgets::SortMarker marker;
        int position;
    };
    std::vector<Mark> marks;
    for (int i = 0; i < grid.columnCount(); ++i)
        marks.push_back({grid.column(i).fieldName, grid.column(i).marker, grid.sortPosition(i)});
    for (const StoredColumn &s : stored) {
        const int i = grid.columnIndex(s.fieldName);
        if (i < 0)
            continue;
        if (s.parts[1] && *s.parts[1] > 0)
            grid.setColumnWidthPixels(i, *s.parts[1]);
        if (s.parts[3])
            grid.setColumnVisible(i, *s.parts[3] != 0);
        if (s.parts[5] || s.parts[6])
            grid.setColumnDropDown(i, s.parts[5].value_or(grid.column(i).dropDownRows),
                                   s.parts[6].value_or(grid.column(i).dropDownWidth));
        auto m = std::find_if(marks.begin(), marks.end(), [&](const Mark &k) { return k.fieldName == s.fieldName; });
        if (s.parts[2] && *s.parts[2] >= 0 && *s.parts[2] <= 2)
            m->marker = widgets::SortMarker(*s.parts[2]);
        if (s.parts[4])
            m->position = *s.parts[4];
    }
    std::vector<Mark> marked;
    for (const Mark &m : marks)
        if (m.marker != widgets::SortMarker::None)
            marked.push_back(m);
    // unpositioned marks keep their place after the positioned ones
    std::stable_sort(marked.begin(), marked.end(), [](const Mark &a, const Mark &b) {
        const int pa = a.position > 0 ? a.position : INT_MAX;
        const int pb = b.position > 0 ? b.position : INT_MAX;
        return pa < pb;
    });
    grid.clearSortMarkers();
    for (const Mark &m : marked)
        grid.setSortMarker(grid.columnIndex(m.fieldName), m.marker);

    if (rows.isValid()) {
        const QStringList parts = rows.toString().split(QLatin1Char(','));
        if (std::optional<int> lines = part(parts, 1); lines && *lines > 0)
            grid.setRowLines(*lines);
        if (std::optional<int> height = part(parts, 0); height && *height > 0)
            grid.setRowHeight(*height);
    }
}

void sortDataSetByMarkers(widgets::DbGrid &grid)
{
    db::DataSet *ds = grid.dataSet();
    if (!ds || ds->masterSource())
        return;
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
    while (!ds->indexDefs().empty())
        ds->deleteIndexDef(ds->indexDefs().front().name);
    ds->addIndexDef({.name = kSortIndexName, .fields = fields, .descFields = desc});
    ds->setIndexName(kSortIndexName);
}

void drawRecNCell(QPainter &painter, const QRect &rect, const widgets::DbGrid &grid, widgets::CellDraw &cell)
{
    if (cell.column.fieldName.compare(QLatin1String("RecN"), Qt::CaseInsensitive) != 0)
        return;
    cell.drawDefault = false;
    db::DataSet *ds = grid.dataSet();
    const bool empty = !ds || !ds->active() || ds->isEmpty();
    QString text = empty ? QStringLiteral("<пусто>") : QString();
    if (cell.row >= 0)
        text += cell.text;
    cell.text = text;
    const QPalette &pal = grid.palette();
    painter.save();
    painter.fillRect(rect, cell.selected ? pal.highlight() : pal.base());
    painter.setPen(cell.selected ? pal.highlightedText().color() : pal.text().color());
    painter.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
}

} // namespace failures
