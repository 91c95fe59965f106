// The print preview, its page setup and the real print path to a PDF file,
// read back with pdftotext.
#include "outputfixture.h"

#include <app/mainform.h>
#include <data/dm.h>
#include <output/outputcommands.h>
#include <platform/db/dataset.h>
#include <platform/db/field.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/printing/gridprinter.h>
#include <platform/widgets/printing/pagesetupdialog.h>
#include <platform/widgets/printing/printpreview.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

// PDF lengths are in points, 72 to the inch of 25.4 mm: a margin of 2 mm is about 5.67 points.
constexpr double pointsPerMm = 72 / 25.4;

// One printed word and its box in points. y grows down the page, so a smaller yMin means higher
// up.
struct Word {
    QString text;
    double xMin, yMin, xMax, yMax;
};
// The words of all pages stand in one list without a page number, so comparing the y of two words
// makes sense only when they are on the same page.
struct PdfText {
    double width = 0;
    QList<Word> words;
    bool has(const QString &word) const
    {
        return std::any_of(words.begin(), words.end(), [&](const Word &w) { return w.text == word; });
    }
    // Gives the first match in file order, or null. The pointer leads into words and is good only
    // while this object lives unchanged.
    const Word *find(const QString &word) const
    {
        for (const Word &w : words)
            if (w.text == word)
                return &w;
        return nullptr;
    }
};

// The words of a PDF file with their boxes, as pdftotext sees them.
std::optional<PdfText> readPdf(const QString &pdf, const QString &scratch)
{
    // With -bbox pdftotext writes an HTML file to the scratch path; the words are read from there
    // and not from its standard output.
    const ReaderResult r = runReader(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, scratch});
    // Only a missing pdftotext gives an empty optional, which callers turn into a skip. A run that
    // fails is reported as a test failure instead.
    if (!r.found)
        return std::nullopt;
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    const QString html = readFile(scratch);
    PdfText out;
    static const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\""));
    // Takes the width of the first page. With no match the captured text is empty and the width
    // becomes 0, which the check for more than 500 points then catches.
    out.width = page.match(html).captured(1).toDouble();
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    // Group 5, the text, comes first because Word starts with it. HTML entities are left
    // undecoded, so a word with an ampersand would not compare equal to its plain form.
    for (const QRegularExpressionMatch &m : word.globalMatch(html))
        out.words.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                          m.captured(4).toDouble()});
    return out;
}

// Adds shortcuts for the grid printer, the preview window, field edits and the modal page setup to
// the started program.
class PreviewTest : public OutputTest {
protected:
    widgets::GridPrinter &printer() { return program->commands().gridPrinter(); }
    // Returns null after a recorded failure when no window opened, so callers assert on the result
    // before using it.
    widgets::PrintPreviewWindow *preview()
    {
        program->trigger("PreviewAction");
        widgets::PrintPreviewWindow *w = printer().previewWindow();
        EXPECT_TRUE(w);
        return w;
    }
    // recNo counts from 1. The edit goes through the data set the grid shows, and the cursor stays
    // on the changed record.
    void setText(int recNo, const char *field, const QString &text)
    {
        db::DataSet &ds = program->dm().cliFaultek;
        ds.setRecNo(recNo);
        ds.edit();
        ds.fieldByName(field).setAsString(text.toStdString());
        ds.post();
        processEvents();
    }
    // Answers the page setup dialog that the next command opens.
    void answerPageSetup(std::function<void(widgets::PageSetupDialog &)> fill, bool ok)
    {
        // Call this before the command: the command blocks in the dialog's own event loop, and the
        // timer fires inside that loop. fill is captured by value because the parameter is gone by
        // then.
        QTimer::singleShot(0, [fill, ok] {
            auto *dialog = qobject_cast<widgets::PageSetupDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            fill(*dialog);
            ok ? dialog->accept() : dialog->reject();
        });
    }
};

