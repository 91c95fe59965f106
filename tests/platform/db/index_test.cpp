/*
 * Checks that searches and sorted views of an in-memory table stay right while its rows change.
 * Small fixed tables cover locate and lookup, their options, filters and descending order; a bare
 * Table covers the life of an index. Clones of a dataset work on the same table but hold their own
 * order and range, so changes made through one must show up in the others. The largest test makes
 * random changes through five such views and compares them with an order worked out from scratch.
 * The last one checks the copying of the row list by itself.
 */
#include <platform/db/dataset.h>
#include <platform/db/rowlist.h>

#include <gtest/gtest.h>

#include <random>

using namespace db;

namespace {

// The definition has to be set before createDataSet(). Rows are posted in the order given, which
// is also the order searches go by while no index is chosen, and the cursor ends on the first row.
void fill(DataSet &ds, const std::vector<std::pair<int, std::string>> &rows)
{
    ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                            FieldDef {.name = "Name", .type = DataType::String, .size = 20}});
    ds.createDataSet();
    for (const auto &[id, name] : rows) {
        ds.append();
        ds.fieldByName("ID").setAsInteger(id);
        ds.fieldByName("Name").setAsString(name);
        ds.post();
    }
    ds.first();
}

// The id of the row a locate lands on; 0 when it finds none.
int locateId(DataSet &ds, const std::string &name, LocateOptions options = {})
{
    // A successful locate moves the cursor, and the ID is read from the row it lands on. Callers
    // also rely on that move, and ids in the test data start at 1 so that 0 can mean no match.
    if (!ds.locate("Name", {Value::fromText(name)}, options))
        return 0;
    return int(ds.fieldByName("ID").asInteger());
}

// Locate and lookup answer from the table's index, and the index follows
// every change: posts of new rows, edits, deletes, and cancelled edits.
TEST(TableIndex, LocateAndLookupFollowPostsEditsDeletesAndCancels)
{
    DataSet ds("t");
    fill(ds, {{1, "насос"}, {2, "клапан"}, {3, "Насос"}, {4, "насос"}});
    EXPECT_EQ(locateId(ds, "насос"), 1);
    EXPECT_EQ(ds.table()->indexCount(), 1u) << "made on first use";
    EXPECT_EQ(locateId(ds, "Насос"), 3);
    EXPECT_EQ(locateId(ds, "задвижка"), 0);

    ds.append();
    ds.fieldByName("ID").setAsInteger(5);
    ds.fieldByName("Name").setAsString("задвижка");
    ds.post();
    EXPECT_EQ(locateId(ds, "задвижка"), 5) << "a posted row is found";

    // Rows 1 and 4 both hold "насос". Renaming row 1 must make the same search move on to row 4.
    ASSERT_TRUE(ds.locate("ID", {Value::fromInt(1)}));
    ds.edit();
    ds.fieldByName("Name").setAsString("датчик");
    ds.post();
    EXPECT_EQ(locateId(ds, "насос"), 4) << "an edited row is found by its new value only";
    EXPECT_EQ(locateId(ds, "датчик"), 1);

    // No row is chosen here: the cursor is still on row 1, where the last locateId() left it.
    // Another search put in between would change which row is edited.
    ds.edit();
    ds.fieldByName("Name").setAsString("отменено");
    ds.cancel();
    EXPECT_EQ(locateId(ds, "отменено"), 0) << "a cancelled edit leaves the index alone";
    EXPECT_EQ(locateId(ds, "датчик"), 1);

    ASSERT_TRUE(ds.locate("ID", {Value::fromInt(4)}));
    ds.deleteRecord();
    // Row 1 was renamed and row 4 deleted; row 3 is still there, but its "Насос" differs in case.
    EXPECT_EQ(locateId(ds, "насос"), 0) << "a deleted row is gone";
    EXPECT_EQ(ds.lookup("Name", {Value::fromText("клапан")}, "ID").toInt(), 2);
    EXPECT_TRUE(ds.lookup("Name", {Value::fromText("насос")}, "ID").isNull());
}

