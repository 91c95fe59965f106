// The grouping core alone, over the engine, with no Qt: groups known by their
// values across rebuilds and row changes, and aggregates equal to a count
// made by hand from the dataset's rows.

#include <platform/db/dataset.h>
#include <platform/db/field.h>
#include <platform/grouping/groupingcore.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using widgets::GroupId;
using widgets::GroupingCore;
using widgets::GroupRef;
using widgets::SummaryType;
using Place = GroupingCore::Place;

namespace {

// These serve as column indexes into the core, so their order must match the field list that
// group() passes to setDataSet.
enum Column { kId, kCity, kKind, kQty };

// The core is given a pointer to ds. Since members are destroyed in reverse order, core goes
// first, while the dataset it was given still exists; keep ds declared above it.
struct Items {
    db::DataSet ds {"Items"};
    GroupingCore core;

    Items()
    {
        ds.setStoredDefinition({db::FieldDef {.name = "ID", .type = db::DataType::Int32},
                                db::FieldDef {.name = "City", .type = db::DataType::String, .size = 20},
                                db::FieldDef {.name = "Kind", .type = db::DataType::String, .size = 20},
                                db::FieldDef {.name = "Qty", .type = db::DataType::Int32}});
        ds.createDataSet();
    }

    // Grouped by city, then kind, with the quantity's sum, minimum and maximum.
    void group()
    {
        // Tests add their first rows before calling this, so the first refresh builds from rows
        // already there, while later posts and deletes must reach the core through the dataset.
        core.setDataSet(
            &ds, {&ds.fieldByName("ID"), &ds.fieldByName("City"), &ds.fieldByName("Kind"), &ds.fieldByName("Qty")});
        // Each summary is set for a different place, yet expectExact asks for all three on every
        // group and on the total. A value must therefore be readable wherever it was requested.
        core.setSummary(Place::GroupRow, kQty, SummaryType::Sum);
        core.setSummary(Place::GroupFooter, kQty, SummaryType::Min);
        core.setSummary(Place::GridFooter, kQty, SummaryType::Max);
        // The flag beside each sort column means descending: false here gives ascending cities and
        // kinds, and the first test passes true to run them backwards.
        core.setLayout({kCity, kKind}, {{kCity, false}, {kKind, false}});
        core.refresh();
    }

    void add(int id, const std::string &city, const std::string &kind, int qty)
    {
        ds.append();
        ds.fieldByName("ID").setAsInteger(id);
        ds.fieldByName("City").setAsString(city);
        ds.fieldByName("Kind").setAsString(kind);
        ds.fieldByName("Qty").setAsInteger(qty);
        ds.post();
    }

    // Moves the dataset to the row as well as reporting success; edit() and remove() rely on that,
    // since they act on the current record.
    bool find(int id) { return ds.locate("ID", {db::Value::fromInt(id)}); }

    void edit(int id, const char *field, const db::Value &v)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so callers have to
        // check HasFatalFailure() before going on.
        ASSERT_TRUE(find(id));
        ds.edit();
        ds.fieldByName(field).setValue(v);
        ds.post();
    }

    void remove(int id)
    {
        ASSERT_TRUE(find(id));
        ds.deleteRecord();
    }

    // With no kind the path has one value and names the city's group; with one it names the kind
    // inside that city. The id carries the layout generation of the moment, so one built before a
    // change of grouping finds nothing after it.
    GroupId id(const std::string &city, const std::string &kind = {}) const
    {
        GroupId g {core.layoutGeneration(), {db::Value::fromText(city)}};
        if (!kind.empty())
            g.path.push_back(db::Value::fromText(kind));
        return g;
    }

    // Joins the path as "Тверь/а", the same form countByHand uses for its keys, so both maps can
    // be compared directly. An empty path gives "(none)", which matches no group in these tests.
    std::string name(GroupRef g) const
    {
        std::string out;
        for (const db::Value &v : core.idOf(g).path)
            out += (out.empty() ? "" : "/") + v.toText();
        return out.empty() ? "(none)" : out;
    }
};

// What the groups must hold, counted from the dataset's rows.
struct Expected {
    // The minimum and maximum mean something only once rows is above zero.
    size_t rows = 0;
    long long sum = 0;
    int min = 0, max = 0;
};

