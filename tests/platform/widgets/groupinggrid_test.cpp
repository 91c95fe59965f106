/*
 * Drives a grouping grid over a small dataset and checks its lines, each of them a group row, a
 * data row or a group footer. Rows are changed through the dataset, the view through the grid's
 * calls, mouse clicks, keys, menus and drops. Results are read back by line number, which holds
 * only until the lines change. One helper compares a grid that has lived through changes with a
 * fresh one built from the same rows and settings. Further tests cover accessibility, memory use,
 * a failing scroll event and the sheet written for export.
 */
#include <platform/db/dataset.h>
#include <platform/db/datasource.h>
#include <platform/widgets/grouping/groupinggrid.h>
#include <platform/widgets/grouping/groupingsheet.h>

#include "people.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <map>
#include <random>

using namespace widgets;
using Kind = GroupingCore::LineKind;

namespace {

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}
std::string str(const QStringList &list)
{
    return list.join(QStringLiteral("\n")).toStdString();
}

// Items in cities, of kinds, with a quantity and a date: enough to group by
// two levels and to sum and take extremes.
struct Items {
    // The source is given a pointer to the dataset, so the dataset is declared first: it is built
    // before the source and destroyed after it.
    db::DataSet ds {"Items"};
    db::DataSource source {&ds};

    // Makes count records whose values follow from their number, so that counts and sums can be
    // worked out by hand. Zero leaves the dataset empty, ready for add().
    explicit Items(int count = 0)
    {
        ds.setStoredDefinition({db::FieldDef {.name = "ID", .type = db::DataType::Int32},
                                db::FieldDef {.name = "City", .type = db::DataType::String, .size = 20},
                                db::FieldDef {.name = "Kind", .type = db::DataType::String, .size = 20},
                                db::FieldDef {.name = "Qty", .type = db::DataType::Int32},
                                db::FieldDef {.name = "Day", .type = db::DataType::Date},
                                db::FieldDef {.name = "Note", .type = db::DataType::String, .size = 40}});
        // The labels are what the grid shows in titles and group rows, such as Город for City.
        ds.addField({.name = "ID", .type = db::DataType::Int32, .label = "Номер"});
        ds.addField({.name = "City", .type = db::DataType::String, .size = 20, .label = "Город"});
        ds.addField({.name = "Kind", .type = db::DataType::String, .size = 20, .label = "Вид"});
        ds.addField({.name = "Qty", .type = db::DataType::Int32, .label = "Число"});
        ds.addField({.name = "Day", .type = db::DataType::Date, .label = "День"});
        ds.addField({.name = "Note", .type = db::DataType::String, .size = 40, .label = "Заметка"});
        ds.createDataSet();
        // The remainders pick the values: i % 3 gives Архангельск for 1, Ярославль for 2 and
        // Москва for 3, and i % 4 gives а, в, А, б for 1 to 4. Row 12 is therefore Москва, б,
        // quantity 12, on 13 January 2024.
        const char *cities[] = {"Москва", "Архангельск", "Ярославль"};
        const char *kinds[] = {"б", "а", "в", "А"};
        for (int i = 1; i <= count; ++i)
            add(i, cities[i % 3], kinds[i % 4], i, db::dayNumber(2024, 1, 1) + i);
        // Appending leaves the cursor on the last record; the tests start from the first.
        ds.first();
    }

    // Appends and posts one record; day is a day number as db::dayNumber() makes it. The note is
    // built from the ID and sorts as text, where 10 comes before 2.
    void add(int id, const std::string &city, const std::string &kind, int qty, int day)
    {
        ds.append();
        ds.fieldByName("ID").setAsInteger(id);
        ds.fieldByName("City").setAsString(city);
        ds.fieldByName("Kind").setAsString(kind);
        ds.fieldByName("Qty").setAsInteger(qty);
        ds.fieldByName("Day").setValue(db::Value::fromDate(day));
        ds.fieldByName("Note").setAsString("заметка " + std::to_string(id));
        ds.post();
    }

    // Moves the dataset's cursor to the record if it is there, so an edit or a deletion right
    // after a true result works on that record.
    bool find(int id) { return ds.locate("ID", {db::Value::fromInt(id)}); }
};

// The dataset is declared before the grid and so outlives it. setColumns() fixes the column
// numbers used in the tests: 0 ID, 1 City, 2 Kind, 3 Qty, 4 Day, 5 Note.
struct Grid {
    Items items;
    GroupingGrid grid {widgets_test::boxes()};

    explicit Grid(int count)
        : items(count)
    {
        grid.resize(700, 400);
        grid.setDataSource(&items.source);
        grid.setColumns({"ID", "City", "Kind", "Qty", "Day", "Note"});
    }

    // Every line as "G<level>:<text>", "D:<ID>" or "F<level>".
    QStringList lines()
    {
        QStringList out;
        // Column -1 gives the whole text of a group row, while a data row is told by its ID in
        // column 0. Rows inside closed groups are not among the lines.
        for (size_t i = 0; i < grid.lineCount(); ++i) {
            const auto l = grid.lineAt(i);
            if (l.kind == Kind::Group)
                out << QStringLiteral("G%1:%2").arg(l.level).arg(grid.lineText(i, -1));
            else if (l.kind == Kind::Data)
                out << QStringLiteral("D:%1").arg(grid.lineText(i, 0));
            else
                out << QStringLiteral("F%1").arg(l.level);
        }
        return out;
    }

    // Finds the first group row beginning with prefix, or gives -1. A prefix is enough because
    // summaries may follow the value in brackets. A group inside a closed one is not found.
    long long lineOfGroup(const QString &prefix)
    {
        for (size_t i = 0; i < grid.lineCount(); ++i)
            if (grid.lineAt(i).kind == Kind::Group && grid.lineText(i, -1).startsWith(prefix))
                return (long long)i;
        return -1;
    }

