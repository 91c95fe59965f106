// A delete guard acts on every row its question counted, whatever filter,
// range or master link the referencing table has, and leaves that table's
// view as it was; afterwards no row points at a key that does not exist.

#include "dmfixture.h"

#include <optional>

// Adds to the shared four-failure register the rows that the restricted deletes below need.
class FilteredDeleteTest : public DmTest {
protected:
    static World world()
    {
        // value() takes the value's key, its failure, its parameter and the text, so value 6
        // belongs to failure 2 and parameter 2. It gives parameter 2 three values in all.
        World w = World::fourFailures();
        w.value(6, 2, 2, "7");
        w["cliSystemParam"].addRow({I(5), I(3), I(2), T("Температура")}); // category 2 has both parameters
        // Parameter 4 joins parameter 2 in unit 2, so deleting that unit has two rows to move, and
        // the filter ID_Param = 1 hides both.
        w["cliParam"].addRow({T("Расход"), I(4), I(2)}); // a second parameter in МПа
        return w;
    }
};

namespace {

// What a referencing table shows while the delete runs.
struct Restriction {
    const char *table;
    // A null filter or index leaves that part of the view alone; both may be set together.
    const char *filter = nullptr; // filter text, switched on
    const char *index = nullptr; // with a range of one key on it
    // Must be set whenever index is, since the test dereferences it without checking.
    std::optional<int64_t> rangeKey;
};

struct Reference {
    const char *table;
    const char *column;
};

struct Case {
    const char *what;
    const char *table; // the reference table a row is deleted from
    const char *key;
    int64_t id;
    // The loop saves one Seen per entry and compares by position, so the order here ties the two
    // lists together.
    std::vector<Restriction> restrictions;
    // May be empty, as for the category parameter: then only the row itself, the integrity check
    // and the views are tested.
    std::vector<Reference> references; // none of their rows may still hold id
};

} // namespace