// Each row is counted three times: a row of Тверь, а, 5 goes into "Тверь", "Тверь/а" and the grand
// total under the empty key. With no rows the map stays empty, without even a total.
std::map<std::string, Expected> countByHand(db::DataSet &ds)
{
    std::map<std::string, Expected> out;
    auto add = [&](const std::string &key, int qty) {
        Expected &e = out[key];
        // A row count still at zero marks the first value, which is taken as it is. Starting from
        // 0 would give a minimum of 0 for 5 and 9. The count must therefore go up only after both
        // comparisons.
        e.min = e.rows ? std::min(e.min, qty) : qty;
        e.max = e.rows ? std::max(e.max, qty) : qty;
        ++e.rows;
        e.sum += qty;
    };
    for (int pos = 0; pos < ds.recordCount(); ++pos) {
        const std::string city = ds.valueAt(pos, ds.fieldByName("City")).toText();
        const std::string kind = ds.valueAt(pos, ds.fieldByName("Kind")).toText();
        const int qty = int(ds.valueAt(pos, ds.fieldByName("Qty")).toInt());
        add(city, qty);
        add(city + "/" + kind, qty);
        add("", qty);
    }
    return out;
}

// Every group the core holds against the count by hand, both ways.
void expectExact(Items &items, const std::string &when)
{
    const GroupingCore &core = items.core;
    const auto want = countByHand(items.ds);
    std::map<std::string, Expected> got;
    GroupingCore::Visitor v;
    v.enter = [&](GroupRef g) {
        Expected e;
        e.rows = core.groupRowCount(g);
        e.sum = core.summaryValue(g, kQty, SummaryType::Sum).toInt();
        e.min = int(core.summaryValue(g, kQty, SummaryType::Min).toInt());
        e.max = int(core.summaryValue(g, kQty, SummaryType::Max).toInt());
        got[items.name(g)] = e;
        EXPECT_EQ(core.find(core.idOf(g)), g) << when << ": " << items.name(g) << " is found by its values";
    };
    core.visit(v);
    // The count by hand has a total only when there is a row, so an empty core must add none or
    // the sizes below would differ.
    if (core.rowCount()) {
        Expected total;
        total.rows = core.rowCount();
        total.sum = core.totalValue(kQty, SummaryType::Sum).toInt();
        total.min = int(core.totalValue(kQty, SummaryType::Min).toInt());
        total.max = int(core.totalValue(kQty, SummaryType::Max).toInt());
        got[""] = total;
    }
    // Equal sizes, together with every wanted key being found below, also rule out groups that the
    // core holds and the rows do not justify.
    ASSERT_EQ(got.size(), want.size()) << when;
    for (const auto &[key, e] : want) {
        auto it = got.find(key);
        ASSERT_NE(it, got.end()) << when << ": no group " << key;
        EXPECT_EQ(it->second.rows, e.rows) << when << ": rows of " << key;
        EXPECT_EQ(it->second.sum, e.sum) << when << ": sum of " << key;
        EXPECT_EQ(it->second.min, e.min) << when << ": minimum of " << key;
        EXPECT_EQ(it->second.max, e.max) << when << ": maximum of " << key;
    }
}

} // namespace

