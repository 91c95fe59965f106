// The analysis window in the whole program: it follows the filter the filter
// window sets on the failures.
#include "program.h"

#include <app/mainform.h>
#include <platform/db/dataset.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/grouping/groupinggrid.h>
#include <analysis/analyzeform.h>
#include <selection/filterform.h>

#include <QPushButton>

#include <gtest/gtest.h>

// The analysis grid is opened and grouped first, and the filter is applied afterwards from another
// window, so the test passes only if the change travels through the shared failure dataset to a
// grid that is already showing it.
TEST(AnalysisInTheProgram, TheFilterWindowNarrowsTheAnalysisGrid)
{
    WholeProgram program(300);
    ASSERT_TRUE(program.start());
    auto *analyze = qobject_cast<TAnalyzeForm *>(program.open("OpenAnalyze"));
    ASSERT_TRUE(analyze);
    widgets::GroupingGrid *grid = analyze->groupingGrid();
    const size_t all = grid->lineCount();
    // Ungrouped, each of the 300 failures takes one line, which makes this count the total that
    // the filtered group is compared with below.
    ASSERT_EQ(all, 300u);
    const int reactor = grid->columnOf(QStringLiteral("Reactor"));
    grid->groupBy(reactor);

    ASSERT_TRUE(program.open("OpenFaultek")) << "the filter works over the failure list";
    auto *filter = qobject_cast<TFilterForm *>(program.open("FilterApply"));
    ASSERT_TRUE(filter);
    widgets::DbLookupCombo *combo = filter->ComboReactor();
    db::DataSet *places = combo->lookupDataSet();
    // More than two records means the null record and at least two real locations, so choosing one
    // can leave failures out.
    ASSERT_TRUE(places && places->recordCount() > 2);
    // the first real location, after the null record "<нет>"
    const db::Field &name = places->fieldByName(combo->columns().first().fieldName.toStdString());
    int pos = 0;
    while (pos < places->recordCount() && places->valueAt(pos, name).toText() == "<нет>")
        ++pos;
    combo->pickRow(pos);
    const QString place = QString::fromStdString(places->valueAt(pos, name).toText());
    filter->ApplyButton()->click();
    processEvents();

    // The group's rows are not lines of their own here: the single line is the group's heading,
    // and its rows are counted through the model.
    ASSERT_EQ(grid->lineCount(), 1u) << "one location left: one group";
    EXPECT_TRUE(grid->lineText(0, -1).startsWith(QStringLiteral("Расположения : ") + place))
        << grid->lineText(0, -1).toStdString();
    const size_t shown = grid->model().groupRowCount(grid->lineAt(0).group);
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, all);
    EXPECT_EQ(shown, size_t(grid->dataSet()->recordCount())) << "the rows the failure dataset holds under its filter";
}
