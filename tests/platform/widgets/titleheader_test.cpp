/*
 * Checks on live grids what title text a column shows when room is short. The first test narrows a
 * column in both grid types and asks the header for its text; the second asks the grid itself,
 * with and without a sort marker. Both judge a cut title by the same rule, so a title clipped
 * without an ellipsis fails in either.
 */
#include "people.h"

#include <platform/ui/dialogs.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/grids/fieldlistgrid.h>
#include <platform/widgets/grids/titleheader.h>

#include <QHeaderView>

#include <gtest/gtest.h>

namespace {

using namespace widgets;
using widgets_test::People;

const QChar ellipsis(0x2026);

// Whole, or a beginning of the title followed by "…".
bool wholeOrCutAtItsEnd(const QString &shown, const QString &title)
{
    // chopped(1) takes off the ellipsis, a single QChar, before comparing: "Наим…" passes for
    // "Наименование", while "Наим" without the mark fails.
    return shown == title || (shown.endsWith(ellipsis) && title.startsWith(shown.chopped(1)));
}

TEST(TitleHeader, TitlesTooLongForTheirColumnEndInAnEllipsis)
{
    People p;
    ui::ScriptedDialogs dialogs;
    for (bool registerGrid : {false, true}) {
        SCOPED_TRACE(registerGrid);
        std::unique_ptr<DbGridBase> grid;
        if (registerGrid)
            grid = std::make_unique<DbGrid>(dialogs);
        else
            grid = std::make_unique<FieldListGrid>(dialogs);
        grid->setDataSource(&p.source);
        const int c = grid->columnIndex(QStringLiteral("Name"));
        ASSERT_GE(c, 0);
        grid->setColumnTitle(c, QStringLiteral("Наименование документа"));
        grid->resize(400, 200);
        grid->show();
        auto *header = dynamic_cast<TitleHeader *>(grid->horizontalHeader());
        ASSERT_NE(header, nullptr) << "every grid's titles are ours";
        const QString title = QStringLiteral("Наименование документа");
        struct Case {
            int width;
            bool whole;
        };
        // Measured in the header's own font, so the wide case does not depend on the fonts of the
        // machine; the 60 pixels of the other case must be too few for the same text.
        const int full = header->fontMetrics().horizontalAdvance(title) + 30;
        for (const Case &w : {Case {full, true}, Case {60, false}}) {
            grid->setColumnWidthPixels(c, w.width);
            const QString shown = header->shownText(c, QRect(0, 0, header->sectionSize(c), header->height()));
            EXPECT_EQ(shown == title, w.whole) << shown.toStdString();
            EXPECT_TRUE(wholeOrCutAtItsEnd(shown, title)) << shown.toStdString();
        }
    }
}

TEST(TitleHeader, ASortMarkerTakesItsOwnPlaceBesideTheTitle)
{
    People p;
    ui::ScriptedDialogs dialogs;
    DbGrid grid {dialogs};
    grid.setDataSource(&p.source);
    grid.resize(400, 200);
    grid.show();
    const int c = grid.columnIndex(QStringLiteral("Name"));
    const QString title = grid.columnTitle(c);
    // just wide enough for the title alone
    grid.setColumnWidthPixels(c, grid.horizontalHeader()->fontMetrics().horizontalAdvance(title) + 14);
    // Without this check the inequality below could hold because the title never fitted, not
    // because the marker took room.
    ASSERT_EQ(grid.shownTitle(c), title);
    grid.setSortMarker(c, SortMarker::Ascending);
    const QString marked = grid.shownTitle(c);
    EXPECT_NE(marked, title) << "the marker is not drawn over the title";
    EXPECT_TRUE(wholeOrCutAtItsEnd(marked, title)) << marked.toStdString();
    grid.setSortMarker(c, SortMarker::None);
    // The column width has not changed since, so the title is whole again through the marker's
    // removal alone.
    EXPECT_EQ(grid.shownTitle(c), title);
}

} // namespace