// The id is taken once and used throughout, while the reference is looked up again after a
// rebuild, because references do not survive one.
TEST(GroupingCore, GroupIdsOutliveRebuildsAndReadingNeverBuilds)
{
    Items items;
    items.add(1, "Тверь", "а", 5);
    items.add(2, "Тверь", "б", 7);
    items.add(3, "Архангельск", "а", 1);
    items.group();
    const GroupId tver = items.id("Тверь");
    GroupRef g = items.core.find(tver);
    ASSERT_TRUE(g);
    EXPECT_EQ(items.core.idOf(g), tver);
    items.core.setExpanded(g, true);
    items.core.setExpanded(items.core.find(items.id("Тверь", "б")), true);

    // a new sort leaves the core stale: nothing to read, and reading builds nothing
    items.core.setSort({{kCity, true}, {kKind, true}});
    EXPECT_TRUE(items.core.stale());
    EXPECT_FALSE(items.core.isValid(g)) << "the group the reference named was dropped";
    EXPECT_EQ(items.core.lineCount(), 0u);
    EXPECT_FALSE(items.core.find(tver));
    EXPECT_TRUE(items.core.stale()) << "reads leave the building to refresh";
    items.core.refresh();
    g = items.core.find(tver);
    ASSERT_TRUE(g) << "the same group again, made anew";
    EXPECT_EQ(items.core.groupValue(g).toText(), "Тверь");
    EXPECT_TRUE(items.core.isExpanded(g)) << "and still open";
    EXPECT_TRUE(items.core.isExpanded(items.core.find(items.id("Тверь", "б"))));
    EXPECT_EQ(items.core.lineOfGroup(g), 0) << "first now: the cities run backwards";

    // a reset of the table rebuilds too
    items.core.invalidate();
    items.core.refresh();
    EXPECT_TRUE(items.core.isExpanded(items.core.find(tver)));

    // another grouping: the values mean other columns, the id names nothing
    items.core.setGrouping({kKind});
    items.core.refresh();
    EXPECT_FALSE(items.core.find(tver));
    // The path fits the new grouping, but the old layout generation still makes it name nothing.
    // The next check finds the same path under the current generation, so it is the generation
    // that decides.
    EXPECT_FALSE(items.core.find(GroupId {tver.layout, {db::Value::fromText("а")}}));
    EXPECT_TRUE(items.core.find(GroupId {items.core.layoutGeneration(), {db::Value::fromText("а")}}));
}

