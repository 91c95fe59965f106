#pragma once

// What assistive technology sees of a GroupingGrid: the grid as a pane that
// holds its group panel (the prompt or the grouped columns as text), its rows
// as a table (column headers, group rows, data rows and group footers,
// each line a row of cells with its text and selection) and its summary
// footer. Installed once per process by the first grid.

namespace widgets {

void installGroupingAccessibility();

} // namespace widgets
