// The output commands on the real main window: enabling, captions, the
// "Не выбрана таблица" cases, the save dialog and what an export contains,
// each file read back by an independent reader.
#include "outputfixture.h"

#include <app/mainform.h>
#include <reference/referencewindows.h>
#include <data/dm.h>
#include <output/outputcommands.h>
#include <platform/db/dataset.h>
#include <platform/db/field.h>
#include <platform/export/writers.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/grids/fieldlistgrid.h>
#include <register/faultekviewform.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using Cells = QList<QStringList>;

// What the grid shows: the titles, then the rows, of the given columns.
Cells gridCells(const widgets::DbGrid &grid, const QList<int> &rows, const QList<int> &columns)
{
    // The line of titles comes first even when no rows are given. Rows {3, 4} with three columns
    // make three lines of three cells. The same column number serves for the title and for the
    // cell, so callers pass grid column indexes, hidden columns left out by themselves.
    Cells out;
    QStringList titles;
    for (int c : columns)
        titles << grid.columnTitle(c);
    out << titles;
    for (int r : rows) {
        QStringList line;
        for (int c : columns)
            line << grid.dataModel()->text(r, c);
        out << line;
    }
    return out;
}

// Both ends are included: range(0, 3) gives 0, 1, 2, 3. A last below first gives an empty list, as
// for a table with no records and range(0, -1).
QList<int> range(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out << i;
    return out;
}

// Takes an array of rows, each an array of strings, as the Python readers below print it. Text
// that isn't valid JSON gives no rows, and a cell that isn't a string gives an empty one, so a
// reader has to turn numbers into text itself.
Cells fromJson(const QString &json)
{
    Cells out;
    for (const QJsonValue &row : QJsonDocument::fromJson(json.toUtf8()).array()) {
        QStringList line;
        for (const QJsonValue &cell : row.toArray())
            line << cell.toString();
        out << line;
    }
    return out;
}

// The text of an HTML page, with its character references decoded.
QString plainText(const QString &html)
{
    QString text = html;
    // Tags go before the references are decoded. The other way round, "&lt;b&gt;" would first
    // become "<b>" and then be removed as a tag, though it is text of the page.
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    QString out;
    // Covers decimal references and four named ones. Others, such as hexadecimal references, don't
    // match and stay in the text as they are.
    static const QRegularExpression reference(QStringLiteral("&(#(\\d+)|quot|amp|lt|gt);"));
    qsizetype at = 0;
    for (const QRegularExpressionMatch &m : reference.globalMatch(text)) {
        // Copies the text between the previous reference and this one; `at` is where the previous
        // one ended. In "A&#1044;B" this adds "A", the branch below adds "Д", `at` becomes 8, and
        // the "B" is added by the return.
        out += text.mid(at, m.capturedStart() - at);
        const QString name = m.captured(1);
        // The second group holds digits only for a numeric reference. A QChar is one UTF-16 unit,
        // which is enough for the Cyrillic letters here. In the named branch the last alternative
        // needs no test, since the pattern leaves only "gt".
        if (!m.captured(2).isEmpty())
            out += QChar(m.captured(2).toInt());
        else
            out += name == u"quot" ? u'"' : name == u"amp" ? u'&' : name == u"lt" ? u'<' : u'>';
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

// Removes one leading byte order mark, so that the first title compares equal; text without a
// mark, or empty text, comes back unchanged.
QString withoutBom(QString text)
{
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}

// Splitting keeps empty parts: a line break at the end of the file would give one more line with a
// single empty cell. Comparing the result with gridCells() therefore also checks that the last row
// has no line break after it.
Cells textCells(const QString &path)
{
    Cells out;
    for (const QString &line : withoutBom(readFile(path)).split(QStringLiteral("\r\n")))
        out << line.split(QLatin1Char('\t'));
    return out;
}

// The encoding utf-8-sig drops a byte order mark if there is one, and newline='' leaves line
// breaks to the csv module, as it requires. json.dumps escapes letters outside ASCII, so the
// output doesn't depend on the console's encoding.
const char *const csvReader = R"(
import csv, json, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    print(json.dumps([row for row in csv.reader(f, delimiter=';')]))
)";

// The parser may deliver a cell's text in several pieces, so they are added up until the closing
// tag. `self.cell` is None outside a cell, which drops the text between cells. Each cell is
// trimmed, and rows without cells are left out at the end.
const char *const htmlReader = R"(
import html.parser, json, sys
class Table(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.cell = [], None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        if tag in ('td', 'th'): self.cell = ''
    def handle_endtag(self, tag):
        if tag in ('td', 'th') and self.cell is not None:
            self.rows[-1].append(self.cell.strip()); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
t = Table()
with open(sys.argv[1], encoding='utf-8') as f:
    t.feed(f.read())
print(json.dumps([r for r in t.rows if r]))
)";

// Reads the first sheet only. A workbook stores numbers as floating point, so '%g' turns 3.0 into
// "3", the way a grid shows a count. Cells of other types, dates included, go through str(), which
// for a date gives its serial number and not the date as text.
const char *const xlsReader = R"(
import json, sys
import xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
rows = []
for r in range(sheet.nrows):
    rows.append([('%g' % c.value) if c.ctype == xlrd.XL_CELL_NUMBER else str(c.value) for c in sheet.row(r)])
print(json.dumps(rows))
)";