// Rows posted, edited and deleted one by one, in and out of groups: the groups
// left keep their ids, a group that went names nothing and hands over to its
// neighbour, and every aggregate is exact after each change.
TEST(GroupingCore, RowChangesKeepIdsAndAggregatesExact)
{
    // The two lists run in parallel: neighbours[i] is the group expected in place of gone[i].
    struct Case {
        const char *what;
        std::function<void(Items &)> change;
        std::vector<std::string> gone; // groups no longer there
        std::vector<std::string> neighbours; // where each gone one hands over
    };
    // When a city's only row goes, its kind group goes with it, so both ids hand over. Архангельск
    // passes to the next remaining city, Кострома; Ярославль is last and passes back to Тверь. A
    // lost kind stays inside its city if a sibling is left, as Кострома/б does.
    const Case cases[] = {
        {"a row posted into a group", [](Items &i) { i.add(10, "Тверь", "а", 4); }, {}, {}},
        {"a row posted as a new group", [](Items &i) { i.add(10, "Углич", "в", 40); }, {}, {}},
        {"a row deleted from a group of two", [](Items &i) { i.remove(1); }, {}, {}},
        {"a group's last row deleted",
         [](Items &i) { i.remove(3); },
         {"Архангельск/а", "Архангельск"},
         {"Кострома", "Кострома"}},
        {"the summed value of a group's one row edited (its group dropped and made again)",
         [](Items &i) { i.edit(2, "Qty", db::Value::fromInt(-9)); },
         {},
         {}},
        {"a row moved to another group",
         [](Items &i) { i.edit(4, "Kind", db::Value::fromText("а")); },
         {"Кострома/б"},
         {"Кострома/а"}},
        {"a group's last row moved to a new group",
         [](Items &i) { i.edit(5, "City", db::Value::fromText("Астрахань")); },
         {"Ярославль/а", "Ярославль"},
         {"Тверь", "Тверь"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Items items;
        // Rows 1 and 7 share Тверь/а, with sum 14 and minimum 5. Deleting row 1 must leave sum 9
        // and minimum 9, which subtraction alone cannot give for the minimum. The other kind
        // groups have one row each, so changing that row can empty them.
        items.add(1, "Тверь", "а", 5);
        items.add(2, "Тверь", "б", 7);
        items.add(3, "Архангельск", "а", 1);
        items.add(4, "Кострома", "б", 3);
        items.add(6, "Кострома", "а", 8);
        items.add(5, "Ярославль", "а", 2);
        items.add(7, "Тверь", "а", 9);
        items.group();
        // every group by its id, and one reference taken before the change
        std::map<std::string, GroupId> before;
        items.core.visit({[&](GroupRef g) { before[items.name(g)] = items.core.idOf(g); }, nullptr, nullptr});
        // Everything is opened first, so a surviving group that comes back closed is noticed, even
        // one dropped and made again.
        items.core.setAllExpanded(true);
        const GroupRef tverRef = items.core.find(items.id("Тверь"));
        const uint64_t generation = items.core.nodeGeneration();
        c.change(items);
        // The ASSERT inside edit() or remove() ended only that helper; without this the checks
        // would run on an unchanged dataset.
        if (HasFatalFailure())
            return;
        EXPECT_FALSE(items.core.stale()) << "a row change is taken in row by row";
        for (const auto &[name, id] : before) {
            const auto goneAt = std::find(c.gone.begin(), c.gone.end(), name);
            const GroupRef now = items.core.find(id);
            if (goneAt == c.gone.end()) {
                ASSERT_TRUE(now) << name << " is still there";
                EXPECT_EQ(items.name(now), name);
                EXPECT_TRUE(items.core.isExpanded(now)) << name << " is still open";
            } else {
                EXPECT_FALSE(now) << name << " is gone";
                EXPECT_EQ(items.name(items.core.neighbourOf(id)), c.neighbours[size_t(goneAt - c.gone.begin())])
                    << "the neighbour of " << name;
            }
        }
        // a reference lasts until a change drops some group, even one made
        // again at once (a group's one row edited); the ids go on
        if (!c.gone.empty()) {
            EXPECT_FALSE(items.core.isValid(tverRef));
        }
        // This holds for every case, including the edit that drops a group and remakes it, where
        // no name is lost but the reference may still expire.
        EXPECT_EQ(items.core.isValid(tverRef), items.core.nodeGeneration() == generation);
        expectExact(items, c.what);
    }
}

TEST(GroupingCore, RandomRowChangesMatchACountByHand)
{
    Items items;
    const char *cities[] = {"Тверь", "Архангельск", "Кострома", "Ярославль", "Углич"};
    // The first and last kinds differ only in case. The count by hand keeps them as separate keys,
    // so the core must not merge them.
    const char *kinds[] = {"а", "б", "А"};
    // The fixed seed repeats the same run each time, so a failing step can be reached again.
    std::mt19937 rnd(11);
    int next = 1;
    // Quantities run from -50 to 49, so groups with only negative values occur and a maximum
    // wrongly started at 0 would show. The loop leaves next at 41, the first unused id.
    for (; next <= 40; ++next)
        items.add(next, cities[rnd() % 5], kinds[rnd() % 3], int(rnd() % 100) - 50);
    items.group();
    for (int step = 0; step < 300; ++step) {
        std::map<std::string, GroupId> before;
        items.core.visit({[&](GroupRef g) { before[items.name(g)] = items.core.idOf(g); }, nullptr, nullptr});
        const int what = int(rnd() % 3);
        // An empty dataset has no record to edit or delete, so an add is forced whatever was
        // drawn.
        if (what == 0 || items.ds.isEmpty()) {
            items.add(next++, cities[rnd() % 5], kinds[rnd() % 3], int(rnd() % 100) - 50);
        } else {
            // Record numbers start at 1, hence the shift: with 40 records the draw gives 1 to 40.
            items.ds.setRecNo(1 + int(rnd() % unsigned(items.ds.recordCount())));
            if (what == 1) {
                items.ds.edit();
                items.ds.fieldByName("City").setAsString(cities[rnd() % 5]);
                items.ds.fieldByName("Qty").setAsInteger(int(rnd() % 100) - 50);
                items.ds.post();
            } else {
                items.ds.deleteRecord();
            }
        }
        const std::string when = "step " + std::to_string(step);
        expectExact(items, when);
        if (HasFatalFailure())
            return;
        // a group found by an old id is the group of those values, or none
        const auto want = countByHand(items.ds);
        for (const auto &[name, id] : before) {
            const GroupRef now = items.core.find(id);
            // The old id must find a group exactly when the rows still contain its values, however
            // often that group was dropped and made again in between.
            EXPECT_EQ(bool(now), want.count(name) == 1) << when << ": " << name;
            if (now) {
                EXPECT_EQ(items.name(now), name) << when;
            }
        }
    }
}
