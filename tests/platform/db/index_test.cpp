#include <platform/db/dataset.h>
#include <platform/db/rowlist.h>

#include <gtest/gtest.h>

#include <random>

using namespace db;

namespace {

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

    ASSERT_TRUE(ds.locate("ID", {Value::fromInt(1)}));
    ds.edit();
    ds.fieldByName("Name").setAsString("датчик");
    ds.post();
    EXPECT_EQ(locateId(ds, "насос"), 4) << "an edited row is found by its new value only";
    EXPECT_EQ(locateId(ds, "датчик"), 1);

    ds.edit();
    ds.fieldByName("Name").setAsString("отменено");
    ds.cancel();
    EXPECT_EQ(locateId(ds, "отменено"), 0) << "a cancelled edit leaves the index alone";
    EXPECT_EQ(locateId(ds, "датчик"), 1);

    ASSERT_TRUE(ds.locate("ID", {Value::fromInt(4)}));
    ds.deleteRecord();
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
    Table t(std::vector<FieldDef> {FieldDef {.name = "N", .type = DataType::Int32}});
    for (int i = 0; i < 10; ++i)
        t.insertRow({Value::fromInt(i)}, {true});
    std::vector<RowId> rows;
    ASSERT_TRUE(t.findRows(0, Value::fromInt(7), false, rows));
    EXPECT_EQ(rows, std::vector<RowId> {7});
    EXPECT_EQ(t.indexCount(), 1u);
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
    for (int i = 1; i <= 5000; ++i)
        rows.push_back({i, "имя " + std::to_string(5001 - i)});
    fill(ds, rows);
    ds.setIndexFieldNames("Name");
    DataSet clone("clone");
    clone.cloneCursor(ds, false, true);
    EXPECT_EQ(clone.recordCount(), 5000);
    clone.setRange({Value::fromText("имя 1")}, {Value::fromText("имя 10")});
    EXPECT_EQ(clone.recordCount(), 2);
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

TEST(RowListSharing, ACopyIsSharedAndEachSideChangesAlone)
{
    std::vector<uint32_t> rows(10000);
    for (uint32_t i = 0; i < rows.size(); ++i)
        rows[i] = i;
    RowList a;
    a.assign(rows);
    RowList b = a;
    EXPECT_TRUE(b.sharesWith(a));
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
    EXPECT_EQ(b[1], 0u);
}

} // namespace
