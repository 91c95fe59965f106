// The preview command over the analysis window: it switches the row preview
// of the window's grouping grid, its caption and hint saying which way.
#include "outputfixture.h"

#include <app/mainform.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/grouping/groupinggrid.h>
#include <analysis/analyzeform.h>

#include <QAction>
#include <QMdiSubWindow>

namespace {

class AnalysisPreview : public OutputTest { };

TEST_F(AnalysisPreview, TogglesTheRowPreviewWithAlternatingCaptions)
{
    auto *form = qobject_cast<TAnalyzeForm *>(program->open("OpenAnalyze"));
    ASSERT_TRUE(form);
    widgets::GroupingGrid *grid = form->groupingGrid();
    program->focus(grid->body());
    QAction *preview = program->main().action(frame::cmd::PreviewAction);
    EXPECT_TRUE(program->enabled("PreviewAction"));
    EXPECT_FALSE(program->enabled("PrintAction")) << "the analysis grid is not printed";
    EXPECT_EQ(preview->text(), QStringLiteral("Предварительный просмотр"));
    for (int i = 0; i < 3; ++i) {
        program->trigger("PreviewAction");
        program->main().updateActions();
        const bool on = i % 2 == 0;
        EXPECT_EQ(grid->isRowPreviewShown(), on);
        EXPECT_EQ(preview->text(),
                  on ? QStringLiteral("Закрыть предварительный просмотр") : QStringLiteral("Предварительный просмотр"));
        EXPECT_EQ(preview->statusTip(), on ? QStringLiteral("Закрыть отчет") : QStringLiteral("Просмотреть отчет"));
    }
    EXPECT_EQ(grid->previewField(), TAnalyzeForm::kPreviewField);

    // the window's other parts count as its grid too; closing it frees the switch
    program->focus(grid->header());
    EXPECT_TRUE(program->enabled("PreviewAction"));
    qobject_cast<QMdiSubWindow *>(form->parentWidget())->close();
    processEvents();
    EXPECT_FALSE(program->enabled("PreviewAction"));
    EXPECT_TRUE(testDialogs().texts().isEmpty());
}

} // namespace
