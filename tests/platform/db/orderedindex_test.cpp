#include <platform/db/dataset.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace db;

// A text column's ordered index, made by the first sort on it: prefix likes
// read their candidates from it and sorts read ranks from it. Both must give
// exactly what a scan and a sort by plain comparisons give.

namespace {

// Names that meet at the edges of the collation: letter case, е/ё, the end
// of the alphabet, Latin look-alikes, the like's escapes, empty text and null.
const char *kStems[] = {"Нас",  "нас", "НАС", "Насос", "насос", "НаС", "Нас%ос", "Нас\\ос", "Нас_ос", "Нас ",
                        "Нар",  "Нат", "на",  "Н",     "ёж",    "еж",  "Ёлка",   "елка",    "Ежи",    "яма",
                        "Ящик", "я",   "яя",  "Я",     "ъ",     "ь",   "zeta",   "Zulu",    "Hac",    "H",
                        "abc",  "ABC", "%",   "\\",    "_",     "",    "1",      "10",      "9 мм"};
const char *kTails[] = {"", "", "ос", "ок", " клапан", "ёк", "Я", "a", "%", "\\"};

int g_nextId = 1;

void addRow(DataSet &ds, std::mt19937 &rng)
{
    std::uniform_int_distribution<int> stem(0, int(std::size(kStems)) - 1), tail(0, int(std::size(kTails)) - 1),
        code(0, 9);
    ds.append();
    ds.fieldByName("ID").setAsInteger(g_nextId++);
    const int s = stem(rng);
    if (s != 0 || code(rng) != 0) // now and then a null name
        ds.fieldByName("Name").setAsString(std::string(kStems[s]) + kTails[tail(rng)]);
    ds.fieldByName("Code").setAsInteger(code(rng));
    ds.post();
}

void fill(DataSet &ds, int rows, std::mt19937 &rng)
{
    ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                            FieldDef {.name = "Name", .type = DataType::String, .size = 30},
                            FieldDef {.name = "Code", .type = DataType::Int32}});
    ds.createDataSet();
    for (int i = 0; i < rows; ++i)
        addRow(ds, rng);
}

std::vector<int> shownIds(DataSet &ds)
{
    std::vector<int> ids;
    const Field &id = ds.fieldByName("ID");
    for (int i = 0; i < ds.recordCount(); ++i)
        ids.push_back(int(ds.valueAt(i, id).toInt()));
    return ids;
}

// Posts, edits and deletes rows, so the index has to follow: a few, or so
// many that it is made anew.
void change(DataSet &ds, std::mt19937 &rng, int posts = 40)
{
    ds.setFiltered(false);
    for (int i = 0; i < posts; ++i)
        addRow(ds, rng);
    std::uniform_int_distribution<int> stem(0, int(std::size(kStems)) - 1);
    for (int i = 0; i < 40; ++i) {
        std::uniform_int_distribution<int> at(1, ds.recordCount());
        ds.setRecNo(at(rng));
        if (i % 4 == 0) {
            ds.deleteRecord();
            continue;
        }
        ds.edit();
        if (i % 4 == 1)
            ds.fieldByName("Code").setAsInteger(i); // the name stays
        else
            ds.fieldByName("Name").setAsString(std::string(kStems[stem(rng)]) + "ь");
        ds.post();
    }
}

struct Order {
    const char *name;
    IndexDef def; // empty fields: the natural order
};

const Order kOrders[] = {
    {"natural", {.name = "natural"}},
    {"ID", {.name = "byId", .fields = "ID"}},
    {"Name", {.name = "byName", .fields = "Name"}},
    {"Name desc", {.name = "byNameDesc", .fields = "Name", .descFields = "Name"}},
    {"Name without case", {.name = "byNameNoCase", .fields = "Name", .caseInsensitive = true}},
    {"Name desc, Code", {.name = "byNameCode", .fields = "Name;Code", .descFields = "Name"}},
    {"Code desc, Name", {.name = "byCodeName", .fields = "Code;Name", .descFields = "Code"}},
};

void useOrder(DataSet &ds, const Order &o)
{
    if (!o.def.fields.empty()) {
        ds.addIndexDef(o.def);
        ds.setIndexName(o.def.name);
    } else {
        ds.setIndexFieldNames("");
    }
}

// The filter gives the rows and order of the same filter made to scan (an
// "or" with a term that is never true cannot use the index); how many.
size_t expectSameAsScan(DataSet &ds, const std::string &filter)
{
    ds.setFilterText("(" + filter + ") or (ID < 0)");
    ds.setFiltered(true);
    const std::vector<int> scanned = shownIds(ds);
    ds.setFilterText(filter);
    EXPECT_EQ(shownIds(ds), scanned);
    return scanned.size();
}

} // namespace

