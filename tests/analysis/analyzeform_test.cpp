/*
 * Drives the statistics window from outside, through frame commands, mouse and key events and menu
 * items, and checks what the grid shows, what the files hold and which boxes appear. A test calls
 * open(), which runs the command and returns the form, and then works on its grouping grid. Saving
 * goes through save(), which queues the dialog's answer before triggering the menu item, and
 * readBack() hands the written file to a Python script that turns it into rows of cells. The
 * expected values rest on five failures, keys 2 to 6, three of them in "Блок 1" and two in "Блок
 * 2".
 */
#include "register/registerfixture.h"

#include <analysis/analyzeform.h>
#include <analysis/registration.h>

#include "platform/export/writers.h"
#include <platform/widgets/grouping/groupinggrid.h>

#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QPaintEngine>
#include <QProcess>
#include <QStandardPaths>

#include <iostream>

namespace {

using widgets::GroupingGrid;
using Kind = widgets::GroupingCore::LineKind;

// Records the texts painted on it and where they start.
class TextRecorder : public QPaintDevice {
public:
    struct Text {
        QString text;
        QPointF at;
    };
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder &owner)
            : m_owner(owner)
        {
        }
        // QPainter stays inactive when begin() returns false, so without the true nothing would
        // reach drawTextItem().
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        // State changes such as fonts and transforms are dropped, so a recorded point is exactly
        // what drawTextItem() receives.
        void updateState(const QPaintEngineState &) override { }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            m_owner.texts.push_back({item.text(), p});
        }
        void drawRects(const QRectF *, int) override { }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override { }
        Type type() const override { return User; }

    private:
        TextRecorder &m_owner;
    };
    explicit TextRecorder(QSize size)
        : m_size(size)
        , m_engine(*this)
    {
    }
    // The base method is const yet must return a mutable engine, hence the cast. The engine is a
    // member, so it lives as long as the device and the painter must not outlast it.
    QPaintEngine *paintEngine() const override { return const_cast<Engine *>(&m_engine); }
    std::vector<Text> texts;

protected:
    // A widget asks for these values when it renders here. They describe a plain 96 dpi surface
    // with a pixel ratio of 1, which keeps recorded positions in ordinary pixels.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // Qt reads this value as a fixed-point number, so the ratio of 1 has to be multiplied by
        // Qt's own scale factor.
        case PdmDevicePixelRatioScaled: return 1 * int(devicePixelRatioFScale());
        default: return 1;
        }
    }

private:
    QSize m_size;
    Engine m_engine;
};