    // Plays a drag without a mouse: a drag enter that the target has to accept, then the drop at
    // pos in the target's own coordinates. from tells where the column was taken: header, panel or
    // chooser. A failed assertion leaves only this function, not the test.
    void drop(QWidget *target, int column, const QString &from, QPoint pos)
    {
        std::unique_ptr<QMimeData> mime(GroupingGrid::columnMime(&grid, column, from));
        QDragEnterEvent enter(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted()) << "the target takes the column";
        QDropEvent dropEvent(QPointF(pos), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropEvent);
    }
};

// The grid's lines must be those a fresh grid builds from the same rows.
void expectSameAsFresh(Grid &g, const char *when)
{
    // The fresh grid takes over the groups, sort keys and summaries of the tested one and builds
    // its lines from the dataset as it is now. The grid's own column filters are not copied, so a
    // grid with one set need not match.
    GroupingGrid fresh(widgets_test::boxes());
    fresh.setDataSource(&g.items.source);
    fresh.setColumns({"ID", "City", "Kind", "Qty", "Day", "Note"});
    for (int c : g.grid.groupColumns())
        fresh.groupBy(c);
    for (const auto &k : g.grid.sortKeys())
        fresh.sortBy(k.column, k.descending ? Qt::DescendingOrder : Qt::AscendingOrder, true);
    for (int c = 0; c < g.grid.columnCount(); ++c)
        for (auto place :
             {GroupingGrid::Place::GroupRow, GroupingGrid::Place::GroupFooter, GroupingGrid::Place::GridFooter})
            fresh.setSummary(place, c, g.grid.summary(place, c));
    // Closed groups hide their rows, so both grids are opened fully before comparing; the tested
    // grid stays open afterwards.
    fresh.expandAll();
    g.grid.expandAll();
    QStringList want;
    for (size_t i = 0; i < fresh.lineCount(); ++i)
        want << fresh.lineText(i, -1) + QLatin1Char('|') + fresh.lineText(i, 0) + QLatin1Char('|')
                + fresh.lineText(i, 3);
    QStringList got;
    for (size_t i = 0; i < g.grid.lineCount(); ++i)
        got << g.grid.lineText(i, -1) + QLatin1Char('|') + g.grid.lineText(i, 0) + QLatin1Char('|')
                + g.grid.lineText(i, 3);
    // The common part is compared first, so a failure names the first line that differs and not
    // just two unequal counts.
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i)
        ASSERT_EQ(got[i].toStdString(), want[i].toStdString()) << when << ", line " << i;
    ASSERT_EQ(got.size(), want.size()) << when;
    for (int c = 0; c < g.grid.columnCount(); ++c)
        EXPECT_EQ(g.grid.footerText(c), fresh.footerText(c)) << when << " footer of column " << c;
}

} // namespace

TEST(GroupingGrid, GroupsByTwoLevelsWithCountsSumsAndFooters)
{
    // Rows 1, 4, 7 and 10 are in Архангельск (sum 22), 3, 6, 9 and 12 in Москва (30), 2, 5, 8 and
    // 11 in Ярославль (26).
    Grid g(12);
    auto &grid = g.grid;
    EXPECT_EQ(grid.lineCount(), 12u);
    grid.setSummary(GroupingGrid::Place::GroupRow, 1, SummaryType::Count);
    grid.setSummary(GroupingGrid::Place::GroupRow, 2, SummaryType::Count);
    grid.setSummary(GroupingGrid::Place::GroupRow, 3, SummaryType::Sum);
    grid.groupBy(1);
    EXPECT_EQ(str(g.lines()),
              str(QStringList({"G0:Город : Архангельск (COUNT=4, Sum=22)", "G0:Город : Москва (COUNT=4, Sum=30)",
                               "G0:Город : Ярославль (COUNT=4, Sum=26)"})))
        << "groups start closed, in Russian order, the count listed once";
    grid.groupBy(2);
    const long long moscow = g.lineOfGroup("Город : Москва");
    grid.setGroupExpanded(grid.lineAt(size_t(moscow)).group, true);
    EXPECT_EQ(str(g.lines().mid(1, 6)),
              str(QStringList({"G0:Город : Москва (COUNT=4, Sum=30)", "G1:Вид : а (COUNT=1, Sum=9)",
                               "G1:Вид : А (COUNT=1, Sum=3)", "G1:Вид : б (COUNT=1, Sum=12)",
                               "G1:Вид : в (COUNT=1, Sum=6)", "F0"})))
        << "lower case before upper, each its own group";
    const long long b = g.lineOfGroup("Вид : б");
    grid.setGroupExpanded(grid.lineAt(size_t(b)).group, true);
    EXPECT_EQ(str(g.lines().mid(4, 3)), str(QStringList({"G1:Вид : б (COUNT=1, Sum=12)", "D:12", "F1"})));

    grid.setSummary(GroupingGrid::Place::GroupFooter, 3, SummaryType::Max);
    grid.setSummary(GroupingGrid::Place::GridFooter, 4, SummaryType::Max);
    grid.setSummary(GroupingGrid::Place::GridFooter, 3, SummaryType::Average);
    EXPECT_EQ(grid.lineText(6, 3), QString("12")) << "the group footer's maximum";
    EXPECT_EQ(grid.lineText(8, 3), QString("12")) << "the outer group's footer";
    EXPECT_EQ(grid.footerText(4), qs(db::Value::fromDate(db::dayNumber(2024, 1, 13)).toText()));
    // The quantities 1 to 12 add up to 78, and 78 / 12 is written with a decimal comma.
    EXPECT_EQ(grid.footerText(3), QString("6,5"));

    // closing the outer group hides everything inside it, opening shows it as it was
    grid.setGroupExpanded(grid.lineAt(size_t(moscow)).group, false);
    EXPECT_EQ(grid.lineCount(), 3u);
    grid.setGroupExpanded(grid.lineAt(size_t(moscow)).group, true);
    // Three cities, four kinds, row 12, its footer and the footer of Москва: б is open again, as
    // closing the outer group did not close it.
    EXPECT_EQ(grid.lineCount(), 3u + 4 + 1 + 1 + 1);
    grid.collapseAll();
    EXPECT_EQ(grid.lineCount(), 3u);
    grid.expandAll();
    // Three cities, twelve kinds each with a footer, twelve rows and three outer footers give 42.
    EXPECT_EQ(grid.lineCount(), 3 + 2 * 12 + 12 + 3u) << "every city has four kinds of one row each";
    grid.ungroup(1);
    grid.ungroup(2);
    EXPECT_EQ(grid.lineCount(), 12u);
}