// Every filter with a prefix like gives the rows and order of the same filter
// when it cannot use the index (an "or" with a term that is never true makes
// the filter scan), in every order, before and after the table changes.
TEST(OrderedIndex, PrefixLikeGivesWhatTheScanGives)
{
    std::mt19937 rng(7);
    DataSet ds("t");
    fill(ds, 3000, rng);
    ds.setIndexFieldNames("Name");
    ASSERT_EQ(ds.table()->orderedIndexCount(), 1u) << "made by the first sort on the column";

    const char *patterns[] = {
        "",   "%",  "%%",   "Нас%", "нас%", "НАС%", "Нас%ос", "Нас", "Нас\\%%", "Нас\\\\%", "Нас\\%", "Нас_%", "Нас %",
        "Н%", "ё%", "е%",   "Ё%",   "Е%",   "еж%",  "ёж%",    "я%",  "Я%",      "яя%",      "ъ%",     "ь%",    "z%",
        "Z%", "H%", "Hac%", "a%",   "%ос",  "1%",   "9%",     "\\%", "_%",      "中%",      "Нас%ок%"};
    const char *forms[] = {"Name like '%1'", "Name like '%1' and Code >= 3", "not (Code = 2) and Name like '%1'",
                           "Name like '%1' and Name like 'Н%'", "Name like '%1' and (Code = 1 or Code = 5)"};
    for (int round = 0; round < 2; ++round) {
        for (const Order &o : kOrders) {
            useOrder(ds, o);
            for (const char *pattern : patterns)
                for (const char *form : forms) {
                    std::string filter = form;
                    filter.replace(filter.find("%1"), 2, pattern);
                    SCOPED_TRACE(std::string(o.name) + ": " + filter + (round ? " (after changes)" : ""));
                    expectSameAsScan(ds, filter);
                }
            ds.setFiltered(false);
        }
        change(ds, rng);
    }
    EXPECT_EQ(ds.table()->orderedIndexCount(), 1u);
}

// A range on the name and a prefix like inside it, and a prefix that leaves
// only a few candidates in a large view (read by sorting them, not by a walk).
TEST(OrderedIndex, PrefixLikeInsideARangeAndWithFewCandidates)
{
    std::mt19937 rng(11);
    DataSet ds("t");
    fill(ds, 3000, rng);
    for (int i = 0; i < 5; ++i) {
        ds.append();
        ds.fieldByName("ID").setAsInteger(g_nextId++);
        ds.fieldByName("Name").setAsString("Юла " + std::to_string(i));
        ds.post();
    }
    ds.setIndexFieldNames("Name");
    auto compareWithScan = [&](const std::string &filter) {
        SCOPED_TRACE(filter);
        const size_t shown = expectSameAsScan(ds, filter);
        ds.setFiltered(false);
        return shown;
    };
    ds.setRange({Value::fromText("Нар")}, {Value::fromText("Нау")});
    EXPECT_GT(compareWithScan("Name like 'Нас%'"), 0u);
    EXPECT_EQ(compareWithScan("Name like 'Ю%'"), 0u) << "outside the range";
    ds.cancelRange();
    ds.setIndexFieldNames("ID");
    EXPECT_EQ(compareWithScan("Name like 'Юла%'"), 5u);
    EXPECT_EQ(compareWithScan("Name like 'Юла 3%' or Name like 'Юла 1'"), 2u);
    ds.setIndexFieldNames("Code;ID");
    EXPECT_EQ(compareWithScan("Name like 'юла%'"), 0u) << "the like respects letter case";
    EXPECT_EQ(compareWithScan("Name like 'Юла%' and Code is null"), 5u);
}

namespace {

// Each shown row after the one before it by the order's plain comparisons,
// the row ids breaking ties (ids grow with rows in these tables).
void expectInOrder(DataSet &ds, const Order &o, const std::string &when)
{
    const std::vector<int> ids = shownIds(ds);
    const std::string &fields = o.def.fields;
    const size_t split = fields.find(';');
    const std::vector<std::string> names = split == std::string::npos
        ? std::vector<std::string> {fields}
        : std::vector<std::string> {fields.substr(0, split), fields.substr(split + 1)};
    for (int i = 1; i < ds.recordCount(); ++i) {
        int c = 0;
        for (const std::string &f : names) {
            const Field &field = ds.fieldByName(f);
            c = Value::compare(ds.valueAt(i - 1, field), ds.valueAt(i, field), f == "Name" && o.def.caseInsensitive);
            if (o.def.descFields == f)
                c = -c;
            if (c != 0)
                break;
        }
        ASSERT_TRUE(c < 0 || (c == 0 && ids[size_t(i) - 1] < ids[size_t(i)]))
            << o.name << ": rows " << i - 1 << " and " << i << " " << when << " (ids " << ids[size_t(i) - 1] << ", "
            << ids[size_t(i)] << ", " << ds.valueAt(i - 1, ds.fieldByName("Name")).toText() << " / "
            << ds.valueAt(i, ds.fieldByName("Name")).toText() << ")";
    }
}

} // namespace

