// The row changes a dataset tells its sources: one DataSetChanged per
// operation, saying exactly which row appeared, went, moved or changed.

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace db;

namespace {

using K = RowChange::Kind;

// Two views of one table: ds, and a clone with the same order and a filter that hides Д. Each has
// its own source and its own list of changes, so a test can see what one operation tells either
// view. The listeners keep references to the lists, so a Letters must stay where it was made.
struct Letters {
    DataSet ds {"Letters"};
    DataSet clone {"Clone"};
    DataSource src {&ds};
    DataSource cloneSrc {&clone};
    std::vector<RowChange> seen, cloneSeen;

    // ID / Name, ordered by name: Б(1) Г(2) Е(3) З(4)
    Letters()
    {
        ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                                FieldDef {.name = "Name", .type = DataType::String, .size = 10}});
        ds.createDataSet();
        const char *names[] = {"Б", "Г", "Е", "З"};
        for (int i = 0; i < 4; ++i) {
            ds.append();
            ds.fieldByName("ID").setAsInteger(i + 1);
            ds.fieldByName("Name").setAsString(names[i]);
            ds.post();
        }
        ds.setIndexFieldNames("Name");
        // The clone shares the rows of ds but keeps its own order and filter, so both are set on
        // it again here.
        clone.cloneCursor(ds, true);
        clone.setIndexFieldNames("Name");
        clone.setFilterText("Name <> 'Д'");
        clone.setFiltered(true);
        // The listeners are added last, so the lists start empty and hold nothing of the set-up.
        ds.first();
        listen(src, seen);
        listen(cloneSrc, cloneSeen);
    }
    // Keeps only DataSetChanged and drops other events. The list is held by reference and must
    // outlive the source's last notification.
    static void listen(DataSource &s, std::vector<RowChange> &into)
    {
        s.addListener(DataSource::ChangeListener([&into](DataEvent e, Field *, const RowChange &c) {
            if (e == DataEvent::DataSetChanged)
                into.push_back(c);
        }));
    }
    // The row is chosen by its number in the order now in force, counted from 1, so rename(2)
    // takes Г. After post the row may have another number.
    void rename(int recNo, const char *name)
    {
        ds.setRecNo(recNo);
        ds.edit();
        ds.fieldByName("Name").setAsString(name);
        ds.post();
    }
};

// Positions in a change count from 0, unlike recNo, and -1 stands for no place: an inserted row
// comes from -1 and a removed one goes to -1.
RowChange rc(K kind, int from, int to)
{
    return RowChange {kind, from, to};
}

} // namespace