// Row by row the grid must end where a fresh grid over the same rows starts:
// with a number as the rows' sort key (compared one by one) and with a text
// (sorted on packed ranks when built).
class FollowsTheDataSet : public ::testing::TestWithParam<int> { };

// Each step makes one random change to the dataset and then compares the grid with a fresh one, so
// a failure names the step that caused it. The dataset itself is ordered by Note, so an edited
// note can move a record there too, while the grid sorts by the parameter's column.
TEST_P(FollowsTheDataSet, PostedEditedDeletedAndFilteredRows)
{
    Grid g(30);
    auto &grid = g.grid;
    grid.setSummary(GroupingGrid::Place::GroupRow, 3, SummaryType::Sum);
    grid.setSummary(GroupingGrid::Place::GroupFooter, 4, SummaryType::Min);
    grid.setSummary(GroupingGrid::Place::GridFooter, 3, SummaryType::Sum);
    grid.setSummary(GroupingGrid::Place::GridFooter, 4, SummaryType::Max);
    grid.groupBy(1);
    grid.groupBy(2);
    grid.sortBy(GetParam(), Qt::DescendingOrder, true);
    g.items.ds.setIndexFieldNames("Note");
    const std::string order = g.items.ds.indexFieldNames();

    // The seed is fixed, so a build repeats the same steps on every run.
    std::mt19937 rnd(7);
    // Тверь is in none of the first 30 rows, so its group appears only through the changes below.
    const char *cities[] = {"Москва", "Тверь", "Архангельск", "Ярославль"};
    int next = 100;
    for (int step = 0; step < 60; ++step) {
        // 0 adds, 1 edits, 2 deletes and 3 changes the filter. When the dataset is empty, an edit
        // or a deletion becomes a filter change instead, as there is no record to work on.
        const int what = int(rnd() % 4);
        if (what == 0) {
            g.items.add(next++, cities[rnd() % 4], rnd() % 2 ? "а" : "я", int(rnd() % 50),
                        db::dayNumber(2023, 5, 1) + int(rnd() % 300));
        } else if (what == 1 && !g.items.ds.isEmpty()) {
            g.items.ds.setRecNo(1 + int(rnd() % unsigned(g.items.ds.recordCount())));
            g.items.ds.edit();
            // A new city moves the row to another group and may empty the old one; the other
            // values can change its place in the sort, the summaries and whether it passes the
            // filter.
            g.items.ds.fieldByName("City").setAsString(cities[rnd() % 4]);
            g.items.ds.fieldByName("Qty").setAsInteger(int(rnd() % 50));
            g.items.ds.fieldByName("Note").setAsString("правка " + std::to_string(rnd() % 40));
            g.items.ds.fieldByName("Day").setValue(db::Value::fromDate(db::dayNumber(2022, 1, 1) + int(rnd() % 900)));
            g.items.ds.post();
        } else if (what == 2 && !g.items.ds.isEmpty()) {
            g.items.ds.setRecNo(1 + int(rnd() % unsigned(g.items.ds.recordCount())));
            g.items.ds.deleteRecord();
        } else {
            g.items.ds.setFilterText(rnd() % 2 ? "Qty > 10" : "City <> 'Тверь'");
            g.items.ds.setFiltered(rnd() % 3 != 0);
        }
        expectSameAsFresh(g, ("after step " + std::to_string(step)).c_str());
        // An assertion that fails inside the helper ends only the helper, so the loop has to stop
        // by itself.
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(g.items.ds.indexFieldNames(), order) << "the grid never changes the dataset's order";
}

// Column 3 is the number Qty and column 5 the text Note.
INSTANTIATE_TEST_SUITE_P(GroupingGrid, FollowsTheDataSet, ::testing::Values(3, 5));

// The focus stays on the group the user chose, known by its values, whatever
// the grid frees and makes again underneath: a group made anew in the memory
// of one that went is another group. A group that is gone hands the focus to
// the group that now follows it.
TEST(GroupingGrid, FocusFollowsTheGroupAcrossRowChangesAndRebuilds)
{
    // One change made while the focus is on the open group Тверь, and how the focused group row
    // must begin afterwards: with the same city, or with the next one when Тверь has gone.
    struct Case {
        const char *what;
        std::function<void(Grid &)> change;
        const char *focused; // the group row the focus is on afterwards
    };
    // The assertion leaves only the lambda, which is why the loop below checks HasFatalFailure().
    // For Qty the text has to hold a number.
    auto edit = [](Grid &g, int id, const char *field, const std::string &text) {
        ASSERT_TRUE(g.items.find(id));
        g.items.ds.edit();
        if (std::string(field) == "Qty")
            g.items.ds.fieldByName(field).setAsInteger(std::stoi(text));
        else
            g.items.ds.fieldByName(field).setAsString(text);
        g.items.ds.post();
    };
    // With row 3 moved to Астрахань the cities are Архангельск, Астрахань, Кострома, Ярославль.
    // The focus goes to Ярославль, which followed Тверь, and not to the group the row went to.
    const Case cases[] = {
        {"the focused group's only row edited in a column not grouped", [&](Grid &g) { edit(g, 3, "Qty", "77"); },
         "Город : Тверь"},
        {"another group's only row moved to a new group", [&](Grid &g) { edit(g, 5, "City", "Углич"); },
         "Город : Тверь"},
        {"the focused group's only row moved to a new group before it",
         [&](Grid &g) { edit(g, 3, "City", "Астрахань"); }, "Город : Ярославль"},
        {"the focused group's only row deleted",
         [&](Grid &g) {
             ASSERT_TRUE(g.items.find(3));
             g.items.ds.deleteRecord();
         },
         "Город : Ярославль"},
        {"the rows sorted again", [](Grid &g) { g.grid.sortBy(3, Qt::DescendingOrder, false); }, "Город : Тверь"},
        {"the grid's own filter on another column", [](Grid &g) { g.grid.setColumnFilter(2, QStringLiteral("а")); },
         "Город : Тверь"},
        {"the dataset's filter changed",
         [](Grid &g) {
             g.items.ds.setFilterText("ID <> 1");
             g.items.ds.setFiltered(true);
         },
         "Город : Тверь"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Grid g(0);
        // Архангельск 1, 2; Кострома 5; Тверь 3; Ярославль 4, 6
        g.items.add(1, "Архангельск", "а", 1, 1);
        g.items.add(2, "Архангельск", "а", 2, 2);
        g.items.add(3, "Тверь", "а", 3, 3);
        g.items.add(4, "Ярославль", "а", 4, 4);
        g.items.add(5, "Кострома", "а", 5, 5);
        g.items.add(6, "Ярославль", "б", 6, 6);
        g.grid.show();
        g.grid.groupBy(1);
        const long long tver = g.lineOfGroup("Город : Тверь");
        ASSERT_GE(tver, 0);
        g.grid.setFocusedLine(tver);
        // The group is opened as well, so the check at the end can tell whether a group that
        // survives the change keeps its open state.
        g.grid.setGroupExpanded(g.grid.lineAt(size_t(tver)).group, true);
        // Made after the first focus move, so it records only the signals of the change itself.
        QSignalSpy moved(&g.grid, &GroupingGrid::focusedLineChanged);
        c.change(g);
        if (HasFatalFailure())
            return;
        QApplication::processEvents();
        const long long at = g.grid.focusedLine();
        // No focus (-1) or a focus on a line that is no group gives a text matching none of the
        // cases, so the check fails with a readable message.
        const QString text = at >= 0 && g.grid.lineAt(size_t(at)).kind == Kind::Group ? g.grid.lineText(size_t(at), -1)
                                                                                      : QStringLiteral("(no group)");
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.focused))) << text.toStdString();
        if (text.startsWith(QStringLiteral("Город : Тверь"))) {
            EXPECT_TRUE(g.grid.model().isExpanded(g.grid.lineAt(size_t(at)).group)) << "and it is still open";
        } else {
            ASSERT_FALSE(moved.isEmpty()) << "a focus handed over is told";
            EXPECT_EQ(moved.last()[0].toLongLong(), at);
        }
    }
}