class CommandsTest : public OutputTest {
protected:
    // Saves through FileSaveAs1 with the user's answer to the save dialog.
    void save(const QString &name, int filter)
    {
        // The answer has to be queued before the command runs, because the dialog asks for it
        // during the trigger. `filter` is the position in the dialog's list: 0 text, 1 CSV, 2
        // HTML, 3 RTF, 4 Excel workbook.
        testDialogs().enqueueSaveFile(program->path(name), filter);
        program->trigger("FileSaveAs1");
    }
    // A failure whose texts carry quotes, a semicolon and Cyrillic letters.
    void quoteFirstFailure()
    {
        db::DataSet &ds = program->dm().cliFaultek;
        ds.first();
        ds.edit();
        // The quotes have to be doubled in CSV and the semicolon is the separator there, so this
        // one value shows both whether cells are quoted and whether they are split correctly.
        ds.fieldByName("ExectNaimen").setAsString("Клапан \"Ду-50\"; течь");
        ds.post();
        processEvents();
    }
};

TEST_F(CommandsTest, CaptionIsSpelledRightFromTheStartAndTheCommandsFollowTheActiveGrid)
{
    TMainForm &main = program->main();
    QAction *preview = main.action(frame::cmd::PreviewAction);
    EXPECT_EQ(preview->text(), QStringLiteral("Предварительный просмотр"));
    EXPECT_EQ(preview->statusTip(), QStringLiteral("Просмотреть отчет"));
    // with no child window: disabled, except the page setup and the export
    EXPECT_FALSE(program->enabled("PreviewAction"));
    EXPECT_FALSE(program->enabled("PrintAction"));
    EXPECT_TRUE(program->enabled("PrinterSetupAction"));
    EXPECT_TRUE(program->enabled("FileSaveAs1"));
    program->trigger("FileSaveAs1");
    // The export stays enabled without a table and answers with a message. That no save question
    // was asked shows that the table is looked for before the dialog opens.
    EXPECT_EQ(testDialogs().texts(), QStringList {QStringLiteral("Не выбрана таблица")});
    EXPECT_TRUE(testDialogs().saveQuestions().isEmpty());

    widgets::DbGrid &grid = program->failureGrid();
    EXPECT_TRUE(program->enabled("PreviewAction"));
    EXPECT_TRUE(program->enabled("PrintAction"));
    // failureGrid() has made the failure window the active child, so the cast to its form relies
    // on that call having come first.
    auto *form = qobject_cast<TFaultekViewForm *>(main.activeChild());
    program->focus(form->paramGrid());
    EXPECT_TRUE(program->enabled("PreviewAction"));
    program->focus(&grid);

    // the failure list's context menu holds the two entries under their names
    QMenu *popup = main.sharedPopupMenu();
    QAction *ppmPreview = popup->findChild<QAction *>(QStringLiteral("ppmPreview"));
    QAction *ppmSave = popup->findChild<QAction *>(QStringLiteral("ppmSaveSelection"));
    ASSERT_TRUE(ppmPreview && ppmSave);
    // The two entries must be the last of the menu and in this order; mid(size - 2) takes exactly
    // the last two actions.
    EXPECT_EQ(popup->actions().mid(popup->actions().size() - 2), (QList<QAction *> {ppmPreview, ppmSave}));
    EXPECT_EQ(ppmPreview->text(), QStringLiteral("Предварительный просмотр"));
    EXPECT_EQ(ppmSave->text(), QStringLiteral("Сохранить данные как"));
    EXPECT_TRUE(ppmPreview->isEnabled());
    // One row is selected so that the menu's export has something to write. The name "menu" has no
    // extension, and entry 0 turns it into "menu.txt".
    grid.selectRows(0, 0);
    testDialogs().enqueueSaveFile(program->path(QStringLiteral("menu")), 0);
    ppmSave->trigger();
    processEvents();
    EXPECT_TRUE(QFileInfo::exists(program->path(QStringLiteral("menu.txt"))));
}