// Returns the first candidate that exists, the absolute path before the one looked up in PATH, or
// an empty string if there is none. The read-back test skips itself on an empty result.
QString python()
{
    // the system's interpreter carries the Debian reader packages
    for (const QString &p : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")})
        if (!QStandardPaths::findExecutable(p).isEmpty() || QFileInfo::exists(p))
            return p;
    return {};
}

class AnalyzeFormTest : public RegisterTest {
protected:
    void registerWindows() override { analysis::registerAnalysisWindows(*host, *dm); }

    // Returns null when the frame has no window under this id or when the window holds a widget of
    // another class. The first test asserts on that; the others use the pointer directly.
    TAnalyzeForm *open()
    {
        host->run(frame::cmd::OpenAnalyze);
        settle();
        QMdiSubWindow *w = host->find(frame::win::TAnalyzeForm);
        return w ? qobject_cast<TAnalyzeForm *>(w->widget()) : nullptr;
    }
    // The form sits inside a QMdiSubWindow, so that is what gets closed. The pointer passed in is
    // not to be used afterwards; take a new one from open().
    void close(TAnalyzeForm *form)
    {
        qobject_cast<QMdiSubWindow *>(form->parentWidget())->close();
        settle();
    }
    // Gives a point 12 pixels inside the column's title at half height, in the grid's coordinates.
    // The section position is relative to the header's viewport and moves with scrolling, so it is
    // computed at the time of the click.
    static QPoint headerPoint(GroupingGrid *grid, int column)
    {
        QHeaderView *h = grid->header();
        return h->viewport()->mapTo(grid, QPoint(h->sectionViewportPosition(column) + 12, h->height() / 2));
    }
    // QTest sends the click to the widget it is given and does not look for the one under the
    // point, so the child is found here and the position mapped into it. A failed assertion leaves
    // only this helper; the calling test goes on.
    static void rightClick(GroupingGrid *grid, QPoint gridPos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = grid->childAt(gridPos);
        ASSERT_TRUE(target) << gridPos.x() << "," << gridPos.y() << " in " << grid->width() << "x" << grid->height();
        QTest::mouseClick(target, Qt::RightButton, mods, target->mapFrom(grid, gridPos));
    }
    // Replays a title drag without a real drag loop: the grid builds the data, then the panel gets
    // the enter event and the drop. The events hold only a raw pointer to the data, so the
    // unique_ptr must live until both are sent. The drop point matters once the panel has a group,
    // because it decides the nesting.
    static void dropTitleOnPanel(GroupingGrid *grid, int column, QPoint at = QPoint(400, 10))
    {
        std::unique_ptr<QMimeData> mime(GroupingGrid::columnMime(grid, column, QStringLiteral("header")));
        QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->groupPanel(), &enter);
        QDropEvent drop(QPointF(at), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->groupPanel(), &drop);
    }
    // Reduces the visible lines to strings that compare easily: a group line gives its full text,
    // a data row "D" and the remaining kind, a group footer, "F". Rows of a closed group are not
    // lines, so they do not appear.
    static QStringList lines(GroupingGrid *grid)
    {
        QStringList out;
        for (size_t i = 0; i < grid->lineCount(); ++i) {
            const auto l = grid->lineAt(i);
            out << (l.kind == Kind::Group      ? grid->lineText(i, -1)
                        : l.kind == Kind::Data ? QStringLiteral("D")
                                               : QStringLiteral("F"));
        }
        return out;
    }
    // Saves through the window's menu item with the dialog answering name and entry.
    void save(TAnalyzeForm *form, QAction *item, const QString &name, int entry)
    {
        // Callers count entries from 1, as filterIndex does, while the queue counts from 0: entry
        // 2, the workbook, is queued as 1 and read back from the form as 2. The answer must be
        // queued first because the dialog is asked during trigger().
        dialogs.enqueueSaveFile(name, entry - 1);
        item->trigger();
        ASSERT_FALSE(dialogs.saveQuestions().isEmpty());
        const ui::SaveFileQuestion &asked = dialogs.saveQuestions().constLast();
        EXPECT_EQ(asked.fileName, QStringLiteral("file1"));
        // The order of the filters gives the entry numbers used by the tests: 1 is the hypertext
        // page, which is saved as .txt, 2 the workbook and 3 the XML data.
        EXPECT_EQ(asked.filters,
                  QStringList({"Гипертекстовые файлы (*.txt)", "Файлы MS Excel (*.xls)", "Файлы данных (*.xml)"}));
        EXPECT_FALSE(asked.confirmOverwrite);
        EXPECT_EQ(form->saveDialog().filter, TAnalyzeForm::kSaveFilter);
        EXPECT_EQ(form->saveDialog().filterIndex, entry);
    }
    // The file read back by an independent reader: one list of cells per row, the kind first.
    std::vector<QStringList> readBack(const QString &kind, const QString &path)
    {
        QProcess p;
        // The script path is joined from the source directory macro at compile time, so the test
        // does not depend on the directory it is started from.
        p.start(python(), {QStringLiteral(FAULTEK_SOURCE_DIR "/tests/register/readback.py"), kind, path});
        p.waitForFinished(30000);
        // Exit code 3 is the script's sign that the reader library for this kind is absent. The
        // flag is never set back, so a test looks at it right after the read it cares about.
        if (p.exitCode() == 3)
            m_readerMissing = true;
        std::vector<QStringList> rows;
        // Each output line is one row with tab-separated cells. Cell 0 is the row's kind, so cell
        // n belongs to the n-th visible column: Reactor is cell 2 and NCount cell 8. The final
        // newline would add an empty row if empty parts were kept.
        for (const QString &line :
             QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            rows.push_back(line.split(QLatin1Char('\t')));
        return rows;
    }
    static int count(const std::vector<QStringList> &rows, const QString &kind)
    {
        return int(std::count_if(rows.begin(), rows.end(), [&](const QStringList &r) { return r.value(0) == kind; }));
    }
    QString path(const QString &name) const { return m_out.filePath(name); }

    // Google Test builds a new fixture for each test, so each gets its own folder, deleted with
    // its contents at the end. Counting the files in it is therefore reliable.
    QTemporaryDir m_out;
    bool m_readerMissing = false;
};

TEST_F(AnalyzeFormTest, OpensFromItsCommandWithTheColumnsSortedByLocation)
{
    EXPECT_TRUE(host->enabled(frame::cmd::OpenAnalyze));
    TAnalyzeForm *form = open();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->objectName(), QStringLiteral("AnalyzeForm"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Анализ статистики"));
    GroupingGrid *grid = form->groupingGrid();
    QStringList fields, titles;
    for (int c : grid->visibleColumns()) {
        fields << grid->column(c).fieldName;
        titles << grid->column(c).title;
    }
    EXPECT_EQ(fields,
              QStringList({"NDate", "Reactor", "System", "GroupNaimen", "Naimen", "ExectNaimen", "BriefCase", "NCount",
                           "Action", "Document", "DocRegN", "Podpis"}));
    EXPECT_EQ(titles.mid(0, 2), QStringList({"Дата", "Расположения"}));
    const int reactor = grid->columnOf(QStringLiteral("Reactor"));
    EXPECT_EQ(grid->sortOrder(reactor), Qt::AscendingOrder);
    QStringList shown;
    // Nothing is grouped yet, so each line is a data row and its text shows the sorted order
    // directly, independent of the sort flag checked above.
    for (size_t i = 0; i < grid->lineCount(); ++i)
        shown << grid->lineText(i, reactor);
    EXPECT_EQ(shown, QStringList({"Блок 1", "Блок 1", "Блок 1", "Блок 2", "Блок 2"}));
    EXPECT_EQ(keys(dm->cliFaultek, "ID_Faultek"), (std::vector<int64_t> {2, 3, 4, 5, 6}))
        << "the failure dataset keeps its own order";
    host->run(frame::cmd::OpenAnalyze);
    EXPECT_EQ(host->mdi()->subWindowList().size(), 1) << "one window of its class";
}

TEST_F(AnalyzeFormTest, PanelShowsThePromptUntilAColumnIsGroupedThenKolichGroupRows)
{
    TAnalyzeForm *form = open();
    GroupingGrid *grid = form->groupingGrid();
    // Renders the panel into a recorder and returns all the strings it painted. Comparing the
    // number of strings as well as the text proves that the prompt disappears once a column is
    // grouped.
    auto paintPanel = [&] {
        TextRecorder rec(grid->groupPanel()->size());
        grid->groupPanel()->render(&rec);
        return rec.texts;
    };
    std::vector<TextRecorder::Text> texts = paintPanel();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, QStringLiteral("Перетяните колонку сюда для группирования по этой колонке"));
    EXPECT_NEAR(texts[0].at.x(), 10, 1);

    const int reactor = grid->columnOf(QStringLiteral("Reactor"));
    dropTitleOnPanel(grid, reactor);
    EXPECT_EQ(grid->groupColumns(), QList<int>({reactor}));
    texts = paintPanel();
    ASSERT_EQ(texts.size(), 1u) << "only the grouped column's button";
    EXPECT_EQ(texts[0].text, QStringLiteral("Расположения"));
    // New groups start closed, so five rows shrink to two lines. Колич counts the group's rows and
    // Сумма adds up NCount; they are equal here, and the test that posts a count of 7 tells them
    // apart.
    EXPECT_EQ(lines(grid),
              QStringList({"Расположения : Блок 1 (Колич=3, Сумма=3)", "Расположения : Блок 2 (Колич=2, Сумма=2)"}));
}

TEST_F(AnalyzeFormTest, TwoLevelsOpenAndCloseByMouseAndKeyboard)
{
    TAnalyzeForm *form = open();
    GroupingGrid *grid = form->groupingGrid();
    dropTitleOnPanel(grid, grid->columnOf(QStringLiteral("Reactor")));
    // The second title is dropped at the right end of the panel, behind the first button, so
    // System becomes the inner level under Reactor.
    dropTitleOnPanel(grid, grid->columnOf(QStringLiteral("System")), QPoint(grid->groupPanel()->width() - 5, 10));
    ASSERT_EQ(grid->groupColumns().size(), 2);
    QWidget *body = grid->bodyViewport();
    const int lh = grid->lineHeight();
    QTest::mouseDClick(body, Qt::LeftButton, Qt::NoModifier, QPoint(200, lh / 2));
    EXPECT_EQ(
        lines(grid),
        QStringList({"Расположения : Блок 1 (Колич=3, Сумма=3)", "Категория : Вентиляция (Колич=1, Сумма=1)",
                     "Категория : Первый контур (Колич=2, Сумма=2)", "F", "Расположения : Блок 2 (Колич=2, Сумма=2)"}));
    grid->body()->setFocus();
    grid->setFocusedLine(2);
    QTest::keyClick(grid->body(), Qt::Key_Right);
    EXPECT_EQ(lines(grid).mid(2, 4), QStringList({"Категория : Первый контур (Колич=2, Сумма=2)", "D", "D", "F"}));
    QTest::keyClick(grid->body(), Qt::Key_Minus);
    EXPECT_EQ(grid->lineCount(), 5u);
    QTest::mouseDClick(body, Qt::LeftButton, Qt::NoModifier, QPoint(200, lh / 2));
    EXPECT_EQ(grid->lineCount(), 2u) << "the outer group closes with its inner ones";
}

TEST_F(AnalyzeFormTest, RightClicksOpenTheMenuOfWhatIsUnderThePointer)
{
    TAnalyzeForm *form = open();
    GroupingGrid *grid = form->groupingGrid();
    const int date = grid->columnOf(QStringLiteral("NDate"));
    // The footer has no sections of its own to ask, so the column's horizontal position is taken
    // from the header.
    const QPoint footer = grid->footer()->mapTo(grid, QPoint(grid->header()->sectionViewportPosition(date) + 8, 5));
    rightClick(grid, footer);
    QMenu *menu = form->shownMenu();
    ASSERT_TRUE(menu);
    // A map compares the items by text whatever their order in the menu. Dates can be compared and
    // counted but not added up, so the sum and the average are disabled for this column.
    std::map<QString, bool> state;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            state[a->text()] = a->isEnabled();
    EXPECT_EQ(state,
              (std::map<QString, bool> {{"Сумма", false},
                                        {"Минимум", true},
                                        {"Максимум", true},
                                        {"Колич", true},
                                        {"Среднее", false},
                                        {"Нет", true}}));
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Максимум"))
            a->trigger();
    menu->close();
    EXPECT_EQ(grid->footerText(date), QStringLiteral("01.05.2021")) << "the latest date";

    rightClick(grid, headerPoint(grid, date));
    ASSERT_TRUE(form->shownMenu());
    EXPECT_EQ(form->shownMenu()->actions().value(0)->text(), QStringLiteral("Сортировка по возрастающей"));
    form->shownMenu()->close();

    rightClick(grid, grid->bodyViewport()->mapTo(grid, QPoint(30, grid->lineHeight() / 2)));
    EXPECT_EQ(form->shownMenu(), form->saveMenu()) << "over a row: the save menu";
    // The items are read again at each call because the same menu object serves both cases and
    // changes which of its items are visible: two over a data row, four over a group row.
    auto visibleItems = [form] {
        QStringList out;
        for (QAction *a : form->saveMenu()->actions())
            if (a->isVisible() && !a->isSeparator())
                out << a->text();
        return out;
    };
    EXPECT_EQ(visibleItems(), QStringList({"Сохранить выделенное", "Сохранить все"}));
    form->saveMenu()->close();
    grid->groupBy(grid->columnOf(QStringLiteral("System")));
    rightClick(grid, grid->bodyViewport()->mapTo(grid, QPoint(30, grid->lineHeight() / 2)));
    EXPECT_EQ(visibleItems(), QStringList({"Сохранить выделенное", "Сохранить все", "Раскрыть все", "Свернуть все"}))
        << "over a group row the menu also opens and closes every group";
    // The last item closes all groups and the one before it opens them. Closing comes first, so
    // the line count below shows the effect of opening.
    form->saveMenu()->actions().constLast()->trigger();
    form->saveMenu()->actions().value(form->saveMenu()->actions().size() - 2)->trigger();
    EXPECT_EQ(grid->lineCount(), 2u + 5 + 2) << "both groups open: rows and footers";
    form->saveMenu()->close();
    grid->ungroup(grid->columnOf(QStringLiteral("System")));

    // a group footer: its group's summary for the column
    const int count = grid->columnOf(QStringLiteral("NCount"));
    // rightClick() finds no child outside the grid's area, so the column is brought to the left
    // before its footer cell is clicked.
    grid->moveColumn(count, 1);
    grid->groupBy(grid->columnOf(QStringLiteral("Reactor")));
    grid->expandAll();
    const int footerLine = 4; // group, three rows, footer
    ASSERT_EQ(grid->lineAt(footerLine).kind, Kind::GroupFooter);
    rightClick(
        grid,
        grid->bodyViewport()->mapTo(
            grid, QPoint(grid->header()->sectionViewportPosition(count) + 5, footerLine * grid->lineHeight() + 3)));
    ASSERT_TRUE(form->shownMenu());
    for (QAction *a : form->shownMenu()->actions())
        if (a->text() == QStringLiteral("Сумма"))
            a->trigger();
    form->shownMenu()->close();
    // Three rows with a count of 1 each give 3.
    EXPECT_EQ(grid->lineText(footerLine, count), QStringLiteral("3"));

    // The menu closed above must no longer count as shown, or the check would see it instead of a
    // new one. Footer, header and row are each tried with Shift and with Ctrl.
    for (Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        rightClick(grid, footer, mods);
        rightClick(grid, headerPoint(grid, date), mods);
        rightClick(grid, grid->bodyViewport()->mapTo(grid, QPoint(30, 3)), mods);
        EXPECT_FALSE(form->shownMenu()) << "no menu with a modifier held";
    }
}

TEST_F(AnalyzeFormTest, SaveAppendsTheExtensionUnlessTheNameEndsInIt)
{
    // The end of the name is compared without regard to case and without asking for a dot:
    // "dataxls" already ends in xls and stays as it is, while "data.txt" ends in something else
    // and becomes "data.txt.xls".
    const struct {
        const char *name;
        const char *ext;
        const char *result;
    } cases[] = {
        {"report", "xls", "report.xls"},     {"REPORT.XLS", "xls", "REPORT.XLS"}, {"dataxls", "xls", "dataxls"},
        {"data.txt", "xls", "data.txt.xls"}, {"a.Xml", "xml", "a.Xml"},           {"page", "txt", "page.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exporting::withExtension(QString::fromLatin1(c.name), QString::fromLatin1(c.ext)),
                  QString::fromLatin1(c.result));

    TAnalyzeForm *form = open();
    save(form, form->saveAllItem(), path(QStringLiteral("report")), 2);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("report.xls"))));
    save(form, form->saveAllItem(), path(QStringLiteral("SUMS.XLS")), 2);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("SUMS.XLS"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("SUMS.XLS.xls"))));
    // save() is not used here because it queues an accepted name and expects the form to take over
    // the chosen entry.
    dialogs.enqueueSaveCancel();
    form->saveAllItem()->trigger();
    // The two files are report.xls and SUMS.XLS from the saves above.
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files).size(), 2) << "a cancelled dialog writes nothing";
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(AnalyzeFormTest, SavedFilesReadBackWithTheGroupedRows)
{
    if (python().isEmpty())
        GTEST_SKIP() << "python3 is needed to read the files back";
    TAnalyzeForm *form = open();
    GroupingGrid *grid = form->groupingGrid();
    // The groups are left closed on purpose: the export must write the rows that the grid does not
    // show at the moment.
    grid->groupBy(grid->columnOf(QStringLiteral("Reactor")));
    grid->setSummary(GroupingGrid::Place::GridFooter, grid->columnOf(QStringLiteral("NCount")),
                     widgets::SummaryType::Sum);

    save(form, form->saveAllItem(), path(QStringLiteral("all")), 1);
    std::vector<QStringList> rows = readBack(QStringLiteral("html"), path(QStringLiteral("all.txt")));
    ASSERT_FALSE(rows.empty()) << "the HTML page parses";
    // Row 0 holds the column titles, row 1 the first group and row 2 its first data row; the
    // checks of all three formats rely on this order.
    EXPECT_EQ(rows[0].value(2), QStringLiteral("Расположения"));
    EXPECT_EQ(count(rows, QStringLiteral("group")), 2);
    EXPECT_EQ(count(rows, QStringLiteral("data")), 5) << "closed groups are written whole";
    EXPECT_EQ(count(rows, QStringLiteral("footer")), 3) << "two group footers and the grid's";
    EXPECT_EQ(rows[1].value(1), QStringLiteral("Расположения : Блок 1 (Колич=3, Сумма=3)"));
    // The last row is the grid's footer, and its NCount cell is the sum over both groups, 3 + 2.
    EXPECT_EQ(rows.back().value(8), QStringLiteral("5"));

    save(form, form->saveAllItem(), path(QStringLiteral("all")), 3);
    rows = readBack(QStringLiteral("xml"), path(QStringLiteral("all.xml")));
    EXPECT_EQ(count(rows, QStringLiteral("group")), 2) << "the XML document parses";
    EXPECT_EQ(count(rows, QStringLiteral("data")), 5);
    // The size is asserted before rows[2] is used, since indexing past the end of a vector is
    // undefined.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[2].value(2), QStringLiteral("Блок 1"));
    EXPECT_EQ(rows[2].value(8), QStringLiteral("1"));

    save(form, form->saveAllItem(), path(QStringLiteral("all")), 2);
    rows = readBack(QStringLiteral("xls"), path(QStringLiteral("all.xls")));
    // A missing workbook reader drops only these checks. The HTML and XML results above and the
    // selection checks below still count.
    if (m_readerMissing) {
        std::cout << "[  SKIPPED ] the workbook reader python3-xlrd is not installed\n";
    } else {
        ASSERT_GE(rows.size(), 3u) << "the workbook opens in xlrd";
        // For workbooks the script puts the cell's type before its value: s for text, d for a
        // date, n for a number. That shows whether a value was stored with its real type or merely
        // as text.
        EXPECT_EQ(rows[0].value(2), QStringLiteral("s:Расположения"));
        EXPECT_EQ(rows[1].value(1), QStringLiteral("s:Расположения : Блок 1 (Колич=3, Сумма=3)"));
        EXPECT_EQ(rows[2].value(1), QStringLiteral("d:2021-05-01"))
            << "dates as dates (failure 3 comes first in its group)";
        EXPECT_EQ(rows[2].value(2), QStringLiteral("s:Блок 1"));
        EXPECT_EQ(rows[2].value(8), QStringLiteral("n:1")) << "numbers as numbers";
    }

    // three selected rows give three data rows
    grid->expandAll();
    grid->setFocusedLine(1);
    grid->setFocusedLine(2, Qt::ShiftModifier);
    grid->setFocusedLine(6, Qt::ControlModifier); // line 5 is the second group
    save(form, form->saveSelectionItem(), path(QStringLiteral("some")), 3);
    rows = readBack(QStringLiteral("xml"), path(QStringLiteral("some.xml")));
    EXPECT_EQ(count(rows, QStringLiteral("data")), 3);
    save(form, form->saveSelectionItem(), path(QStringLiteral("some")), 1);
    rows = readBack(QStringLiteral("html"), path(QStringLiteral("some.txt")));
    EXPECT_EQ(count(rows, QStringLiteral("data")), 3);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(AnalyzeFormTest, AFileThatCannotBeWrittenGivesTheErrorAndLeavesWhatWasThere)
{
    TAnalyzeForm *form = open();
    // a folder where the file should go cannot be replaced by it
    ASSERT_TRUE(QDir(m_out.path()).mkpath(QStringLiteral("busy.xml")));
    // The file inside keeps the folder from being empty, so the check below can tell an untouched
    // folder from one that was removed and made again.
    QFile inside(path(QStringLiteral("busy.xml/keep")));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("kept");
    inside.close();
    // The name already ends in xml, so it is used unchanged and meets the folder.
    save(form, form->saveAllItem(), path(QStringLiteral("busy.xml")), 3);
    ASSERT_EQ(dialogs.shown(ui::BoxKind::Error).size(), 1);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("busy.xml"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("busy.xml/keep"))));
    EXPECT_TRUE(host->find(frame::win::TAnalyzeForm)) << "the window stays open";
    // Forgets the first error box, so that the count of 1 below belongs to the second failure.
    dialogs.clear();

    // The parent folders do not exist and the save must not pass silently. The message has to name
    // the file actually tried, with the added extension: "out" becomes "out.txt".
    save(form, form->saveAllItem(), path(QStringLiteral("missing/folder/out")), 1);
    ASSERT_EQ(dialogs.shown(ui::BoxKind::Error).size(), 1);
    EXPECT_TRUE(dialogs.shown(ui::BoxKind::Error)[0].text.contains(QStringLiteral("out.txt")))
        << dialogs.shown(ui::BoxKind::Error)[0].text.toStdString();
}

