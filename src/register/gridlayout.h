#pragma once

#include <QString>

class QPainter;
class QRect;
class QSettings;

namespace widgets {
class DbGrid;
struct CellDraw;
} // namespace widgets

namespace failures {

// A register grid's layout in a subkey of a store: per column one value
// "<grid>.<field>" = "position,width,marker,visible,sort position,drop-down
// rows,drop-down width", and the subkey's default value "row height,lines".
void saveGridLayout(QSettings &store, const QString &subkey, const widgets::DbGrid &grid);
// A missing value leaves its column alone; a part that is not a number
// leaves that setting as it is.
void restoreGridLayout(QSettings &store, const QString &subkey, widgets::DbGrid &grid);

// Orders the grid's dataset by the grid's marked columns, first marked first,
// through one index with the descending columns listed as such. Does nothing
// for a dataset that is a detail of a master link.
void sortDataSetByMarkers(widgets::DbGrid &grid);

// The record number column's cell: a left-aligned number, and "<пусто>" in
// a grid whose dataset holds no record. Other columns are left to the grid.
void drawRecNCell(QPainter &painter, const QRect &rect, const widgets::DbGrid &grid, widgets::CellDraw &cell);

} // namespace failures