TEST_F(CommandsTest, FieldListGridIsNoActiveGridButEveryRegisterGridOfTheWindowsIs)
{
    TMainForm &main = program->main();
    QWidget *reactors = program->open("OpenReactor");
    auto *fieldList = reactors->findChild<widgets::FieldListGrid *>();
    ASSERT_TRUE(fieldList);
    program->focus(fieldList);
    EXPECT_FALSE(program->enabled("PreviewAction"));
    EXPECT_FALSE(program->enabled("PrintAction"));
    program->trigger("FileSaveAs1");
    // The disabled action would not run when triggered, so the handler is called directly. It has
    // to look for the table itself, and its message is the second of the two expected below; the
    // first comes from the export.
    program->commands().PreviewActionExecute(); // run all the same
    EXPECT_EQ(testDialogs().texts(),
              QStringList({QStringLiteral("Не выбрана таблица"), QStringLiteral("Не выбрана таблица")}));
    EXPECT_TRUE(testDialogs().saveQuestions().isEmpty());
    testDialogs().clear();

    // documents, name groups (two grids), parameters, parameters by category
    for (const char *command : {"OpenDocument", "OpenGroupNaimen", "OpenParam", "OpenSystemParam"}) {
        QWidget *window = program->open(command);
        const QList<widgets::DbGrid *> grids = window->findChildren<widgets::DbGrid *>();
        // Without this check a window with no grids would pass, because the loop below would have
        // nothing to test.
        ASSERT_FALSE(grids.isEmpty()) << command;
        for (widgets::DbGrid *g : grids) {
            program->focus(g);
            EXPECT_TRUE(program->enabled("PreviewAction")) << command;
            EXPECT_TRUE(program->enabled("PrintAction")) << command;
        }
    }
    // The reactor window and the four of the loop make five, so each command opened a window of
    // its own and none took the place of another.
    EXPECT_EQ(main.findChild<QMdiArea *>()->subWindowList().size(), 5);
}