TEST(GroupingGrid, OwnFilterOffersDistinctValuesAndFiltersOnlyTheGrid)
{
    Grid g(9);
    auto &grid = g.grid;
    EXPECT_EQ(grid.filterValues(1), QStringList({"Архангельск", "Москва", "Ярославль"}));
    QMenu *menu = grid.filterMenu(1);
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[0]->text(), QString("(all)"));
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    // Entry 0 is (all) and the values follow in order, so entry 2 is Москва, with rows 3, 6 and 9.
    menu->actions()[2]->trigger();
    EXPECT_EQ(grid.lineCount(), 3u);
    EXPECT_EQ(grid.columnFilter(1), std::optional<QString>("Москва"));
    EXPECT_EQ(g.items.ds.recordCount(), 9) << "the dataset keeps all its rows";
    // Row 50 passes the filter on Москва and row 51 does not, so the lines grow from 3 to 4.
    g.items.add(50, "Москва", "а", 1, 1);
    g.items.add(51, "Тверь", "а", 1, 1);
    EXPECT_EQ(grid.lineCount(), 4u) << "new rows pass the grid's filter or not";
    delete menu;
    menu = grid.filterMenu(1);
    menu->actions()[0]->trigger();
    EXPECT_EQ(grid.lineCount(), 11u);
    delete menu;
}

TEST(GroupingGrid, SortsByTitleClicksAndCtrlAddsKeys)
{
    Grid g(6);
    auto &grid = g.grid;
    grid.show();
    QHeaderView *header = grid.header();
    auto clickTitle = [&](int column, Qt::KeyboardModifiers mods) {
        // 10 pixels from the left edge hits the title and stays clear of the drop-down at its
        // right end.
        const int x = header->sectionViewportPosition(column) + 10;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, mods, QPoint(x, header->height() / 2));
    };
    clickTitle(2, Qt::NoModifier);
    EXPECT_EQ(grid.sortOrder(2), Qt::AscendingOrder);
    QStringList ids;
    for (size_t i = 0; i < grid.lineCount(); ++i)
        ids << grid.lineText(i, 0);
    EXPECT_EQ(str(ids), str(QStringList({"1", "5", "3", "4", "2", "6"}))) << "а, а, А, б, в, в; ties in dataset order";
    // The first Ctrl+click adds ID as a second, ascending key and the next one turns it to
    // descending. Only rows of equal kind change places: 1, 5 becomes 5, 1 and 2, 6 becomes 6, 2.
    clickTitle(0, Qt::ControlModifier);
    clickTitle(0, Qt::ControlModifier);
    EXPECT_EQ(grid.sortOrder(0), Qt::DescendingOrder);
    ids.clear();
    for (size_t i = 0; i < grid.lineCount(); ++i)
        ids << grid.lineText(i, 0);
    EXPECT_EQ(str(ids), str(QStringList({"5", "1", "3", "4", "6", "2"})));
    clickTitle(3, Qt::NoModifier);
    EXPECT_FALSE(grid.sortOrder(2).has_value()) << "a plain click replaces the keys";
    EXPECT_FALSE(grid.sortOrder(0).has_value());
}