// A sort read from ranks is the order of the plain comparisons, with the row
// ids breaking ties, whether made at once or kept up as rows change.
TEST(OrderedIndex, SortsFromRanksKeepThePlainOrder)
{
    std::mt19937 rng(5);
    DataSet ds("t");
    fill(ds, 2000, rng);
    const Order &codeName = kOrders[std::size(kOrders) - 1];
    useOrder(ds, codeName);
    expectInOrder(ds, codeName, "by keys");
    EXPECT_EQ(ds.table()->orderedIndexCount(), 0u) << "a text column as a later key makes no index";
    for (const Order &o : kOrders) {
        if (o.def.fields.empty())
            continue;
        useOrder(ds, o);
        for (int round = 0; round < 2; ++round) {
            expectInOrder(ds, o, round ? "after changes" : "");
            change(ds, rng, round == 0 ? 40 : 1000);
            const std::vector<int> changed = shownIds(ds);
            ds.setIndexFieldNames("ID");
            useOrder(ds, o);
            EXPECT_EQ(shownIds(ds), changed) << o.name << ": sorted anew as kept up";
        }
    }
}

// Many texts posted into one spot of the order, each between the one before
// and the same neighbour, some equal to a neighbour: the ranks stay in order.
TEST(OrderedIndex, RanksFollowTextsPostedIntoOneSpot)
{
    DataSet ds("t");
    ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                            FieldDef {.name = "Name", .type = DataType::String, .size = 100},
                            FieldDef {.name = "Code", .type = DataType::Int32}});
    ds.createDataSet();
    int id = 1;
    auto post = [&](const std::string &name, int code) {
        ds.append();
        ds.fieldByName("ID").setAsInteger(id++);
        ds.fieldByName("Name").setAsString(name);
        ds.fieldByName("Code").setAsInteger(code);
        ds.post();
    };
    for (int i = 0; i < 400; ++i)
        post(i % 2 ? "а" : "в", i % 3);
    const Order byNameCode {"Name desc, Code", {.name = "byNameCode", .fields = "Name;Code", .descFields = "Name"}};
    useOrder(ds, byNameCode);
    std::string name = "б";
    for (int i = 0; i < 40; ++i, name += "а")
        post(name, i % 3); // each between the one before and "в"
    ds.setIndexFieldNames("ID");
    useOrder(ds, byNameCode);
    expectInOrder(ds, byNameCode, "after the first posts");
    for (int i = 0; i < 40; ++i, name += "я")
        post(i % 3 ? name : i % 2 ? "в" : "а", i % 3);
    ds.setIndexFieldNames("ID");
    useOrder(ds, byNameCode);
    expectInOrder(ds, byNameCode, "after more");
}

// A transient text column (values the program works out and keeps beside the
// stored ones) is kept in order the same way: written values are taken in.
TEST(OrderedIndex, TransientTextColumnsAreKeptInOrderToo)
{
    std::mt19937 rng(3);
    DataSet ds("t");
    fill(ds, 1000, rng);
    Table &table = *ds.table();
    const int look = table.addTransientColumn(FieldDef {.name = "Look", .type = DataType::String, .size = 40});
    std::uniform_int_distribution<int> stem(0, int(std::size(kStems)) - 1);
    auto write = [&](RowId row) { table.setTransientValue(row, look, Value::fromText(kStems[stem(rng)])); };
    for (RowId r = 0; r < table.rowSlots(); ++r)
        if (table.rowAlive(r))
            write(r);
    auto expectSortedByLook = [&](const char *when) {
        ds.setIndexFieldNames("ID");
        ds.setIndexFieldNames("Look");
        for (int i = 1; i < ds.recordCount(); ++i) {
            const RowId a = ds.rowAt(i - 1), b = ds.rowAt(i);
            const int c = Value::compare(table.value(a, look), table.value(b, look));
            ASSERT_TRUE(c < 0 || (c == 0 && a < b)) << when << ": rows " << i - 1 << " and " << i;
        }
    };
    expectSortedByLook("made");
    EXPECT_EQ(table.orderedIndexCount(), 1u);
    for (int i = 0; i < 100; ++i)
        write(ds.rowAt(int(rng() % uint32_t(ds.recordCount()))));
    change(ds, rng); // posts (the new rows' value is null), edits, deletes
    expectSortedByLook("after writes and changes");
    ds.setFilterText("(Look like 'Нас%') or (ID < 0)");
    ds.setFiltered(true);
    const std::vector<int> scanned = shownIds(ds);
    ds.setFilterText("Look like 'Нас%'");
    EXPECT_EQ(shownIds(ds), scanned);
    EXPECT_FALSE(scanned.empty());
}