TEST_F(CommandsTest, ExtensionRuleAndTheSaveDialogKeepingItsLastEntryForTheRun)
{
    widgets::DbGrid &grid = program->failureGrid();
    grid.selectRows(0, 1);
    // The extension is added unless the name already ends with its letters. Case is ignored, so
    // "REPORT.CSV" stays; another format's extension doesn't count, so "data.txt" saved as CSV
    // becomes "data.txt.csv"; and the dot isn't asked for, so "mytxt" stays as it is.
    const struct {
        const char *typed;
        int filter;
        const char *written;
    } cases[] = {
        {"report", 1, "report.csv"}, {"REPORT.CSV", 1, "REPORT.CSV"}, {"data.txt", 1, "data.txt.csv"},
        {"mytxt", 0, "mytxt"},       {"page", 2, "page.htm"},         {"doc", 3, "doc.rtf"},
        {"book", 4, "book.xls"},
    };
    // The entry the dialog is expected to open on. It starts at 0 and then follows the entry used
    // last, so the seven rounds expect 0, 1, 1, 1, 0, 2 and 3.
    int previous = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Forgets the questions of the round before, so that there is exactly one below and
        // constFirst() is this round's.
        testDialogs().clear();
        save(QString::fromUtf8(c.typed), c.filter);
        ASSERT_EQ(testDialogs().saveQuestions().size(), 1);
        const ui::SaveFileQuestion &q = testDialogs().saveQuestions().constFirst();
        // The offered name stays "file1" whatever was typed before; only the chosen entry is
        // remembered.
        EXPECT_EQ(q.fileName, QStringLiteral("file1"));
        EXPECT_EQ(q.filterIndex, previous);
        EXPECT_FALSE(q.confirmOverwrite);
        EXPECT_EQ(q.filters,
                  QStringList({"Text files (*.txt)", "Comma separated values (*.csv)", "HTML file (*.htm)",
                               "Rich Text Format (*.rtf)", "Microsoft Excel Workbook (*.xls)"}));
        EXPECT_TRUE(QFileInfo(program->path(QString::fromUtf8(c.written))).size() > 0) << c.written;
        EXPECT_TRUE(testDialogs().texts().isEmpty()) << testDialogs().texts().join(u'\n').toStdString();
        previous = c.filter;
    }
    EXPECT_EQ(exporting::withExtension(QStringLiteral("a.Csv"), QStringLiteral("csv")), QStringLiteral("a.Csv"));

    // a cancelled dialog writes nothing; the next run starts on the first entry again
    testDialogs().clear();
    testDialogs().enqueueSaveCancel();
    program->trigger("FileSaveAs1");
    // "file1" is the name the dialog offers, so a file written in spite of the cancel would show
    // up under this pattern.
    EXPECT_EQ(QDir(program->dir()).entryList({QStringLiteral("file1*")}, QDir::Files).size(), 0);
    // The old program is stopped first because make_unique builds the new one before the
    // assignment destroys the old. The last save used entry 4, so finding 0 after the restart
    // shows that the choice isn't carried over to the next run.
    program->stop();
    program = std::make_unique<OutputProgram>();
    ASSERT_TRUE(program->start());
    program->failureGrid();
    save(QStringLiteral("again"), 0);
    EXPECT_EQ(testDialogs().saveQuestions().constFirst().filterIndex, 0);
}

TEST_F(CommandsTest, EmptySelectionGivesAnEmptyFile)
{
    widgets::DbGrid &grid = program->failureGrid();
    grid.clearGridSelection();
    save(QStringLiteral("empty.txt"), 0);
    save(QStringLiteral("empty.csv"), 1);
    // A size of 0 means that not even the titles or a byte order mark are written when nothing is
    // selected.
    EXPECT_EQ(QFileInfo(program->path(QStringLiteral("empty.txt"))).size(), 0);
    EXPECT_EQ(QFileInfo(program->path(QStringLiteral("empty.csv"))).size(), 0);
    // QFileInfo::size() is 0 for a missing file as well, so only this check proves that an empty
    // file was really created.
    EXPECT_TRUE(QFileInfo::exists(program->path(QStringLiteral("empty.txt"))));
}

TEST_F(CommandsTest, TwoRowsOfThreeVisibleColumnsGiveThreeLinesOfThreeCells)
{
    widgets::DbGrid &grid = program->failureGrid();
    showOnly(grid, {QStringLiteral("NDate"), QStringLiteral("Reactor"), QStringLiteral("Naimen")});
    grid.selectRows(3, 4);
    save(QStringLiteral("two"), 0);
    const QString text = withoutBom(readFile(program->path(QStringLiteral("two.txt"))));
    // The line break stands between lines, not after the last one; with one at the end textCells()
    // would find four lines instead of three.
    EXPECT_FALSE(text.endsWith(QStringLiteral("\r\n")));
    const QList<int> columns {grid.columnIndex(QStringLiteral("NDate")), grid.columnIndex(QStringLiteral("Reactor")),
                              grid.columnIndex(QStringLiteral("Naimen"))};
    const Cells cells = textCells(program->path(QStringLiteral("two.txt")));
    EXPECT_EQ(cells, gridCells(grid, {3, 4}, columns));
    ASSERT_EQ(cells.size(), 3);
    for (const QStringList &line : cells)
        EXPECT_EQ(line.size(), 3);
    EXPECT_EQ(cells[0], QStringList({"Дата", "Расположения", "Наименование отказа"}));
}