// Each case starts a new register, narrows the views of the referencing tables, deletes one row
// with yes to every question, and then checks the references, the views and a reload.
TEST_F(FilteredDeleteTest, EveryCountedRowIsHandledAndTheViewsStay)
{
    // The restrictions hide rows that the guard still has to reach. Location 2 has failures 1, 2
    // and 3, but ID_Faultek = 1 shows just the first; a guard that walked the visible rows would
    // leave 2 and 3 pointing at a deleted key.
    const Case cases[] = {
        {"location, failures filtered",
         "cliReactor",
         "ID_Reactor",
         2,
         {{"cliFaultek", "ID_Faultek = 1"}},
         {{"cliFaultek", "IReactor"}}},
        {"document, failures in a range",
         "cliDocument",
         "ID_Document",
         2,
         {{"cliFaultek", nullptr, "IReactor", 3}},
         {{"cliFaultek", "IDocument"}}},
        {"name, failures filtered and in a range",
         "cliNaimen",
         "ID_Naimen",
         4,
         {{"cliFaultek", "ID_Faultek = 4", "IReactor", 3}},
         {{"cliFaultek", "INaimen"}}},
        {"group, its names filtered",
         "cliGroupNaimen",
         "ID_GroupNaimen",
         2,
         {{"cliNaimen", "ID_Naimen = 2"}, {"cliFaultek", "ID_Faultek = 4"}},
         {{"cliFaultek", "IGroupNaimen"}, {"cliNaimen", "IGroupNaimen"}}},
        {"group, its names in a range of another group",
         "cliGroupNaimen",
         "ID_GroupNaimen",
         2,
         {{"cliNaimen", nullptr, "IGroupNaimen", 3}},
         {{"cliFaultek", "IGroupNaimen"}, {"cliNaimen", "IGroupNaimen"}}},
        {"category, values filtered and linked, links filtered",
         "cliSystem",
         "ID_System",
         2,
         {{"cliFaultekParamValue", "Value = '5'"}, {"cliSystemParam", "IParam = 2"}},
         {{"cliFaultek", "ISystem"}, {"cliSystemParam", "ISystem"}}},
        {"category parameter, values filtered",
         "cliSystemParam",
         "ID_SystemParam",
         5,
         {{"cliFaultekParamValue", "Value = '5'"}},
         {}},
        {"parameter, values filtered (3 counted, 1 shown)",
         "cliParam",
         "ID_Param",
         3,
         {{"cliFaultekParamValue", "Value = '100'"}, {"cliSystemParam", "ISystem = 2"}},
         {{"cliFaultekParamValue", "IParam"}, {"cliSystemParam", "IParam"}}},
        {"parameter, values in a range of another parameter",
         "cliParam",
         "ID_Param",
         2,
         {{"cliFaultekParamValue", nullptr, "IParam", 3}, {"cliSystemParam", nullptr, "ISystem", 3}},
         {{"cliFaultekParamValue", "IParam"}, {"cliSystemParam", "IParam"}}},
        {"unit, parameters filtered",
         "cliDimention",
         "ID_Dimention",
         2,
         {{"cliParam", "ID_Param = 1"}},
         {{"cliParam", "IDimention"}}},
    };
    // Looks the table up in dm at the moment of the call, so one lambda serves the register of
    // each case. A misspelt table name throws and fails the test instead of skipping a check.
    auto table = [&](const char *name) -> db::DataSet & {
        for (db::DataSet *ds : dm->dataSetsInComponentOrder())
            if (ds->name() == name)
                return *ds;
        throw std::logic_error(name);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(world());
        // The register must be sound before the delete, or a violation found afterwards could not
        // be blamed on it.
        ASSERT_TRUE(dm->checkIntegrity().isEmpty()) << dm->checkIntegrity().join("\n").toStdString();
        struct Seen {
            std::string filter, index;
            bool filtered, range;
            int rows;
        };
        std::vector<Seen> before;
        for (const Restriction &r : c.restrictions) {
            db::DataSet &ds = table(r.table);
            if (r.index) {
                // The index comes first because the range applies to its field; equal lower and
                // upper bounds keep the rows of one key.
                ds.setIndexFieldNames(r.index);
                ds.setRange({I(*r.rangeKey)}, {I(*r.rangeKey)});
            }
            if (r.filter) {
                ds.setFilterText(r.filter);
                ds.setFiltered(true);
            }
            // Read back from the data set after the restriction is applied, so an unset filter or
            // index is compared with what the data set itself reported.
            before.push_back({ds.filterText(), ds.indexFieldNames(), ds.filtered(), ds.hasRange(), ds.recordCount()});
        }
        db::DataSet &target = table(c.table);
        ASSERT_TRUE(locate(target, c.key, c.id));
        // The number of questions differs by case, because deleting a category or a group also
        // runs the guards of its dependent rows.
        for (int i = 0; i < 10; ++i)
            dialogs.answerYes();
        // Called without a catch: a guard that cancels throws db::Abort, which fails the test
        // here.
        target.deleteRecord();
        EXPECT_EQ(countWhere(target, c.key, c.id), 0) << "the row itself is deleted";
        // Zero is right for both outcomes a guard has: rows moved to the null record and rows
        // deleted.
        for (const Reference &ref : c.references)
            EXPECT_EQ(countWhere(table(ref.table), ref.column, c.id), 0) << ref.table << "." << ref.column;
        EXPECT_TRUE(dialogs.failures().isEmpty()) << dialogs.failures().join("\n").toStdString();
        EXPECT_TRUE(dm->checkIntegrity().isEmpty()) << dm->checkIntegrity().join("\n").toStdString();
        for (size_t i = 0; i < c.restrictions.size(); ++i) {
            db::DataSet &ds = table(c.restrictions[i].table);
            SCOPED_TRACE(ds.name());
            EXPECT_EQ(ds.filterText(), before[i].filter);
            EXPECT_EQ(ds.filtered(), before[i].filtered);
            EXPECT_EQ(ds.indexFieldNames(), before[i].index);
            EXPECT_EQ(ds.hasRange(), before[i].range);
            // Not an equality, because the delete may take a visible row: for parameter 3 the view
            // Value = '100' goes from one row to none.
            EXPECT_LE(ds.recordCount(), before[i].rows); // rows may go, none come back into view
        }
        // and the change survives a save and a start
        dialogs.clear();
        // Loading runs the integrity check, which shows a box for violations; with the dialogs
        // cleared above, a silent restart means the saved file is sound too.
        ASSERT_TRUE(dm->saveSnapshot());
        restart();
        EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(" | ").toStdString();
    }
}

// The case: three values of a parameter, two of them shown by a
// filter; the question counts three and all three go.
TEST_F(FilteredDeleteTest, ParameterWithAFilterOnItsValuesDeletesWhatItAnnounced)
{
    World w = world();
    // A fourth value of parameter 3, next to the three that world() already has.
    w.value(7, 3, 3, "300");
    start(w);
    // Without its master link the table is no longer limited to the values of the current failure,
    // so the filter alone decides what is visible.
    dm->cliFaultekParamValue.setMasterSource(nullptr);
    dm->cliFaultekParamValue.setFilterText("Value <> '200'");
    dm->cliFaultekParamValue.setFiltered(true);
    ASSERT_TRUE(locate(dm->cliParam, "ID_Param", 3));
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::Yes, ui::Button::Yes});
    dm->cliParam.deleteRecord();
    // Stops the test before the first text is read from an empty list.
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_EQ(dialogs.texts()[0], "Все ссылки (4) на данный параметр будут уничтожены в таблице отказов. Согласны?");
    EXPECT_EQ(countWhere(dm->cliFaultekParamValue, "IParam", 3), 0);
    // The register had seven values, three of parameter 2 and four of parameter 3; deleting the
    // four leaves three.
    EXPECT_EQ(allRows(dm->cliFaultekParamValue), 3);
    EXPECT_EQ(dm->cliFaultekParamValue.filterText(), "Value <> '200'");
    EXPECT_TRUE(dm->checkIntegrity().isEmpty()) << dm->checkIntegrity().join("\n").toStdString();
}
