// With no program's texts put in, the widgets show the libraries' own plain
// English words: none of them is left empty or in another language.
#include <common/showntexts.h>

#include <gtest/gtest.h>

using testenv::expectShown;
using testenv::ShownTexts;

// Each key names a place where a text appears and each value gives the exact words expected there.
// The keys that start with "while counting:" cover the state before the number of pages is known:
// "of 1" then reads "of ...", and the page name is "Page 1" without a total.
TEST(WidgetDefaultTexts, Preview)
{
    // Several texts of one kind are joined with a bar, so "Page width|Whole page" means two items
    // in that order. The zoom buttons show just a sign, and their words are therefore checked in
    // the tip and the accessible name. The sign for zooming out is a true minus, not the hyphen of
    // the keyboard, and must be kept when this line is edited.
    expectShown(testenv::previewTexts(),
                {
                    {"window title", "Print preview"},
                    {"tool bar", "Print preview"},
                    {"PreviewPrint text", "Print..."},
                    {"PreviewPrint tip", "Print or save to a PDF file"},
                    {"PreviewPageSetup text", "Page setup..."},
                    {"PreviewPageSetup tip", "Change the page setup"},
                    {"PreviewFirst text", "First page"},
                    {"PreviewFirst tip", "First page"},
                    {"PreviewPrior text", "Previous page"},
                    {"PreviewPrior tip", "Previous page"},
                    {"PreviewNext text", "Next page"},
                    {"PreviewNext tip", "Next page"},
                    {"PreviewLast text", "Last page"},
                    {"PreviewLast tip", "Last page"},
                    {"PreviewZoomOut text", "−"},
                    {"PreviewZoomOut tip", "Zoom out"},
                    {"PreviewZoomOut accessible name", "Zoom out"},
                    {"PreviewZoomIn text", "+"},
                    {"PreviewZoomIn tip", "Zoom in"},
                    {"PreviewZoomIn accessible name", "Zoom in"},
                    {"PreviewOnePage text", "One page"},
                    {"PreviewOnePage tip", "Show one page"},
                    {"PreviewTwoPages text", "Two pages"},
                    {"PreviewTwoPages tip", "Show two pages side by side"},
                    {"PreviewManyPages text", "Several pages"},
                    {"PreviewManyPages tip", "Show four pages in a row"},
                    {"PreviewClose text", "Close"},
                    {"PreviewClose tip", "Close the print preview"},
                    {"PreviewPage tip", "Page number"},
                    {"PreviewPage accessible name", "Page number"},
                    {"PreviewZoom tip", "Zoom"},
                    {"PreviewZoom accessible name", "Zoom"},
                    {"PreviewZoom first items", "Page width|Whole page"},
                    {"PreviewPageCount", "of 1"},
                    {"PreviewPageStatus", "Page 1 of 1"},
                    {"more commands accessible name", "More commands"},
                    {"pages name", "Pages"},
                    {"pages value", "Page 1 of 1"},
                    {"page name", "Page 1 of 1"},
                    {"page description", "Print preview page"},
                    {"while counting: PreviewPageCount", "of ..."},
                    {"while counting: PreviewPageStatus", "Page 1. Counting pages: N..."},
                    {"while counting: page name", "Page 1"},
                });
}

// The print font is covered in both states: "Table font" while none is chosen, and the family with
// its size, such as "Sans, 10 pt", once one is.
TEST(WidgetDefaultTexts, PageSetup)
{
    // The joined values fix the order as well as the words: four group boxes, six labels and two
    // orientations, each listed in sequence.
    expectShown(testenv::pageSetupTexts(),
                {
                    {"window title", "Page setup"},
                    {"group boxes", "Paper|Margins, mm|Printing the table|Print font"},
                    {"labels", "Size:|Orientation:|Left:|Top:|Right:|Bottom:"},
                    {"orientations", "Portrait|Landscape"},
                    {"fit to page width", "Fit to the page width"},
                    {"wrap lines", "Wrap long lines"},
                    {"colour", "Print in colour"},
                    {"optimal widths", "Best column widths"},
                    {"page numbers", "Page numbers at the foot"},
                    {"font button", "Choose..."},
                    {"grid font button", "As in the table"},
                    {"font without one chosen", "Table font"},
                    {"font chosen", "Sans, 10 pt"},
                    {"ok button", "OK"},
                    {"cancel button", "Cancel"},
                    {"font dialog title", "Print font"},
                });
}