TEST(GroupingGrid, DragsTitlesOntoThePanelAndButtonsBack)
{
    Grid g(6);
    auto &grid = g.grid;
    grid.show();
    g.drop(grid.groupPanel(), 1, "header", QPoint(20, 10));
    EXPECT_EQ(grid.groupColumns(), QList<int>({1}));
    g.drop(grid.groupPanel(), 2, "header", QPoint(2, 10));
    EXPECT_EQ(grid.groupColumns(), QList<int>({2, 1})) << "dropped before the first button";
    const QRect second = grid.groupButtonRect(1);
    // Column 1 is grouped already, so a drop from the panel moves its button to the front instead
    // of adding it again.
    g.drop(grid.groupPanel(), 1, "panel", QPoint(1, 10));
    EXPECT_EQ(grid.groupColumns(), QList<int>({1, 2})) << "buttons reorder";
    (void)second;
    g.drop(grid.header()->viewport(), 1, "panel", QPoint(5, 5));
    EXPECT_EQ(grid.groupColumns(), QList<int>({2})) << "a button dropped on the titles ungroups";
    EXPECT_EQ(grid.visualIndex(1), 0) << "and puts the column where it was dropped";
    // Calls the end of a drag directly, with the action Qt gives when no target took the drop.
    grid.groupButtonDragFinished(2, Qt::IgnoreAction);
    EXPECT_TRUE(grid.groupColumns().isEmpty()) << "a button dropped off the panel ungroups";
    grid.setColumnVisible(3, false);
    EXPECT_FALSE(grid.visibleColumns().contains(3));
    g.drop(grid.header()->viewport(), 3, "chooser", QPoint(5, 5));
    EXPECT_TRUE(grid.visibleColumns().contains(3)) << "a column from the chooser comes back";
}

TEST(GroupingGrid, SelectsWithCtrlShiftAndKeysAndOpensGroupsByKeyboard)
{
    Grid g(12);
    auto &grid = g.grid;
    grid.show();
    grid.setFocusedLine(1);
    grid.setFocusedLine(3, Qt::ShiftModifier);
    grid.setFocusedLine(6, Qt::ControlModifier);
    std::vector<db::RowId> rows = grid.selectedRows();
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(g.items.ds.fieldByName("ID").asInteger(), 7) << "the dataset's current record follows the grid";
    QWidget *body = grid.body();
    body->setFocus();
    QTest::keyClick(body, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid.selectedRows().size(), 2u) << "Shift+Down from 6: rows 6 and 7 (the range from the anchor)";
    QTest::keyClick(body, Qt::Key_Down);
    EXPECT_EQ(grid.selectedRows().size(), 1u);

    grid.groupBy(1);
    grid.groupBy(2);
    grid.setFocusedLine(0);
    QTest::keyClick(body, Qt::Key_Plus);
    EXPECT_TRUE(grid.model().isExpanded(grid.lineAt(0).group));
    QTest::keyClick(body, Qt::Key_Down);
    QTest::keyClick(body, Qt::Key_Right);
    EXPECT_EQ(grid.lineAt(2).kind, Kind::Data) << "the inner group opened";
    QTest::keyClick(body, Qt::Key_Down);
    QTest::keyClick(body, Qt::Key_Left);
    EXPECT_EQ(grid.focusedLine(), 1) << "Left from a row goes to its group";
    QTest::keyClick(body, Qt::Key_Left);
    EXPECT_EQ(grid.lineAt(2).kind, Kind::Group) << "and Left again closes it";
    QTest::keyClick(body, Qt::Key_Minus);
    EXPECT_EQ(grid.lineCount(), 3u) << "Minus on an inner closed group closes its parent";
}