// Of several matching rows the first in the view's order wins, and rows the
// view does not show are never found.
TEST(TableIndex, TheFirstVisibleRowInViewOrderIsFound)
{
    DataSet ds("t");
    fill(ds, {{1, "б"}, {2, "а"}, {3, "а"}, {4, "а"}});
    ds.setIndexFieldNames("ID");
    ds.addIndexDef({.name = "desc", .fields = "ID", .descFields = "ID"});
    ds.setIndexName("desc");
    EXPECT_EQ(locateId(ds, "а"), 4);
    ds.setFilterText("ID < 4");
    ds.setFiltered(true);
    EXPECT_EQ(locateId(ds, "а"), 3);
    EXPECT_EQ(ds.lookup("Name", {Value::fromText("а")}, "ID").toInt(), 3);
    // The filter is already switched on, so the new text takes effect at once. Only row 1 is left
    // in view, and its name is "б".
    ds.setFilterText("ID = 1");
    EXPECT_EQ(locateId(ds, "а"), 0);
}

// The locate options: without regard to case through its own index, and by a
// leading part of the text.
TEST(TableIndex, CaseInsensitiveAndPartialKeyLocates)
{
    DataSet ds("t");
    fill(ds, {{1, "Клапан обратный"}, {2, "НАСОС"}, {3, "насос"}, {4, "ёмкость"}});
    struct Case {
        const char *key;
        LocateOptions options;
        int id;
    } cases[] = {
        {"насос", {.caseInsensitive = true}, 2},
        {"НаСоС", {.caseInsensitive = true}, 2},
        {"НаСоС", {}, 0},
        {"Ёмкость", {.caseInsensitive = true}, 4},
        {"клапан", {.caseInsensitive = true}, 0},
        {"Клап", {.partialKey = true}, 1},
        {"клап", {.partialKey = true}, 0},
        {"клап", {.caseInsensitive = true, .partialKey = true}, 1},
        {"нас", {.caseInsensitive = true, .partialKey = true}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(locateId(ds, c.key, c.options), c.id);
    }
    ds.first();
    ds.edit();
    ds.fieldByName("Name").setAsString("насосная");
    ds.post();
    EXPECT_EQ(locateId(ds, "НАСОСНАЯ", {.caseInsensitive = true}), 1) << "the case-insensitive index follows edits";
}

// An index kept through more changes than rebuilding it would cost is dropped;
// the next search makes it again and still answers right.
TEST(TableIndex, AnIndexUnusedThroughManyChangesIsDropped)
{
    // Works on the table directly, where the first ten rows get the ids 0 to 9, so the row holding
    // 7 is row 7.
    Table t(std::vector<FieldDef> {FieldDef {.name = "N", .type = DataType::Int32}});
    for (int i = 0; i < 10; ++i)
        t.insertRow({Value::fromInt(i)}, {true});
    std::vector<RowId> rows;
    ASSERT_TRUE(t.findRows(0, Value::fromInt(7), false, rows));
    EXPECT_EQ(rows, std::vector<RowId> {7});
    EXPECT_EQ(t.indexCount(), 1u);
    // No search comes between these updates, which is what lets the index go. The last step, i =
    // 69999, writes 70099 into row 9, and the search below looks for exactly that.
    for (int i = 0; i < 70000; ++i)
        t.updateRow(RowId(i % 10), {Value::fromInt(100 + i)}, {true});
    EXPECT_EQ(t.indexCount(), 0u);
    rows.clear();
    ASSERT_TRUE(t.findRows(0, Value::fromInt(100 + 69999), false, rows));
    EXPECT_EQ(rows, std::vector<RowId> {9});
    EXPECT_EQ(t.indexCount(), 1u);
}

// A clone takes its source's order without copying it, and then each side
// changes its own order alone.
TEST(TableIndex, CloneSharesTheOrderUntilEitherSideChanges)
{
    DataSet ds("t");
    std::vector<std::pair<int, std::string>> rows;
    // Names run against the ids: row 1 is "имя 5000" and row 5000 is "имя 1". An order by name
    // therefore cannot be mistaken for the order by id.
    for (int i = 1; i <= 5000; ++i)
        rows.push_back({i, "имя " + std::to_string(5001 - i)});
    fill(ds, rows);
    ds.setIndexFieldNames("Name");
    DataSet clone("clone");
    clone.cloneCursor(ds, false, true);
    EXPECT_EQ(clone.recordCount(), 5000);
    // The bounds compare as text, so only "имя 1" and "имя 10" lie within them; "имя 2" and "имя
    // 100" both sort after "имя 10".
    clone.setRange({Value::fromText("имя 1")}, {Value::fromText("имя 10")});
    EXPECT_EQ(clone.recordCount(), 2);
    // The row posted next is named "а", which lies outside that range, and the clone is expected
    // to show it first.
    clone.cancelRange();

    clone.append();
    clone.fieldByName("ID").setAsInteger(9999);
    clone.fieldByName("Name").setAsString("а");
    clone.post();
    EXPECT_EQ(ds.recordCount(), 5001) << "both see the shared table's new row";
    clone.first();
    ds.first();
    EXPECT_EQ(clone.fieldByName("ID").asInteger(), 9999);
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 9999);
    ds.setIndexFieldNames("ID");
    ds.first();
    clone.first();
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 1) << "the source's new order";
    EXPECT_EQ(clone.fieldByName("ID").asInteger(), 9999) << "the clone keeps its own";
}