TEST_F(AnalyzeFormTest, FailuresPostedEditedAndDeletedElsewhereShowInTheirGroupsAndFooters)
{
    TAnalyzeForm *form = open();
    GroupingGrid *grid = form->groupingGrid();
    const int reactor = grid->columnOf(QStringLiteral("Reactor"));
    const int count = grid->columnOf(QStringLiteral("NCount"));
    grid->groupBy(reactor);
    grid->setSummary(GroupingGrid::Place::GridFooter, count, widgets::SummaryType::Sum);
    grid->setSummary(GroupingGrid::Place::GridFooter, reactor, widgets::SummaryType::Count);
    db::DataSet &f = dm->cliFaultek;

    // The answer has to be queued before append(), which asks the question.
    dialogs.answerYes(); // "Ввести новую запись?"
    f.append();
    // IReactor holds a key, not the number in the name: key 3 is shown as "Блок 2" and key 2 as
    // "Блок 1".
    f.fieldByName("IReactor").setAsInteger(3);
    f.fieldByName("NCount").setAsInteger(7);
    f.post();
    EXPECT_EQ(lines(grid),
              QStringList({"Расположения : Блок 1 (Колич=3, Сумма=3)", "Расположения : Блок 2 (Колич=3, Сумма=9)"}));
    // The five stored failures add up to 5, and the new one brings 7 more. The second group alone
    // goes from 2 to 9.
    EXPECT_EQ(grid->footerText(count), QStringLiteral("12"));
    EXPECT_EQ(grid->footerText(reactor), QStringLiteral("6"));

    // Failure 3 moves from the first group to the second and takes its count of 1 along, so the
    // groups become 2 and 10 while the grid's totals stay at 12 and 6.
    ASSERT_TRUE(f.locate("ID_Faultek", {I(3)}));
    f.edit();
    f.fieldByName("IReactor").setAsInteger(3);
    f.post();
    EXPECT_EQ(lines(grid),
              QStringList({"Расположения : Блок 1 (Колич=2, Сумма=2)", "Расположения : Блок 2 (Колич=4, Сумма=10)"}))
        << "the location's name is computed again and the row moves to its new group";

    // Failures 4 and 6 are the last two in "Блок 1". Deleting them lowers the total from 12 to 10
    // and the row count from 6 to 4.
    ASSERT_TRUE(f.locate("ID_Faultek", {I(4)}));
    f.deleteRecord();
    ASSERT_TRUE(f.locate("ID_Faultek", {I(6)}));
    f.deleteRecord();
    EXPECT_EQ(lines(grid), QStringList({"Расположения : Блок 2 (Колич=4, Сумма=10)"})) << "an emptied group goes";
    EXPECT_EQ(grid->footerText(count), QStringLiteral("10"));
    EXPECT_EQ(grid->footerText(reactor), QStringLiteral("4"));
    EXPECT_TRUE(dialogs.failures().isEmpty());
}