// The preview and the printout show the grid, not its selection: every row
// in the grid's order and every visible column, whatever is selected (the
// current cell always counts as selected, so a plain preview would be one cell).
TEST_F(PreviewTest, PrintedPdfHoldsTheWholeGridWrappedAndFittedToThePageWidth)
{
    widgets::DbGrid &grid = program->failureGrid();
    // Eleven words, too long for one line of the column, so the printout has to wrap it. The texts
    // of records 2 to 5 have no spaces, so pdftotext reports each as a single word.
    const QString longText = QStringLiteral("альфа бета гамма дельта эпсилон дзета эта тета йота каппа лямбда");
    setText(1, "ExectNaimen", longText);
    setText(2, "ExectNaimen", QStringLiteral("СтрокаВторая"));
    setText(3, "ExectNaimen", QStringLiteral("СтрокаТретья"));
    setText(4, "ExectNaimen", QStringLiteral("СтрокаЧетвертая"));
    setText(5, "ExectNaimen", QStringLiteral("СтрокаПятая"));
    program->focus(&grid);
    // two rows selected, and then only the current cell
    for (bool rows : {true, false}) {
        SCOPED_TRACE(rows ? "two rows selected" : "the current cell selected");
        if (rows)
            grid.selectRows(0, 1);
        else
            grid.selectionModel()->select(grid.currentIndex(), QItemSelectionModel::ClearAndSelect);

        const QString pdf = program->path(QStringLiteral("preview.pdf"));
        // Both passes print to the same path; without this the second could read the file left by
        // the first.
        QFile::remove(pdf);
        // Stands in for the system print dialog: it directs the printer to a PDF file and returns
        // true, as if the user had accepted.
        printer().setPrintDialogRunner([pdf](QPrinter &p, QWidget *, int) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            return true;
        });
        widgets::PrintPreviewWindow *window = preview();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Предварительный просмотр"));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(testDialogs().texts().isEmpty());
        EXPECT_EQ(window->job().settings().marginsMm, QMarginsF(2, 2, 2, 2));
        // The job must hold as many records as the grid has rows, though only two rows or one cell
        // are selected.
        EXPECT_EQ(window->job().selection().recordCount(), std::size_t(grid.dataModel()->rowCount()));
        // A column counts when it is neither hidden in the view nor marked invisible in its own
        // settings.
        int shown = 0;
        for (int c = 0; c < grid.columnCount(); ++c)
            shown += grid.isColumnHidden(c) || !grid.column(c).visible ? 0 : 1;
        EXPECT_EQ(int(window->job().selection().columns().size()), shown);
        window->printAction()->trigger();
        // Setting the variable to a file path keeps a copy for viewing. QFile::copy does not
        // overwrite, so the second pass leaves the first pass's copy in place.
        if (qEnvironmentVariableIsSet("FAULTEK_KEEP_PDF"))
            QFile::copy(pdf, qEnvironmentVariable("FAULTEK_KEEP_PDF"));

        const std::optional<PdfText> text = readPdf(pdf, program->path(QStringLiteral("preview.html")));
        // Closed before the skip below, so the window does not stay open whichever way the test
        // goes on.
        window->close();
        processEvents();
        // The skip leaves the test at once, so without pdftotext only the first pass runs, and
        // only up to printing.
        if (!text)
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the printed file is not read back";
        ASSERT_GT(text->width, 500);
        for (const char *row : {"СтрокаВторая", "СтрокаТретья", "СтрокаЧетвертая", "СтрокаПятая"})
            EXPECT_TRUE(text->has(QString::fromUtf8(row))) << row;
        // in the grid's order
        const Word *second = text->find(QStringLiteral("СтрокаВторая"));
        const Word *fifth = text->find(QStringLiteral("СтрокаПятая"));
        ASSERT_TRUE(second && fifth);
        EXPECT_LT(second->yMin, fifth->yMin);
        // the long text wraps inside its column: every word is there, on several lines
        for (const QString &w : longText.split(u' '))
            EXPECT_TRUE(text->has(w)) << w.toStdString();
        const Word *first = text->find(QStringLiteral("альфа"));
        const Word *last = text->find(QStringLiteral("лямбда"));
        ASSERT_TRUE(first && last);
        // The last word starts below the bottom of the first one, with half a point of tolerance,
        // so the two stand on different lines.
        EXPECT_GT(last->yMin, first->yMax - 0.5);
        // every title is printed, and nothing passes the right margin
        for (const char *title : {"№", "Дата", "Подпись", "Количество"})
            EXPECT_TRUE(text->has(QString::fromUtf8(title))) << title;
        // On a page 595 points wide the limit is 595 - 5.67 + 0.5, about 589.8 points; the half
        // point allows for rounding.
        const double right = text->width - 2 * pointsPerMm + 0.5;
        for (const Word &w : text->words)
            EXPECT_LE(w.xMax, right) << w.text.toStdString();
        // the settings have no page footer: no page numbers either
        EXPECT_FALSE(text->has(QStringLiteral("Страница")));
    }
}