TEST(RowChanges, EachOperationTellsExactlyWhatChanged)
{
    struct Case {
        const char *what;
        std::function<void(Letters &)> run;
        std::vector<RowChange> own, clone;
    };
    const std::vector<Case> cases = {
        {"append then post: the new row takes its place in the order",
         [](Letters &l) {
             // The new row shows at the end, position 4, until post puts В between Б and Г, at 1.
             // The clone learns of it only when it is posted, so it is told of one insertion,
             // straight at 1.
             l.ds.append();
             l.ds.fieldByName("Name").setAsString("В");
             l.ds.post();
         },
         {rc(K::Inserted, -1, 4), rc(K::Moved, 4, 1)},
         {rc(K::Inserted, -1, 1)}},
        {"insert then cancel",
         [](Letters &l) {
             // Record 3 is Е at position 2, and the new row takes that place. Cancel removes it
             // again, and the clone hears nothing, since the row was never posted.
             l.ds.setRecNo(3);
             l.ds.insert();
             l.ds.cancel();
         },
         {rc(K::Inserted, -1, 2), rc(K::Removed, 2, -1)},
         {}},
        {"an edit that moves the row in the order",
         [](Letters &l) { l.rename(2, "Ж"); },
         {rc(K::Moved, 1, 2)},
         {rc(K::Moved, 1, 2)}},
        {"an edit in place", [](Letters &l) { l.rename(2, "Гг"); }, {rc(K::Changed, 1, 1)}, {rc(K::Changed, 1, 1)}},
        {"an edit that leaves the clone's filter",
         [](Letters &l) { l.rename(2, "Д"); },
         {rc(K::Changed, 1, 1)},
         {rc(K::Removed, 1, -1)}},
        {"delete",
         [](Letters &l) {
             l.ds.setRecNo(4);
             l.ds.deleteRecord();
         },
         {rc(K::Removed, 3, -1)},
         {rc(K::Removed, 3, -1)}},
        {"a new filter is a whole change of that view only",
         [](Letters &l) { l.clone.setFilterText("Name > 'В'"); },
         {},
         {rc(K::Reset, -1, -1)}},
        {"a row posted through the clone while the source inserts one",
         [](Letters &l) {
             l.ds.setRecNo(3); // Е
             l.ds.insert(); // shows at 2, before Е
             // The row ds is still inserting is not in the clone, so the clone's own new row shows
             // at 4. Posted as А it moves to 0, while ds sees it appear at 0 with no earlier step.
             l.clone.append();
             l.clone.fieldByName("Name").setAsString("А");
             l.clone.post();
         },
         {rc(K::Inserted, -1, 2), rc(K::Inserted, -1, 0)},
         {rc(K::Inserted, -1, 4), rc(K::Moved, 4, 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new Letters for each case, so the positions expected do not depend on the cases before
        // it.
        Letters l;
        c.run(l);
        EXPECT_EQ(l.seen, c.own);
        EXPECT_EQ(l.cloneSeen, c.clone);
    }
}

TEST(RowChanges, TheRecordBeingInsertedKeepsItsPlaceAmongTheOthers)
{
    Letters l;
    l.ds.setRecNo(3); // Е
    l.ds.insert();
    ASSERT_EQ(l.ds.recNo(), 3);
    l.clone.append();
    l.clone.fieldByName("Name").setAsString("А");
    l.clone.post();
    // А sorts first and pushes everything down by one. The unposted row has no name to sort by, so
    // it keeps its place by its neighbour Е, and deleting А brings it back to 3.
    EXPECT_EQ(l.ds.recNo(), 4) << "still just before Е";
    l.clone.first();
    l.clone.deleteRecord();
    EXPECT_EQ(l.ds.recNo(), 3);
}

TEST(RowChanges, ANewOrderTellsWhereEachRowWent)
{
    Letters l;
    std::vector<int> places;
    std::vector<RowChange::Kind> kinds;
    l.src.addListener(DataSource::ChangeListener([&](DataEvent e, Field *, const RowChange &c) {
        if (e != DataEvent::DataSetChanged)
            return;
        kinds.push_back(c.kind);
        if (c.kind == K::Reordered && c.places)
            for (int at = -1; at <= 4; ++at)
                places.push_back(c.places->placeNow(at));
    }));
    l.ds.addIndexDef({.name = "Back", .fields = "Name", .descFields = "Name"});
    l.ds.setIndexName("Back"); // З Е Г Б
    EXPECT_EQ(kinds, std::vector<K> {K::Reordered});
    EXPECT_EQ(places, (std::vector<int> {-1, 3, 2, 1, 0, -1}));
    // a range spans the order's keys: a new order shows other rows
    kinds.clear();
    l.ds.setIndexFieldNames("Name");
    l.ds.setRange({Value::fromText("В")}, {Value::fromText("Ж")});
    // Going back to Name and setting the range tell changes of their own. They are dropped here,
    // so that only the change to ID is judged.
    kinds.clear();
    l.ds.setIndexFieldNames("ID");
    EXPECT_EQ(kinds, std::vector<K> {K::Reset});
}

TEST(RowChanges, TheSameKeysUnderAnotherNameTellNothing)
{
    Letters l;
    l.ds.setRecNo(3);
    l.ds.addIndexDef({.name = "ByName", .fields = "Name"});
    l.ds.addIndexDef({.name = "NoCase", .fields = "Name", .caseInsensitive = true});
    l.ds.setIndexName("ByName"); // the keys in force: Name ascending
    EXPECT_EQ(l.ds.indexName(), "ByName");
    l.ds.setIndexFieldNames("Name");
    // Neither step changed the keys, so neither told anything, though the index name was set and
    // then cleared again.
    EXPECT_TRUE(l.seen.empty());
    EXPECT_EQ(l.ds.recNo(), 3);
    EXPECT_EQ(l.ds.indexName(), "");
    // another option on the same column is another order
    l.ds.setIndexName("NoCase");
    ASSERT_EQ(l.seen.size(), 1u);
    // These four capitals stand in the same order with or without case, yet it is told as a
    // reorder: what counts is the definition of the keys, not whether a row moved.
    EXPECT_EQ(l.seen[0].kind, K::Reordered);
}

// An edit places its row again in every view of the table where a view built
// anew shows it: by its keys, equal keys by row id, through filters and
// ranges, over rows spread across many blocks. An edit that keeps a view's
// keys (and its filter's verdict) leaves the row where it was, told as a
// change in place.
TEST(RowChanges, AnEditedRowStandsWhereAFreshViewPutsIt)
{
    DataSet ds {"Rows"};
    ds.setStoredDefinition({FieldDef {.name = "ID", .type = DataType::Int32},
                            FieldDef {.name = "Grp", .type = DataType::Int32},
                            FieldDef {.name = "Name", .type = DataType::String, .size = 10},
                            FieldDef {.name = "Count", .type = DataType::Int32}});
    ds.createDataSet();
    const char *names[] = {"а", "Б", "б", "В", "г", "Г"};
    constexpr int kRows = 5000;
    // The three columns repeat with periods 7, 6 and 3, so each key is shared by many rows and the
    // rule for ties, by row id, matters nearly everywhere.
    for (int i = 0; i < kRows; ++i) {
        ds.append();
        ds.fieldByName("ID").setAsInteger(i);
        ds.fieldByName("Grp").setAsInteger(i % 7);
        ds.fieldByName("Name").setAsString(names[i % 6]);
        ds.fieldByName("Count").setAsInteger(i % 3);
        ds.post();
    }
    struct View {
        const char *what;
        std::function<void(DataSet &)> define;
        bool readsCount; // its order or filter reads Count
    };
    const std::vector<View> views = {
        {"by group", [](DataSet &v) { v.setIndexFieldNames("Grp"); }, false},
        {"by group and name", [](DataSet &v) { v.setIndexFieldNames("Grp;Name"); }, false},
        {"by name without case",
         [](DataSet &v) {
             v.addIndexDef({.name = "N", .fields = "Name", .caseInsensitive = true});
             v.setIndexName("N");
         },
         false},
        {"by group descending, then name",
         [](DataSet &v) {
             v.addIndexDef({.name = "D", .fields = "Grp;Name", .descFields = "Grp"});
             v.setIndexName("D");
         },
         false},
        {"in row order", [](DataSet &) {}, false},
        {"by count", [](DataSet &v) { v.setIndexFieldNames("Count"); }, true},
        {"by group, filtered on the count",
         [](DataSet &v) {
             v.setIndexFieldNames("Grp");
             v.setFilterText("Count <> 1");
             v.setFiltered(true);
         },
         true},
        {"one group",
         [](DataSet &v) {
             v.setIndexFieldNames("Grp");
             v.setRange({Value::fromInt(3)}, {Value::fromInt(3)});
         },
         false},
    };
    std::vector<std::unique_ptr<DataSet>> shown;
    std::vector<std::unique_ptr<DataSource>> sources;
    // Made at its full size at once, because each listener keeps a reference to its element and
    // growing the vector would move them.
    std::vector<std::vector<RowChange>> told(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
        shown.push_back(std::make_unique<DataSet>(views[i].what));
        shown.back()->cloneCursor(ds, true);
        views[i].define(*shown.back());
        sources.push_back(std::make_unique<DataSource>(shown.back().get()));
        Letters::listen(*sources.back(), told[i]);
    }
    auto ids = [](DataSet &v) {
        std::vector<int64_t> out;
        Field &id = v.fieldByName("ID");
        for (int p = 0; p < v.recordCount(); ++p)
            out.push_back(v.valueAt(p, id).toInt());
        return out;
    };
    // A fixed seed gives the same edits on each run, so the edit number in a failure message leads
    // back to the same edit.
    std::mt19937 rng(3);
    for (int k = 0; k < 600; ++k) {
        ds.setRecNo(1 + int(rng() % kRows));
        // The ID is never edited, so it finds this row again in each view after the post.
        const int64_t edited = ds.fieldByName("ID").asInteger();
        const int what = int(rng() % 4); // 0: the count only
        ds.edit();
        ds.fieldByName("Count").setAsInteger(int(rng() % 3));
        if (what == 1 || what == 3)
            ds.fieldByName("Grp").setAsInteger(int(rng() % 7));
        if (what == 2 || what == 3)
            ds.fieldByName("Name").setAsString(names[rng() % 6]);
        // Cleared just before post, so the lists hold only what the post itself tells.
        for (auto &t : told)
            t.clear();
        ds.post();
        for (size_t i = 0; i < views.size(); ++i) {
            SCOPED_TRACE(std::string(views[i].what) + ", edit " + std::to_string(k));
            // Only the views whose order and filter this edit cannot touch go on: the count alone
            // changed and the view does not read it. The others are checked by the comparison with
            // a fresh view below.
            if (what != 0 || views[i].readsCount)
                continue;
            const std::vector<int64_t> now = ids(*shown[i]);
            const auto at = std::find(now.begin(), now.end(), edited);
            // The view of one group does not hold rows of other groups, and for those it must stay
            // silent. Where the row is shown, one change in place is told, even if the new count
            // happens to equal the old one.
            if (at == now.end()) {
                EXPECT_TRUE(told[i].empty());
            } else {
                const int p = int(at - now.begin());
                EXPECT_EQ(told[i], std::vector<RowChange> {rc(K::Changed, p, p)});
            }
        }
        // Lets through edits 49, 99 and so on up to 599, twelve in all. Each comparison covers the
        // edits since the last one, so a row put wrongly by any of them still shows.
        if (k % 50 != 49)
            continue;
        for (size_t i = 0; i < views.size(); ++i) {
            SCOPED_TRACE(std::string(views[i].what) + ", edit " + std::to_string(k));
            DataSet fresh {"Fresh"};
            fresh.cloneCursor(ds, true);
            views[i].define(fresh);
            EXPECT_EQ(ids(*shown[i]), ids(fresh));
        }
    }
}