TEST_F(AnalyzeFormTest, FollowsTheFailureFilterAndKeepsItsOwn)
{
    TAnalyzeForm *form = open();
    GroupingGrid *grid = form->groupingGrid();
    dm->cliFaultek.setFilterText("IReactor = 2");
    dm->cliFaultek.setFiltered(true);
    // Nothing is grouped, so the three lines are the three rows that pass the dataset's filter.
    EXPECT_EQ(grid->lineCount(), 3u);
    const int system = grid->columnOf(QStringLiteral("System"));
    EXPECT_EQ(grid->filterValues(system), QStringList({"Вентиляция", "Первый контур"}));
    // The grid's filter works on top of the dataset's. When the dataset's is switched off, the
    // line count stays at 1 because just one of the five failures has this category, and the
    // record count shows that the dataset is not narrowed by the grid.
    grid->setColumnFilter(system, QStringLiteral("Вентиляция"));
    EXPECT_EQ(grid->lineCount(), 1u);
    dm->cliFaultek.setFiltered(false);
    EXPECT_EQ(grid->lineCount(), 1u) << "the grid's own filter holds";
    EXPECT_EQ(dm->cliFaultek.recordCount(), 5);
}

TEST_F(AnalyzeFormTest, EveryOpeningStartsAfreshInItsStoredPlace)
{
    TAnalyzeForm *form = open();
    GroupingGrid *grid = form->groupingGrid();
    // Grouping, hidden column and row preview must be forgotten at closing, while the subwindow's
    // geometry set below must come back. All are changed before close() so that one reopening
    // tests both.
    grid->groupBy(grid->columnOf(QStringLiteral("Naimen")));
    grid->setColumnVisible(grid->columnOf(QStringLiteral("Podpis")), false);
    grid->setRowPreviewShown(true);
    auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    sub->setGeometry(30, 40, 500, 333);
    close(form);
    form = open();
    grid = form->groupingGrid();
    EXPECT_TRUE(grid->groupColumns().isEmpty());
    EXPECT_EQ(grid->visibleColumns().size(), 12);
    EXPECT_FALSE(grid->isRowPreviewShown());
    EXPECT_EQ(grid->sortOrder(grid->columnOf(QStringLiteral("Reactor"))), Qt::AscendingOrder);
    EXPECT_EQ(qobject_cast<QMdiSubWindow *>(form->parentWidget())->geometry(), QRect(30, 40, 500, 333));
    // The geometry is kept under this section of the ini file; another name or store would lose
    // the places already saved.
    EXPECT_EQ(form->storage()->section(), QStringLiteral("TAnalyzeForm"));
    EXPECT_EQ(form->storage()->store(), settings::Store::IniFile);
}

} // namespace