// Page numbers are an option of the page setup, off by default; on, every
// printed page carries "Страница N из M".
TEST_F(PreviewTest, PageNumbersAreAPageSetupOptionOffByDefault)
{
    EXPECT_FALSE(printer().settings().pageNumbers);
    answerPageSetup(
        [](widgets::PageSetupDialog &d) {
            ASSERT_TRUE(d.pageNumbers());
            EXPECT_FALSE(d.pageNumbers()->isChecked());
            d.pageNumbers()->setChecked(true);
        },
        true);
    // The answer was queued above; the command returns once the dialog has been accepted, so the
    // settings can be read on the next line.
    program->trigger("PrinterSetupAction");
    EXPECT_TRUE(printer().settings().pageNumbers);

    widgets::DbGrid &grid = program->failureGrid();
    program->focus(&grid);
    const QString pdf = program->path(QStringLiteral("numbers.pdf"));
    printer().setPrintDialogRunner([pdf](QPrinter &p, QWidget *, int) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    });
    widgets::PrintPreviewWindow *window = preview();
    ASSERT_TRUE(window);
    window->printAction()->trigger();
    // The count comes from the job that was printed, so the total searched for in the PDF follows
    // the data and is not fixed here.
    const int pages = window->job().pageCount();
    const std::optional<PdfText> text = readPdf(pdf, program->path(QStringLiteral("numbers.html")));
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the printed file is not read back";
    EXPECT_TRUE(text->has(QStringLiteral("Страница")));
    EXPECT_TRUE(text->has(QString::number(pages)));
}

TEST_F(PreviewTest, PageSetupAppliesToTheNextPreviewCancelLeavesItAndARestartForgetsIt)
{
    // A copy, kept to compare with after the cancelled dialog and again after the restart.
    const widgets::PrintSettings defaults = printer().settings();
    EXPECT_TRUE(defaults.fitToPageWidth && defaults.wrapLines && defaults.optimalColumnWidths && !defaults.colour);
    EXPECT_EQ(defaults.headerFooterFont.pointSizeF(), 8);

    answerPageSetup(
        [](widgets::PageSetupDialog &d) {
            d.wrapLines()->setChecked(false);
            d.marginTop()->setValue(15);
        },
        false);
    // The dialog is rejected with two controls changed; neither change may reach the printer's
    // settings.
    program->trigger("PrinterSetupAction");
    EXPECT_TRUE(printer().settings() == defaults);

    answerPageSetup(
        [](widgets::PageSetupDialog &d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Параметры страницы"));
            // The box is checked again, so the cancelled change did not linger in the dialog
            // either.
            EXPECT_TRUE(d.wrapLines()->isChecked());
            d.wrapLines()->setChecked(false);
            d.colour()->setChecked(true);
            d.marginTop()->setValue(15);
        },
        true);
    program->trigger("PrinterSetupAction");
    EXPECT_FALSE(printer().settings().wrapLines);

    widgets::DbGrid &grid = program->failureGrid();
    grid.selectAll();
    widgets::PrintPreviewWindow *window = preview();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->job().settings().wrapLines);
    EXPECT_TRUE(window->job().settings().colour);
    // The printable area starts 15 mm down in the job's own units; one unit of difference is
    // allowed for rounding.
    EXPECT_NEAR(window->job().printableRect().top(), 15 * widgets::PrintJob::UnitsPerMm, 1);
    window->close();
    processEvents();

    // The new program is built before the assignment destroys the old one, so the old one is
    // stopped explicitly first.
    program->stop();
    program = std::make_unique<OutputProgram>();
    ASSERT_TRUE(program->start());
    EXPECT_TRUE(printer().settings() == defaults);
    EXPECT_TRUE(printer().settings().wrapLines);
}