TEST(GroupingGrid, MenusOfferWhatTheDataTypeAllows)
{
    Grid g(5);
    auto &grid = g.grid;
    // Maps each caption to whether its entry is enabled, leaving out separators. The map is
    // ordered by caption, so the order of the entries in the menu is not checked here.
    auto enabled = [&](int column) {
        std::map<QString, bool> out;
        QMenu *menu = grid.summaryMenu(GroupingGrid::Place::GridFooter, column);
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                out[a->text()] = a->isEnabled();
        delete menu;
        return out;
    };
    // Of these three types only the number takes a sum and an average, the number and the date
    // take a minimum and a maximum, and all three take a count.
    const std::map<QString, bool> date = enabled(4), text = enabled(1), number = enabled(3);
    EXPECT_EQ(date,
              (std::map<QString, bool> {{"Sum", false},
                                        {"Minimum", true},
                                        {"Maximum", true},
                                        {"Count", true},
                                        {"Average", false},
                                        {"None", true}}));
    EXPECT_EQ(text,
              (std::map<QString, bool> {{"Sum", false},
                                        {"Minimum", false},
                                        {"Maximum", false},
                                        {"Count", true},
                                        {"Average", false},
                                        {"None", true}}));
    EXPECT_EQ(
        number,
        (std::map<QString, bool> {
            {"Sum", true}, {"Minimum", true}, {"Maximum", true}, {"Count", true}, {"Average", true}, {"None", true}}));

    QMenu *menu = grid.columnMenu(1);
    QStringList captions;
    for (QAction *a : menu->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The positions in this list are the indexes used below: 1 sorts descending, 3 groups, 4
    // hides, 5 switches the chooser and 7 holds the alignment menu.
    EXPECT_EQ(captions,
              QStringList({"Sort ascending", "Sort descending", "-", "Group by this column", "Hide column",
                           "Column chooser", "-", "Text alignment", "Best fit", "-", "Best fit (all columns)"}));
    menu->actions()[1]->trigger();
    EXPECT_EQ(grid.sortOrder(1), Qt::DescendingOrder);
    menu->actions()[3]->trigger();
    EXPECT_EQ(grid.groupColumns(), QList<int>({1}));
    delete menu;
    // The menu is asked for again, so that its ticks and enabled entries reflect the sort and the
    // group just made.
    menu = grid.columnMenu(1);
    EXPECT_FALSE(menu->actions()[3]->isEnabled()) << "a grouped column cannot be grouped again";
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    QMenu *align = menu->actions()[7]->menu();
    align->actions()[1]->trigger();
    EXPECT_EQ(grid.column(1).alignment, Qt::AlignRight);
    menu->actions()[4]->trigger();
    EXPECT_FALSE(grid.visibleColumns().contains(1));
    menu->actions()[5]->trigger();
    EXPECT_TRUE(grid.isColumnChooserShown());
    delete menu;
    menu = grid.columnMenu(2);
    EXPECT_TRUE(menu->actions()[5]->isChecked()) << "ticked while the chooser is open";
    menu->actions()[5]->trigger();
    EXPECT_FALSE(grid.isColumnChooserShown());
    delete menu;
}

TEST(GroupingGrid, ReportsMouseReleasesAndHitsEveryPart)
{
    Grid g(5);
    auto &grid = g.grid;
    grid.setSummary(GroupingGrid::Place::GroupRow, 1, SummaryType::Count);
    grid.groupBy(1);
    grid.expandAll();
    grid.show();
    QSignalSpy spy(&grid, &GroupingGrid::mouseReleased);
    QWidget *vp = grid.bodyViewport();
    const int lh = grid.lineHeight();
    QTest::mouseClick(vp, Qt::RightButton, Qt::ShiftModifier, QPoint(30, lh / 2));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(spy[0][1].value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    const QPoint at = spy[0][2].toPoint();
    // The signal gives the position in the grid's own coordinates, so it goes to hitTest() as it
    // is; points in the body, header or footer have to be mapped first.
    GroupingGrid::Hit hit = grid.hitTest(at);
    EXPECT_EQ(hit.area, GroupingGrid::Area::GroupRow);
    hit = grid.hitTest(vp->mapTo(&grid, QPoint(30, lh + lh / 2)));
    EXPECT_EQ(hit.area, GroupingGrid::Area::DataRow);
    EXPECT_EQ(hit.column, 0);
    // Архангельск has rows 1 and 4, so its footer is three lines below its group row.
    const long long footerLine = g.lineOfGroup("Город : Архангельск") + 3;
    ASSERT_EQ(grid.lineAt(size_t(footerLine)).kind, Kind::GroupFooter);
    hit =
        grid.hitTest(vp->mapTo(&grid, QPoint(grid.header()->sectionViewportPosition(3) + 5, int(footerLine) * lh + 2)));
    EXPECT_EQ(hit.area, GroupingGrid::Area::GroupFooter);
    EXPECT_EQ(hit.column, 3);
    hit = grid.hitTest(grid.footer()->mapTo(&grid, QPoint(grid.header()->sectionViewportPosition(4) + 5, 5)));
    EXPECT_EQ(hit.area, GroupingGrid::Area::GridFooter);
    EXPECT_EQ(hit.column, 4);
    hit =
        grid.hitTest(grid.header()->viewport()->mapTo(&grid, QPoint(grid.header()->sectionViewportPosition(2) + 5, 5)));
    EXPECT_EQ(hit.area, GroupingGrid::Area::Header);
    EXPECT_EQ(hit.column, 2);
}

TEST(GroupingGrid, RowPreviewSwitchesAndTellsListeners)
{
    Grid g(3);
    auto &grid = g.grid;
    grid.setPreviewField("Note");
    QSignalSpy spy(&grid, &GroupingGrid::rowPreviewShownChanged);
    EXPECT_FALSE(grid.isRowPreviewShown());
    grid.setRowPreviewShown(true);
    grid.setRowPreviewShown(true);
    EXPECT_TRUE(grid.isRowPreviewShown());
    ASSERT_EQ(spy.count(), 1);
    grid.show();
    const int lh = grid.lineHeight();
    const GroupingGrid::Hit second = grid.hitTest(grid.bodyViewport()->mapTo(&grid, QPoint(5, lh + lh / 2 + 2)));
    EXPECT_EQ(second.line, 0) << "a row with its preview is taller";
    grid.setRowPreviewShown(false);
    EXPECT_EQ(spy.count(), 2);
    for (QWidget *part : {grid.body(), grid.bodyViewport(), static_cast<QWidget *>(grid.header()), grid.groupPanel()})
        EXPECT_EQ(GroupingGrid::of(part), &grid);
    QWidget other;
    EXPECT_EQ(GroupingGrid::of(&other), nullptr);
    EXPECT_EQ(GroupingGrid::of(nullptr), nullptr);
}

// Group rows do not scroll sideways with the columns: their box and text stay
// at the left, so a click on the box opens and closes the group whatever the scroll.
TEST(GroupingGrid, GroupRowsStayWhenTheColumnsScrollSideways)
{
    Grid g(6);
    auto &grid = g.grid;
    // 220 pixels are too narrow for the six columns, so the body can scroll sideways.
    grid.resize(220, 300);
    grid.show();
    grid.groupBy(1);
    auto *body = qobject_cast<QAbstractScrollArea *>(grid.body());
    ASSERT_NE(body, nullptr);
    QScrollBar *bar = body->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    // The columns have now moved by more than 100 pixels, yet the click at x = 8 has to hit the
    // box of the group row.
    bar->setValue(bar->maximum());
    ASSERT_EQ(grid.lineAt(0).kind, Kind::Group);
    const GroupRef group = grid.lineAt(0).group;
    const bool open = grid.model().isExpanded(group);
    QTest::mouseClick(grid.bodyViewport(), Qt::LeftButton, {}, QPoint(8, grid.lineHeight() / 2));
    EXPECT_NE(grid.model().isExpanded(grid.lineAt(0).group), open);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Assistive technology reads the grid as a pane of its group panel, a table
// of its lines with the titles as column headers, and its footer; cells are
// made when asked and go when the lines change or the grid goes.
TEST(GroupingGrid, AccessibleAsATableOfItsLines)
{
    // Held by pointer, so that the test can destroy the grid itself and then look for its cells.
    auto g = std::make_unique<Grid>(6);
    auto &grid = g->grid;
    grid.setPanelPrompt(QStringLiteral("Тяните сюда"));
    grid.setSummary(GroupingGrid::Place::GridFooter, 3, SummaryType::Sum);
    grid.show();
    QAccessibleInterface *pane = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->childCount(), 3);
    QAccessibleInterface *panel = pane->child(0);
    QAccessibleInterface *table = pane->child(1);
    QAccessibleInterface *footer = pane->child(2);
    EXPECT_EQ(panel->text(QAccessible::Name), QStringLiteral("Тяните сюда"));
    EXPECT_EQ(footer->text(QAccessible::Name), QStringLiteral("Число: 21"));
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->parent(), pane);
    QAccessibleTableInterface *t = table->tableInterface();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->columnCount(), 6);
    ASSERT_EQ(t->rowCount(), 6);
    // Table columns count the visible columns in order, so columns[c] turns one into the grid's
    // column number.
    const QList<int> columns = grid.visibleColumns();
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c) {
            QAccessibleInterface *cell = t->cellAt(r, c);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), grid.lineText(size_t(r), columns[c])) << r << "," << c;
            EXPECT_EQ(cell->role(), QAccessible::Cell);
            EXPECT_EQ(cell->parent(), table);
            // Asking for a cell by its index has to give the same object again, not a second one
            // for the same place.
            EXPECT_EQ(table->child(table->indexOfChild(cell)), cell);
        }
    EXPECT_EQ(t->cellAt(6, 0), nullptr);
    QAccessibleTableCellInterface *city = t->cellAt(0, 1)->tableCellInterface();
    ASSERT_NE(city, nullptr);
    ASSERT_EQ(city->columnHeaderCells().size(), 1);
    EXPECT_EQ(city->columnHeaderCells()[0]->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(city->columnHeaderCells()[0]->text(QAccessible::Name), QStringLiteral("Город"));
    EXPECT_EQ(t->columnDescription(1), QStringLiteral("Город"));

    // the selection, both ways
    grid.setFocusedLine(2);
    EXPECT_EQ(t->selectedRows(), QList<int> {2});
    EXPECT_TRUE(t->cellAt(2, 0)->state().selected);
    EXPECT_FALSE(t->cellAt(1, 0)->state().selected);
    EXPECT_TRUE(t->selectRow(4));
    EXPECT_EQ(t->selectedRows(), QList<int>({2, 4}));
    EXPECT_TRUE(t->unselectRow(2));
    EXPECT_EQ(t->selectedRows(), QList<int> {4});

    // grouped: the old cells are gone, a group row's first cell reads its text
    const QAccessible::Id before = QAccessible::uniqueId(t->cellAt(0, 0));
    // Only the cell's id is kept: it can still be looked up after the cell is deleted, when a
    // pointer could no longer be used. The table and panel interfaces stay valid and tell the new
    // state.
    grid.groupBy(1);
    EXPECT_EQ(QAccessible::accessibleInterface(before), nullptr);
    EXPECT_EQ(panel->text(QAccessible::Name), QStringLiteral("Город"));
    ASSERT_EQ(grid.lineAt(0).kind, Kind::Group);
    QAccessibleInterface *group = t->cellAt(0, 0);
    EXPECT_EQ(group->role(), QAccessible::TreeItem);
    EXPECT_EQ(group->text(QAccessible::Name), grid.lineText(0, -1));
    EXPECT_TRUE(group->state().expandable);
    EXPECT_EQ(t->cellAt(0, 1)->text(QAccessible::Name), QString());
    EXPECT_EQ(t->rowCount(), int(grid.lineCount()));

    // the grid goes, and its cells with it
    const QAccessible::Id cell = QAccessible::uniqueId(t->cellAt(1, 1));
    // The reference to the grid and the interface pointers are invalid from here on, so only the
    // id is used.
    g.reset();
    EXPECT_EQ(QAccessible::accessibleInterface(cell), nullptr);
}