TEST_F(CommandsTest, RectangleAndColumnsGiveExactlyTheCellsSelectedReadBackAsCsvAndHtml)
{
    widgets::DbGrid &grid = program->failureGrid();
    quoteFirstFailure();
    const int hidden = grid.columnIndex(QStringLiteral("BriefCase"));
    grid.setColumnVisible(hidden, false);
    // rows 0..3, from the location to the refined name, one hidden column inside
    const int left = grid.columnIndex(QStringLiteral("Reactor"));
    // The arguments are first row, first column, last row, last column. Ending one column past the
    // hidden one puts it inside the rectangle, so the export has to skip it rather than merely
    // stop before it.
    grid.selectRectangle(0, left, 3, hidden + 1);
    // The columns the file should hold: those of the rectangle without the hidden one. With `left`
    // at 2 and `hidden` at 5, for example, these would be 2, 3, 4 and 6.
    QList<int> inside;
    for (int c = left; c <= hidden + 1; ++c)
        if (c != hidden)
            inside << c;
    const Cells rectangle = gridCells(grid, range(0, 3), inside);
    // The text file is read back in C++ and compared before Python is needed, so this part runs
    // even where the rest is skipped.
    save(QStringLiteral("rect.txt"), 0);
    EXPECT_EQ(textCells(program->path(QStringLiteral("rect.txt"))), rectangle);
    save(QStringLiteral("rect"), 1);
    save(QStringLiteral("rect"), 2);

    const ReaderResult csv = runPython(QString::fromLatin1(csvReader), {program->path(QStringLiteral("rect.csv"))});
    if (!csv.found)
        GTEST_SKIP() << "python3 is not installed: the CSV and HTML files are not read back";
    ASSERT_EQ(csv.exitCode, 0) << csv.out.toStdString();
    EXPECT_EQ(fromJson(csv.out), rectangle);
    EXPECT_TRUE(rectangle[1].contains(QStringLiteral("Клапан \"Ду-50\"; течь")));
    // every cell quoted, inner quotes doubled, ";" between cells
    const QString raw = withoutBom(readFile(program->path(QStringLiteral("rect.csv"))));
    // The csv module undoes the quoting, and would also accept cells written without it, so the
    // form of the file can only be checked on the raw text.
    EXPECT_TRUE(raw.contains(QStringLiteral("\"Клапан \"\"Ду-50\"\"; течь\""))) << raw.toStdString();

    const ReaderResult html = runPython(QString::fromLatin1(htmlReader), {program->path(QStringLiteral("rect.htm"))});
    ASSERT_EQ(html.exitCode, 0) << html.out.toStdString();
    EXPECT_EQ(fromJson(html.out), rectangle);

    // two selected columns: every record
    grid.selectColumns(left, left + 1);
    // With whole columns selected the rows come from the model's count, not from the four rows of
    // the earlier rectangle, so the file is compared over the full table.
    const int records = grid.dataModel()->rowCount();
    save(QStringLiteral("columns"), 1);
    const ReaderResult cols = runPython(QString::fromLatin1(csvReader), {program->path(QStringLiteral("columns.csv"))});
    ASSERT_EQ(cols.exitCode, 0);
    EXPECT_EQ(fromJson(cols.out), gridCells(grid, range(0, records - 1), {left, left + 1}));
}