// Views ordered by an integer column (ascending, descending, a link with
// nulls and repeats) stay right through random posts, edits and deletes:
// each shows the rows a fresh sort shows, each row is found at its place,
// locates land on the first match in view order, and clones with a range
// see the later changes as their source does.
TEST(TableIndex, ViewsOrderedByANumberFollowRandomChanges)
{
    DataSet ds("t");
    ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                            FieldDef {.name = "Grp", .type = DataType::Int32},
                            FieldDef {.name = "Name", .type = DataType::String, .size = 20}});
    ds.createDataSet();
    // The seed is fixed, so a failure repeats exactly. The checks draw from the same generator, so
    // changing how often they run also changes the edits that follow.
    std::mt19937 rng(5);
    int nextName = 0;
    // Values repeat on purpose: 5000 rows share 3000 possible ids and 40 groups, and about one
    // group in ten is null. Names cycle through n0 to n499, so at the start each belongs to ten
    // rows and a locate has to choose among them.
    auto setRow = [&](DataSet &d) {
        d.fieldByName("ID").setAsInteger(int(rng() % 3000));
        if (rng() % 10 == 0)
            d.fieldByName("Grp").clear();
        else
            d.fieldByName("Grp").setAsInteger(int(rng() % 40));
        d.fieldByName("Name").setAsString("n" + std::to_string(nextName++ % 500));
    };
    for (int i = 0; i < 5000; ++i) {
        ds.append();
        setRow(ds);
        ds.post();
    }
    ds.setIndexFieldNames("ID");
    DataSet down("down"), byGroup("byGroup"), group7("group7"), idRange("idRange");
    down.cloneCursor(ds, true);
    down.addIndexDef({.name = "desc", .fields = "ID;Name", .descFields = "ID"});
    down.setIndexName("desc");
    byGroup.cloneCursor(ds, true);
    byGroup.setIndexFieldNames("Grp");
    group7.cloneCursor(byGroup, false, true); // shares the order by Grp
    group7.setRange({Value::fromInt(7)}, {Value::fromInt(7)});
    idRange.cloneCursor(ds, false, true);
    idRange.setRange({Value::fromInt(1000)}, {Value::fromInt(1999)});

    const Table &t = *ds.table();
    // A null becomes -1, below the smallest real value of 0, so nulls sort first in ascending
    // order. The byGroup view starts its range at -2 to let them in.
    auto num = [&](RowId r, const char *col) {
        const Value v = t.value(r, t.columnIndex(col));
        return v.isNull() ? -1 : int(v.toInt());
    };
    auto name = [&](RowId r) { return t.value(r, t.columnIndex("Name")).toText(); };
    // Both ends of the range are included. In the descending view desc also stands for a second
    // key, since its index is the only one that goes on to Name.
    struct View {
        DataSet *ds;
        const char *col;
        bool desc;
        int from, to; // the range on col
    } views[] = {{&ds, "ID", false, -1, 1 << 30},
                 {&down, "ID", true, -1, 1 << 30},
                 {&byGroup, "Grp", false, -2, 1 << 30},
                 {&group7, "Grp", false, 7, 7},
                 {&idRange, "ID", false, 1000, 1999}};
    // Works out the expected rows by scanning the table and sorting, without using any index. The
    // ASSERT macros return only from this lambda, so the steps after a failed check still run.
    auto check = [&](int step) {
        for (const View &v : views) {
            SCOPED_TRACE(std::string(v.ds->name()) + " at step " + std::to_string(step));
            std::vector<RowId> expected;
            // Deleted rows leave their slot behind, so the scan covers every slot and skips the
            // dead ones.
            for (RowId r = 0; r < t.rowSlots(); ++r)
                if (t.rowAlive(r) && num(r, v.col) >= v.from && num(r, v.col) <= v.to)
                    expected.push_back(r);
            std::sort(expected.begin(), expected.end(), [&](RowId a, RowId b) {
                const int x = num(a, v.col), y = num(b, v.col);
                if (x != y)
                    return v.desc ? x > y : x < y;
                if (v.desc && name(a) != name(b))
                    return Value::compare(Value::fromText(name(a)), Value::fromText(name(b))) < 0;
                // The row id settles remaining ties. That leaves one possible order, which is
                // needed because std::sort does not keep equal elements in place.
                return a < b;
            });
            // The sizes must agree before the loops below, which index the view by expected
            // positions.
            ASSERT_EQ(v.ds->recordCount(), int(expected.size()));
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(v.ds->rowAt(int(i)), expected[i]) << i;
            // The reverse direction: positionOf() has to undo rowAt() for each row.
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(v.ds->positionOf(expected[i]), int(i));
            const std::string wanted = "n" + std::to_string(rng() % 500);
            const auto first =
                std::find_if(expected.begin(), expected.end(), [&](RowId r) { return name(r) == wanted; });
            ASSERT_EQ(v.ds->locate("Name", {Value::fromText(wanted)}), first != expected.end()) << wanted;
            if (first != expected.end()) {
                // recNo() counts from 1, while the position in expected counts from 0.
                ASSERT_EQ(v.ds->recNo(), int(first - expected.begin()) + 1) << wanted;
            }
        }
    };
    check(0);
    for (int step = 1; step <= 600; ++step) {
        // Changes go through a randomly chosen view, so clones write to the shared table as often
        // as the source does. A row set through group7 usually gets another group and then must
        // not appear in that view.
        DataSet &d = *views[rng() % std::size(views)].ds;
        const int what = int(rng() % 3);
        // An empty view can only be appended to: there is no row to edit or delete, and the
        // remainder by recordCount() below would divide by zero.
        if (what == 0 || d.isEmpty()) {
            d.append();
            setRow(d);
            d.post();
        } else {
            d.setRecNo(1 + int(rng() % unsigned(d.recordCount())));
            if (what == 1) {
                d.edit();
                setRow(d);
                d.post();
            } else {
                d.deleteRecord();
            }
        }
        if (step % 50 == 0)
            check(step);
    }
}

TEST(RowListSharing, ACopyIsSharedAndEachSideChangesAlone)
{
    std::vector<uint32_t> rows(10000);
    for (uint32_t i = 0; i < rows.size(); ++i)
        rows[i] = i;
    RowList a;
    a.assign(rows);
    RowList b = a;
    EXPECT_TRUE(b.sharesWith(a));
    // One insert and one erase bring b back to 10000 rows, so its contents, not its size, show the
    // split. a keeps its old first row and its own count.
    b.insert(0, 77777);
    b.erase(9000);
    EXPECT_FALSE(b.sharesWith(a));
    EXPECT_EQ(a.size(), 10000u);
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[9000], 9000u);
    EXPECT_EQ(b[0], 77777u);
    EXPECT_EQ(b.size(), 10000u);
    a.erase(0);
    EXPECT_EQ(a[0], 1u);
    // The earlier insert pushed row 0 to position 1 of b, and erasing it from a must leave it
    // there.
    EXPECT_EQ(b[1], 0u);
}

} // namespace