TEST(GroupingGrid, TitleDropDownFiltersAndBestWidthFitsTheLongestText)
{
    Grid g(6);
    auto &grid = g.grid;
    grid.show();
    QHeaderView *header = grid.header();
    // 8 pixels from the right edge lies in the drop-down, unlike a click near the left edge, which
    // sorts.
    const int x = header->sectionViewportPosition(1) + header->sectionSize(1) - 8;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    QMenu *menu = grid.openMenu();
    ASSERT_TRUE(menu && menu->isVisible()) << "the title's drop-down opens its values";
    EXPECT_EQ(menu->actions().size(), 4);
    menu->actions()[1]->trigger();
    menu->close();
    EXPECT_EQ(grid.lineCount(), 2u) << "Архангельск: rows 1 and 4";
    EXPECT_FALSE(grid.sortOrder(1).has_value()) << "the drop-down does not sort";

    // Starts far too narrow, so the fit has to widen the column. The notes differ only in one
    // digit; the new width must hold such a text and add less than 80 pixels to it.
    grid.setColumnWidth(5, 20);
    grid.bestFitColumn(5);
    const int widest = grid.fontMetrics().horizontalAdvance(QStringLiteral("заметка 4"));
    EXPECT_GE(grid.columnWidth(5), widest);
    EXPECT_LT(grid.columnWidth(5), widest + 80);
}