TEST_F(CommandsTest, RtfAndWorkbookReadBackWithCyrillicAndQuotesIntact)
{
    widgets::DbGrid &grid = program->failureGrid();
    quoteFirstFailure();
    showOnly(
        grid,
        {QStringLiteral("NDate"), QStringLiteral("Reactor"), QStringLiteral("ExectNaimen"), QStringLiteral("NCount")});
    grid.selectRows(0, 2);
    save(QStringLiteral("doc"), 3);
    save(QStringLiteral("book"), 4);
    const QList<int> columns {grid.columnIndex(QStringLiteral("NDate")), grid.columnIndex(QStringLiteral("Reactor")),
                              grid.columnIndex(QStringLiteral("ExectNaimen")),
                              grid.columnIndex(QStringLiteral("NCount"))};
    const Cells expected = gridCells(grid, range(0, 2), columns);

    // unrtf writes the letters of \\uN escapes as character references in its HTML
    ReaderResult rtf =
        runReader(QStringLiteral("unrtf"), {QStringLiteral("--html"), program->path(QStringLiteral("doc.rtf"))});
    if (rtf.found) {
        // unrtf writes HTML, so tags and references have to be removed before cells can be found
        // in it. The loop asks only that each text occurs somewhere; it doesn't check the order or
        // the layout of the table.
        rtf.out = plainText(rtf.out);
        ASSERT_EQ(rtf.exitCode, 0) << rtf.out.toStdString();
        for (const QStringList &line : expected)
            for (const QString &cell : line)
                EXPECT_TRUE(rtf.out.contains(cell)) << cell.toStdString() << "\n" << rtf.out.left(800).toStdString();
    } else {
        // A missing unrtf fails the test but doesn't end it, so the workbook is still read back.
        ADD_FAILURE() << "unrtf is not installed: the RTF file is not read back";
    }

    const ReaderResult xls = runPython(QString::fromLatin1(xlsReader), {program->path(QStringLiteral("book.xls"))});
    // Python can be installed without xlrd. The script then ends with an import error, which is
    // recognised by its words in the output and leads to a skip instead of a failure.
    if (!xls.found || xls.out.contains(QStringLiteral("No module named")))
        GTEST_SKIP() << "python3-xlrd is not installed: the workbook is not read back";
    ASSERT_EQ(xls.exitCode, 0) << xls.out.toStdString();
    const Cells book = fromJson(xls.out);
    ASSERT_EQ(book.size(), 4);
    // Starts at 0, so the titles are compared along with the three rows. Column 0, the date, is
    // left out of the loop and has only its title checked below.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(book[r][1], expected[r][1]);
        EXPECT_EQ(book[r][2], expected[r][2]);
        EXPECT_EQ(book[r][3], expected[r][3]); // the count, a number
    }
    EXPECT_EQ(book[0][0], QStringLiteral("Дата"));
}

TEST_F(CommandsTest, FileThatCannotBeWrittenGivesTheErrorBox)
{
    widgets::DbGrid &grid = program->failureGrid();
    grid.selectRows(0, 1);
    // The folder doesn't exist, so the file can't be created. Entry 1 adds the extension, which is
    // why the error is expected to name "x.csv" and not the "x" that was typed.
    testDialogs().enqueueSaveFile(program->path(QStringLiteral("no/such/folder/x")), 1);
    program->trigger("FileSaveAs1");
    const QList<ui::Box> errors = testDialogs().shown(ui::BoxKind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("x.csv"))) << errors[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(program->path(QStringLiteral("no/such/folder/x.csv"))));
}

