// The row changes a dataset tells its sources: one DataSetChanged per
// operation, saying exactly which row appeared, went, moved or changed.

#include <platform/db/dataset.h>
#include <platform/db/datasource.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace db;

namespace {

using K = RowChange::Kind;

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
        clone.cloneCursor(ds, true);
        clone.setIndexFieldNames("Name");
        clone.setFilterText("Name <> 'Д'");
        clone.setFiltered(true);
        ds.first();
        listen(src, seen);
        listen(cloneSrc, cloneSeen);
    }
    static void listen(DataSource &s, std::vector<RowChange> &into)
    {
        s.addListener(DataSource::ChangeListener([&into](DataEvent e, Field *, const RowChange &c) {
            if (e == DataEvent::DataSetChanged)
                into.push_back(c);
        }));
    }
    void rename(int recNo, const char *name)
    {
        ds.setRecNo(recNo);
        ds.edit();
        ds.fieldByName("Name").setAsString(name);
        ds.post();
    }
};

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
             l.ds.append();
             l.ds.fieldByName("Name").setAsString("В");
             l.ds.post();
         },
         {rc(K::Inserted, -1, 4), rc(K::Moved, 4, 1)},
         {rc(K::Inserted, -1, 1)}},
        {"insert then cancel",
         [](Letters &l) {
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
             l.clone.append();
             l.clone.fieldByName("Name").setAsString("А");
             l.clone.post();
         },
         {rc(K::Inserted, -1, 2), rc(K::Inserted, -1, 0)},
         {rc(K::Inserted, -1, 4), rc(K::Moved, 4, 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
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
    EXPECT_TRUE(l.seen.empty());
    EXPECT_EQ(l.ds.recNo(), 3);
    EXPECT_EQ(l.ds.indexName(), "");
    // another option on the same column is another order
    l.ds.setIndexName("NoCase");
    ASSERT_EQ(l.seen.size(), 1u);
    EXPECT_EQ(l.seen[0].kind, K::Reordered);
}
