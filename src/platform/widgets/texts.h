#pragma once

#include <QString>

namespace widgets {

// The texts the widgets show of their own: captions, hints, accessible names
// and the words of the preview and the page setup. The defaults are plain
// English; a program puts its own in with setTexts() once at the start, before
// the first widget is made and before any other thread runs, and never again:
// texts() is then read without a lock.

// The bound editors and the navigator.
struct EditorTexts {
    // the navigator's hints, one per button
    QString firstRow = QStringLiteral("First row");
    QString priorPage = QStringLiteral("Back 10 rows");
    QString priorRow = QStringLiteral("Previous row");
    QString nextRow = QStringLiteral("Next row");
    QString nextPage = QStringLiteral("Next 10 rows");
    QString lastRow = QStringLiteral("Last row");
    QString insertRow = QStringLiteral("Add row");
    QString deleteRow = QStringLiteral("Delete row");
    QString editRow = QStringLiteral("Edit row");
    QString postRow = QStringLiteral("Save row");
    QString cancelInput = QStringLiteral("Cancel input");
    QString refreshData = QStringLiteral("Refresh data");
    QString saveBookmark = QStringLiteral("Set bookmark");
    QString restoreBookmark = QStringLiteral("Go to bookmark");
    // the date editor's drop-down button, for a screen reader
    QString calendarButton = QStringLiteral("Calendar");
};

// The grids.
struct GridTexts {
    // the corner button that selects the whole grid, for a screen reader
    QString selectAll = QStringLiteral("Select all");
};

// The grouping grid: its header and footer menus, its filter lists, the
// column chooser and the names of the summaries on its group rows.
struct GroupingTexts {
    QString sortAscending = QStringLiteral("Sort ascending");
    QString sortDescending = QStringLiteral("Sort descending");
    QString groupByColumn = QStringLiteral("Group by this column");
    QString hideColumn = QStringLiteral("Hide column");
    QString columnChooser = QStringLiteral("Column chooser");
    QString alignment = QStringLiteral("Text alignment");
    QString alignLeft = QStringLiteral("Left");
    QString alignRight = QStringLiteral("Right");
    QString alignCenter = QStringLiteral("Centre");
    QString bestFit = QStringLiteral("Best fit");
    QString bestFitAll = QStringLiteral("Best fit (all columns)");
    // the footer menu of summaries
    QString sum = QStringLiteral("Sum");
    QString min = QStringLiteral("Minimum");
    QString max = QStringLiteral("Maximum");
    QString count = QStringLiteral("Count");
    QString average = QStringLiteral("Average");
    QString none = QStringLiteral("None");
    QString expandAll = QStringLiteral("Expand all");
    QString collapseAll = QStringLiteral("Collapse all");
    // the first entry of a column's filter list, and the entry for no value
    QString allValues = QStringLiteral("(all)");
    QString emptyValue = QStringLiteral("(empty)");
    QString chooserTitle = QStringLiteral("Hidden columns");
    // a summary's name on a group row ("Sum=22"); the count keeps its neutral
    // token, which the window that shows the grid renames as it likes
    QString sumToken = QStringLiteral("Sum");
    QString minToken = QStringLiteral("Min");
    QString maxToken = QStringLiteral("Max");
    QString averageToken = QStringLiteral("Average");
};

// The printed pages, the preview window and the page setup dialog.
struct PrintingTexts {
    // a page's name: on the printed page's foot, in the preview's status bar
    // and for a screen reader; the second while the pages are still counted
    QString pageOfPages = QStringLiteral("Page %1 of %2");
    QString pageAlone = QStringLiteral("Page %1");
    QString pageDescription = QStringLiteral("Print preview page");
    QString pagesName = QStringLiteral("Pages");

    // the preview window, its tool bar and status bar
    QString previewTitle = QStringLiteral("Print preview");
    QString print = QStringLiteral("Print...");
    QString printHint = QStringLiteral("Print or save to a PDF file");
    QString pageSetup = QStringLiteral("Page setup...");
    QString pageSetupHint = QStringLiteral("Change the page setup");
    QString firstPage = QStringLiteral("First page");
    QString priorPage = QStringLiteral("Previous page");
    QString nextPage = QStringLiteral("Next page");
    QString lastPage = QStringLiteral("Last page");
    QString pageNumber = QStringLiteral("Page number");
    QString pageCount = QStringLiteral("of %1");
    QString pageCountUnknown = QStringLiteral("of ...");
    QString pageCounting = QStringLiteral("Page %1. Counting pages: %2...");
    QString zoomOut = QStringLiteral("Zoom out");
    QString zoomIn = QStringLiteral("Zoom in");
    QString zoom = QStringLiteral("Zoom");
    QString zoomFitWidth = QStringLiteral("Page width");
    QString zoomWholePage = QStringLiteral("Whole page");
    QString onePage = QStringLiteral("One page");
    QString onePageHint = QStringLiteral("Show one page");
    QString twoPages = QStringLiteral("Two pages");
    QString twoPagesHint = QStringLiteral("Show two pages side by side");
    QString manyPages = QStringLiteral("Several pages");
    QString manyPagesHint = QStringLiteral("Show four pages in a row");
    QString close = QStringLiteral("Close");
    QString closeHint = QStringLiteral("Close the print preview");
    QString moreCommands = QStringLiteral("More commands");
    QString printDialogTitle = QStringLiteral("Print");

    // the page setup dialog
    QString pageSetupTitle = QStringLiteral("Page setup");
    QString paper = QStringLiteral("Paper");
    QString paperSize = QStringLiteral("Size:");
    QString orientation = QStringLiteral("Orientation:");
    QString portrait = QStringLiteral("Portrait");
    QString landscape = QStringLiteral("Landscape");
    QString marginsMm = QStringLiteral("Margins, mm");
    QString marginLeft = QStringLiteral("Left:");
    QString marginTop = QStringLiteral("Top:");
    QString marginRight = QStringLiteral("Right:");
    QString marginBottom = QStringLiteral("Bottom:");
    QString gridPrinting = QStringLiteral("Printing the table");
    QString fitToPageWidth = QStringLiteral("Fit to the page width");
    QString wrapLongLines = QStringLiteral("Wrap long lines");
    QString colourPrinting = QStringLiteral("Print in colour");
    QString optimalColumnWidths = QStringLiteral("Best column widths");
    QString pageNumbersBelow = QStringLiteral("Page numbers at the foot");
    // the group box of the font and the title of the font dialog
    QString printFont = QStringLiteral("Print font");
    QString chooseFont = QStringLiteral("Choose...");
    QString useGridFont = QStringLiteral("As in the table");
    QString gridFont = QStringLiteral("Table font");
    // a chosen font: its family and its size in points
    QString fontAndSize = QStringLiteral("%1, %2 pt");
    QString ok = QStringLiteral("OK");
    QString cancel = QStringLiteral("Cancel");
};

struct Texts {
    EditorTexts editors;
    GridTexts grids;
    GroupingTexts grouping;
    PrintingTexts printing;
};

const Texts &texts();
// Once, at the start (see above).
void setTexts(const Texts &texts);

} // namespace widgets