TEST(GroupingGridCore, KeepsLessThanThirtyTwoBytesARow)
{
    Items items(20000);
    GroupingGrid grid(widgets_test::boxes());
    grid.setDataSource(&items.source);
    grid.setColumns({"ID", "City", "Kind", "Qty", "Day", "Note"});
    grid.sortBy(1, Qt::AscendingOrder, false);
    grid.groupBy(1);
    grid.groupBy(2);
    grid.setSummary(GroupingGrid::Place::GroupRow, 3, SummaryType::Sum);
    // The limit is 640000 bytes, and the sort, the two levels of groups and their sums have to fit
    // into it too.
    EXPECT_LT(grid.memoryBytes(), 32u * 20000);
}

TEST(GroupingGrid, AScrollEventThatFailsIsReportedAndTheGridGoesOn)
{
    Grid g(4);
    widgets_test::boxes().clear();
    // Moving the focus moves the dataset's cursor, which calls this handler. Its exception has to
    // end in one error box and not reach the caller.
    g.items.ds.afterScroll = [](db::DataSet &) { throw db::DataSetError("Переход запрещён"); };
    g.grid.setFocusedLine(2);
    ASSERT_EQ(widgets_test::boxes().shown(ui::BoxKind::Error).size(), 1);
    EXPECT_EQ(widgets_test::boxes().shown(ui::BoxKind::Error)[0].text, QStringLiteral("Переход запрещён"));
    EXPECT_EQ(g.grid.focusedLine(), 2) << "the grid keeps the row it was asked for";
    g.items.ds.afterScroll = nullptr;
    widgets_test::boxes().clear();
}

TEST(GroupingSheet, WritesTheGroupedGridWithTypedCells)
{
    Grid g(4);
    auto &grid = g.grid;
    grid.setColumnVisible(5, false);
    grid.setSummary(GroupingGrid::Place::GroupRow, 1, SummaryType::Count);
    grid.setSummary(GroupingGrid::Place::GridFooter, 3, SummaryType::Sum);
    grid.groupBy(1);
    // The groups are still closed on screen, yet with false the sheet takes the rows inside them
    // too.
    const widgets::GroupingSheet all(grid, false, QStringLiteral("Лист"));
    ASSERT_EQ(all.columns().size(), 5u) << "the visible columns only";
    std::vector<exporting::RowKind> kinds;
    exporting::Row row;
    for (size_t i = 0; i < all.rowCount(); ++i) {
        all.fillRow(i, row);
        kinds.push_back(row.kind);
    }
    using R = exporting::RowKind;
    // title; Архангельск: 1, 4; Москва: 3; Ярославль: 2; a footer after each group and the grid's
    EXPECT_EQ(kinds,
              (std::vector<R> {R::Title, R::Group, R::Data, R::Data, R::Footer, R::Group, R::Data, R::Footer, R::Group,
                               R::Data, R::Footer, R::Footer}));
    all.fillRow(1, row);
    EXPECT_EQ(row.cells[0].text, QStringLiteral("Город : Архангельск (COUNT=2)"));
    // Sheet row 0 is the title and row 1 the group, so row 2 is record 1, with quantity 1 and the
    // day 1 January plus one.
    all.fillRow(2, row);
    EXPECT_EQ(row.cells[0].kind, exporting::CellKind::Number);
    EXPECT_EQ(row.cells[1].kind, exporting::CellKind::Text);
    EXPECT_EQ(row.cells[1].text, QStringLiteral("Архангельск"));
    EXPECT_EQ(row.cells[3].kind, exporting::CellKind::Number);
    EXPECT_EQ(row.cells[3].number, 1);
    EXPECT_EQ(row.cells[4].kind, exporting::CellKind::Date);
    EXPECT_EQ(row.cells[4].dateTime.date(), QDate(2024, 1, 2));
    // The last row is the grid's own footer, where 1 + 2 + 3 + 4 gives 10.
    all.fillRow(all.rowCount() - 1, row);
    EXPECT_EQ(row.cells[3].number, 10) << "the grid footer's sum";

    // Opening the groups gives the data rows lines that can be focused: 0 is Архангельск, 1 and 2
    // its rows, 3 its footer, 4 Москва and 5 its row.
    grid.expandAll();
    grid.setFocusedLine(2); // row 4, in Архангельск
    grid.setFocusedLine(5, Qt::ControlModifier); // row 3, in Москва
    // With true only the selected rows are taken. Ярославль has none, so its group row is left out
    // as well.
    const widgets::GroupingSheet some(grid, true);
    kinds.clear();
    for (size_t i = 0; i < some.rowCount(); ++i) {
        some.fillRow(i, row);
        kinds.push_back(row.kind);
    }
    EXPECT_EQ(kinds, (std::vector<R> {R::Title, R::Group, R::Data, R::Group, R::Data}))
        << "the selected rows under their groups, no footers";
}