TEST_F(PreviewTest, TodayIsSubstitutedInTheTextsAroundTheGrid)
{
    widgets::PrintSettings s = printer().settings();
    s.beforeGrid = QStringLiteral("Отчет на %[Today]");
    printer().setSettings(s);
    // Called for its effect: the preview needs an open window with a focused grid.
    program->failureGrid();
    widgets::PrintPreviewWindow *window = preview();
    ASSERT_TRUE(window);
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    // The job holds the text with the date already filled in, written with a two-digit day and
    // month and a four-digit year.
    EXPECT_EQ(window->job().settings().beforeGrid, QStringLiteral("Отчет на ") + today);
}

// The preview of a larger register: the first page at once, the rest laid
// out while idle, the page count once known, navigation and several pages.
TEST(PreviewOfManyRows, OpensOnItsFirstPageAndCountsThePagesWhileIdle)
{
    // With 3000 rows the layout cannot finish in its first step, which the checks for an
    // incomplete job below depend on.
    auto program = std::make_unique<OutputProgram>(3000);
    ASSERT_TRUE(program->start());
    widgets::DbGrid &grid = program->failureGrid();
    grid.selectAll();
    // Called directly because trigger() runs the event loop afterwards, which would let the idle
    // layout move on before the first checks.
    program->commands().PreviewActionExecute(); // and nothing idle yet
    widgets::PrintPreviewWindow *window = program->commands().gridPrinter().previewWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->job().isComplete());
    EXPECT_GE(window->job().knownPages(), 1);
    EXPECT_EQ(window->pageCountLabel()->text(), QStringLiteral("из ..."));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // repaint() draws at once instead of queueing, so the list of painted pages is up to date on
    // the next line.
    window->view()->viewport()->repaint();
    EXPECT_TRUE(window->view()->paintedPages().contains(0));

    // Waiting here runs the event loop, which gives the idle layout its time; it has up to 30
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(window->job().isComplete(), 30000);
    const int pages = window->job().pageCount();
    EXPECT_GT(pages, 20);
    EXPECT_EQ(window->pageCountLabel()->text(), QStringLiteral("из %1").arg(pages));
    // the rows of the pages follow each other without gaps
    std::size_t next = 0;
    for (int p = 0; p < pages; ++p) {
        // A page covers the rows from first up to but not including last, so each page starts at
        // the last of the one before, and the final last equals the 3000 rows.
        const auto [first, last] = window->job().pageRows(p);
        EXPECT_EQ(first, next);
        EXPECT_GT(last, first);
        next = last;
    }
    EXPECT_EQ(next, 3000u);

    window->action(QStringLiteral("PreviewNext"))->trigger();
    // Pages are counted from 0, so one step on from the first page gives 1.
    EXPECT_EQ(window->view()->currentPage(), 1);
    window->action(QStringLiteral("PreviewLast"))->trigger();
    EXPECT_EQ(window->view()->currentPage(), pages - 1);
    window->action(QStringLiteral("PreviewFirst"))->trigger();
    EXPECT_EQ(window->view()->currentPage(), 0);
    window->action(QStringLiteral("PreviewManyPages"))->trigger();
    EXPECT_EQ(window->view()->pagesPerRow(), 4);
    window->view()->viewport()->repaint();
    // At least one row of four pages is drawn, but fewer than 40: the view paints the pages in
    // sight and not the whole document.
    EXPECT_GE(window->view()->paintedPages().size(), 4);
    EXPECT_LT(window->view()->paintedPages().size(), 40);
    window->action(QStringLiteral("PreviewOnePage"))->trigger();
    window->action(QStringLiteral("PreviewZoomIn"))->trigger();
    // Zooming in leaves the whole-page fit for a fixed percentage.
    EXPECT_EQ(window->view()->zoomMode(), widgets::PageView::Zoom::Percent);
    program->stop();
}

} // namespace

namespace {

TEST_F(PreviewTest, PreviewGoesWithItsGrid)
{
    widgets::DbGrid &grid = program->failureGrid();
    grid.selectAll();
    // The pointer turns null if closing the grid's window deletes the preview, so the check below
    // can accept a deleted window as well as a hidden one.
    QPointer<widgets::PrintPreviewWindow> window = preview();
    ASSERT_TRUE(window);
    program->main().activeChild()->close();
    processEvents();
    QTRY_VERIFY(window.isNull() || !window->isVisible());
}

} // namespace