TEST_F(CommandsTest, RowPreviewOfAnotherGridIsSwitchedWithAlternatingCaptions)
{
    // a stand-in for the analysis window, whose grid the preview command switches
    TMainForm &main = program->main();
    bool rowPreview = false;
    auto *analysis = new QWidget;
    analysis->setObjectName(QStringLiteral("AnalysisGrid"));
    // A plain QWidget has the policy NoFocus by default. The finder below recognises the window by
    // its focused widget, so this one is set up to take focus.
    analysis->setFocusPolicy(Qt::StrongFocus);
    // The factory hands out the one widget made above instead of a new one per call, so this
    // window is meant to be opened once.
    main.registerWindow(frame::WindowId("TStandIn"), [analysis] { return analysis; });
    // The finder answers for the focused widget: nothing for a widget it doesn't know, otherwise a
    // pair of functions, one reading the state and one setting it. Both work on `rowPreview`, so
    // the test can see what the command did.
    program->commands().setRowPreviewFinder([&](QWidget *focused) -> std::optional<output::RowPreviewSwitch> {
        if (focused != analysis)
            return std::nullopt;
        return output::RowPreviewSwitch {[&] { return rowPreview; }, [&](bool on) { rowPreview = on; }};
    });
    main.OpenChildWindow(frame::WindowId("TStandIn"));
    program->focus(analysis);
    QAction *preview = main.action(frame::cmd::PreviewAction);
    EXPECT_TRUE(program->enabled("PreviewAction"));
    EXPECT_FALSE(program->enabled("PrintAction"));
    EXPECT_EQ(preview->text(), QStringLiteral("Предварительный просмотр"));
    // The preview starts switched off, so the first trigger turns it on and the caption then
    // offers to close it. Three rounds go on, off, on and end with it switched on, which the check
    // after closing the windows relies on.
    const char *const captions[] = {"Закрыть предварительный просмотр", "Предварительный просмотр",
                                    "Закрыть предварительный просмотр"};
    const char *const hints[] = {"Закрыть отчет", "Просмотреть отчет", "Закрыть отчет"};
    for (int i = 0; i < 3; ++i) {
        program->trigger("PreviewAction");
        program->main().updateActions();
        EXPECT_EQ(rowPreview, i % 2 == 0);
        EXPECT_EQ(preview->text(), QString::fromUtf8(captions[i]));
        EXPECT_EQ(preview->statusTip(), QString::fromUtf8(hints[i]));
    }
    // closing every window leaves the caption as it was
    for (QMdiSubWindow *child : main.childWindows())
        child->close();
    processEvents();
    EXPECT_FALSE(program->enabled("PreviewAction"));
    EXPECT_EQ(preview->text(), QStringLiteral("Закрыть предварительный просмотр"));
    EXPECT_TRUE(testDialogs().texts().isEmpty());
}

} // namespace

// Calls back once when a widget of that object name is shown, inside the
// event that says so: the export waits until the callback is done.
namespace {
class ShownFilter : public QObject {
public:
    ShownFilter(QString name, std::function<void(QWidget *)> shown)
        : m_name(std::move(name))
        , m_shown(std::move(shown))
    {
        // Installed on the application, the filter sees the events of widgets that don't exist
        // yet, such as a progress window made later during the export. The application object has
        // to exist before a filter is created.
        qApp->installEventFilter(this);
    }
    ~ShownFilter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !m_done && watched->isWidgetType() && watched->objectName() == m_name) {
            // Set before the callback runs, so that a show event arising inside it can't call it a
            // second time.
            m_done = true;
            m_shown(static_cast<QWidget *>(watched));
        }
        // The event is passed on, so the widget is shown as usual once the callback has returned.
        return false;
    }

private:
    QString m_name;
    std::function<void(QWidget *)> m_shown;
    bool m_done = false;
};
} // namespace