// A navigator button carries its hint in two places, the tip and the status tip, so the 14 hints
// below grow into 28 expected entries.
TEST(WidgetDefaultTexts, NavigatorGridsAndEditors)
{
    // Filled by the loop and not written as a literal, so that each hint is typed once and its two
    // entries cannot drift apart.
    ShownTexts expected;
    // The type of the list has to be spelled out, since nested braces alone give the loop nothing
    // to deduce it from. The hints of the two page buttons include the size of the step, 10 rows,
    // so a different step would need new words here.
    for (const auto &[button, hint] : std::initializer_list<std::pair<std::string, QString>> {
             {"first", "First row"},
             {"prior page", "Back 10 rows"},
             {"prior", "Previous row"},
             {"next", "Next row"},
             {"next page", "Next 10 rows"},
             {"last", "Last row"},
             {"insert", "Add row"},
             {"delete", "Delete row"},
             {"edit", "Edit row"},
             {"post", "Save row"},
             {"cancel", "Cancel input"},
             {"refresh", "Refresh data"},
             {"save bookmark", "Set bookmark"},
             {"restore bookmark", "Go to bookmark"},
         }) {
        // The button name becomes the start of the key: "first" yields "first tip" and "first
        // status tip", both with the value "First row".
        expected[button + " tip"] = hint;
        expected[button + " status tip"] = hint;
    }
    expectShown(testenv::navigatorTexts(), expected);
    // These two are checked by accessible name, the text a screen reader is given for the control.
    expectShown(testenv::gridAndEditorTexts(),
                {
                    {"grid corner accessible name", "Select all"},
                    {"date button accessible name", "Calendar"},
                });
}

// The figures in the group rows agree with a group A holding the values 1 and 2: the sum is 3, the
// minimum 1, the maximum 2 and the average 1.5. The average is expected with a decimal comma,
// "1,5", although the words around it are English.
TEST(WidgetDefaultTexts, GroupingGrid)
{
    // The column menu is one string of eight items written as two adjacent literals, which the
    // language joins without a separator. The bar at the end of the first literal is therefore
    // needed; without it "Column chooser" and "Text alignment" would run together into one item.
    expectShown(testenv::groupingGridTexts(),
                {
                    {"column menu",
                     "Sort ascending|Sort descending|Group by this column|Hide column|Column chooser|"
                     "Text alignment|Best fit|Best fit (all columns)"},
                    {"alignment menu", "Left|Right|Centre"},
                    {"summary menu", "Sum|Minimum|Maximum|Count|Average|None"},
                    {"group menu", "Expand all|Collapse all"},
                    {"filter menu first", "(all)"},
                    {"filter values", "(empty)|A|B"},
                    {"column chooser title", "Hidden columns"},
                    {"group row with sum", "Town : A (Sum=3)"},
                    {"group row with min", "Town : A (Min=1)"},
                    {"group row with max", "Town : A (Max=2)"},
                    {"group row with average", "Town : A (Average=1,5)"},
                });
}

// Covers the captions of standard message box buttons, which Qt would otherwise supply from its
// own texts or the platform's.
TEST(WidgetDefaultTexts, MessageBoxButtons)
{
    // Each entry is one pair of buttons, with the accepting button named first.
    expectShown(testenv::messageBoxTexts(), {{"yes and no", "Yes|No"}, {"ok and cancel", "OK|Cancel"}});
}