// A long export of the failure list shows its progress in Russian, which
// reaches the end when the file is written; Отмена pressed half-way leaves an
// earlier file of that name as it was and no temporary file beside it.
TEST(ExportProgress, ReachesTheEndAndOtmenaHalfWayLeavesTheOldFileAndNoTemporaryOne)
{
    OutputProgram program(3000);
    ASSERT_TRUE(program.start());
    // With 3000 rows against the 500 set here, the export is long enough to show its progress
    // window, which the checks below depend on.
    program.commands().setProgressFromRows(500);
    widgets::DbGrid &grid = program.failureGrid();
    program.trigger("SelectAll");
    ASSERT_EQ(grid.selectionKind(), widgets::DbGrid::SelectionKind::All);
    const int rows = grid.dataModel()->rowCount();
    ASSERT_EQ(rows, 3000);

    struct Seen {
        QString title, label, button;
        // The -1 marks a value not yet seen. If the window never appeared, `maximum` would stay at
        // -1 and fail the comparison with the number of rows.
        int maximum = -1, highest = -1, reports = 0;
        bool cancelled = false;
    };
    // watches the progress window as it is shown; with `cancelAt` >= 0 its
    // Отмена is pressed once the bar has passed that value
    const auto watch = [](Seen &seen, int cancelAt) {
        // The filter keeps a reference to `seen`, so `seen` must outlive it. Callers declare
        // `seen` first, and it is therefore destroyed last.
        return std::make_unique<ShownFilter>(QStringLiteral("ExportProgress"), [&seen, cancelAt](QWidget *shown) {
            auto *dialog = qobject_cast<QProgressDialog *>(shown);
            ASSERT_TRUE(dialog);
            seen.title = dialog->windowTitle();
            seen.label = dialog->labelText();
            seen.maximum = dialog->maximum();
            auto *bar = dialog->findChild<QProgressBar *>();
            ASSERT_TRUE(bar);
            QPushButton *button = dialog->findChild<QPushButton *>();
            ASSERT_TRUE(button);
            seen.button = button->text();
            // The dialog is the context of the connection, so the connection ends with it and
            // `button` isn't used after the dialog is gone.
            QObject::connect(bar, &QProgressBar::valueChanged, dialog, [&seen, cancelAt, button](int value) {
                seen.highest = std::max(seen.highest, value);
                ++seen.reports;
                // A negative `cancelAt` turns cancelling off. With 1500, the button is pressed at
                // the first reported value above 1500. The flag is set before the click, because
                // the click may move the bar again and lead back here.
                if (cancelAt >= 0 && value > cancelAt && !seen.cancelled) {
                    seen.cancelled = true;
                    button->click();
                }
            });
        });
    };

    // written whole: the bar ends at its maximum, which is every row
    const QString whole = program.path(QStringLiteral("whole.csv"));
    {
        Seen seen;
        const auto filter = watch(seen, -1);
        testDialogs().enqueueSaveFile(whole, 1);
        program.trigger("FileSaveAs1");
        EXPECT_EQ(seen.title, QStringLiteral("Сохранить данные как"));
        EXPECT_TRUE(seen.label.startsWith(QStringLiteral("Сохранение данных в файл"))) << seen.label.toStdString();
        EXPECT_EQ(seen.button, QStringLiteral("Отмена"));
        EXPECT_GE(seen.maximum, rows);
        EXPECT_GT(seen.reports, 1) << "the progress moved only once";
        EXPECT_EQ(seen.highest, seen.maximum) << "the progress stopped short of the end";
        EXPECT_TRUE(testDialogs().shown(ui::BoxKind::Error).isEmpty());
        // The titles and 3000 rows make 3001 lines. Only the number of lines counts here;
        // splitting at tabs means nothing for a CSV file.
        EXPECT_EQ(textCells(whole).size(), rows + 1);
    }

    // stopped half-way, in every format: the earlier file stays, nothing else appears
    for (int filter = 0; filter < int(std::size(output::exportFormats)); ++filter) {
        SCOPED_TRACE(output::exportFormats[filter].extension);
        const QString path = program.path(QStringLiteral("old.") + output::exportFormats[filter].extension);
        {
            // The inner block closes the file before the export starts, so its contents are on
            // disk by the time the command meets it.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an earlier file");
        }
        // Taken after the earlier file is written, so that file belongs to both lists. Hidden and
        // system files are included so that a temporary file with such a name would be noticed
        // too.
        const QStringList before = QDir(program.dir()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        Seen seen;
        const auto watcher = watch(seen, rows / 2);
        testDialogs().enqueueSaveFile(path, filter);
        program.trigger("FileSaveAs1");
        EXPECT_TRUE(seen.cancelled) << "Отмена was never pressed";
        // Shows that the export really stopped on the way; had it run to the end, the click would
        // have come too late to prove anything.
        EXPECT_LT(seen.highest, seen.maximum);
        EXPECT_EQ(readFile(path), QStringLiteral("an earlier file"));
        EXPECT_EQ(QDir(program.dir()).entryList(QDir::Files | QDir::Hidden | QDir::System), before)
            << "a temporary file was left";
        EXPECT_TRUE(testDialogs().shown(ui::BoxKind::Error).isEmpty()) << "a stop is no error";
    }
    program.stop();
}
