/*
 * Compares the data module's tables with what is expected of them: fields and their properties,
 * lookups, sort orders, stored definitions and the names of the field catalogue. The expected
 * fields stand in one static table, kColumns, which a single test walks row by row; the other
 * tests state their expectations in place. start() sets up dm from a World, so it comes before
 * each use of dm, while stored definitions and the catalogue can be read without it. Some tests go
 * past the declarations, such as posting a filter row or moving through failures to see the detail
 * rows follow.
 */
#include "dmfixture.h"

#include <data/fields.h>

#include <algorithm>

using db::DataType;
using db::FieldKind;

namespace {

// One expected field. The rows of a table must stand in the order of its fields, since the
// position is counted and not written down. A zero in size or width switches that check off; it
// does not say that the field's size or width is zero.
struct ColumnCase {
    const char *table;
    const char *name;
    FieldKind kind;
    DataType type;
    int size;
    const char *label;
    int width; // 0: not designed
    bool shown;
};

constexpr auto D = FieldKind::Data;
constexpr auto L = FieldKind::Lookup;
constexpr auto C = FieldKind::Calculated;
constexpr auto IC = FieldKind::InternalCalc;
constexpr auto S = DataType::String;
constexpr auto N = DataType::Int32;
constexpr auto DT = DataType::DateTime;

// Every designed column, in each table's column order.
const ColumnCase kColumns[] = {
    {"cliReactor", "Name_Reactor", D, S, 25, "Расположение", 25, true},
    {"cliReactor", "ID_Reactor", D, N, 0, "", 0, false},
    {"cliSystem", "Name_System", D, S, 50, "Категория отказа", 50, true},
    {"cliSystem", "ID_System", D, N, 0, "ID", 0, false},
    {"cliGroupNaimen", "Name_GroupNaimen", D, S, 150, "Группа отказов", 50, true},
    {"cliGroupNaimen", "ID_GroupNaimen", D, N, 0, "", 0, false},
    {"cliDimention", "Name_Dimention", D, S, 25, "Размерность", 10, true},
    {"cliDimention", "ID_Dimention", D, N, 0, "", 0, false},
    {"cliParam", "Name_Param", D, S, 25, "Наименование параметра", 35, true},
    {"cliParam", "Dimention", L, S, 10, "Размерность", 10, true},
    {"cliParam", "DimentionPlus", C, S, 10, "[+]", 2, false},
    {"cliParam", "ID_Param", D, N, 0, "", 0, false},
    {"cliParam", "IDimention", D, N, 0, "Размерность", 10, false},
    {"cliSystemParam", "Param", L, S, 25, "Наименование", 25, true},
    {"cliSystemParam", "Dimention", L, S, 10, "Размерность", 10, true},
    {"cliSystemParam", "ID_SystemParam", D, N, 0, "", 0, false},
    {"cliSystemParam", "IParam", D, N, 0, "", 0, false},
    {"cliSystemParam", "ISystem", D, N, 0, "", 0, false},
    {"cliSystemParam", "LookParam", IC, S, 50, "", 0, false},
    {"cliNaimen", "Name_Naimen", D, S, 150, "Наименование отказа", 50, true},
    {"cliNaimen", "ID_Naimen", D, N, 0, "", 0, false},
    {"cliNaimen", "IGroupNaimen", D, N, 0, "", 0, false},
    {"cliDocument", "RegNumber", D, S, 25, "Регистрационный номер", 10, true},
    {"cliDocument", "Name_Document", D, S, 128, "Наименование документа", 50, true},
    {"cliDocument", "ID_Document", D, N, 0, "", 0, false},
    {"cliFaultekParamValue", "RecN", IC, N, 0, "№", 6, true},
    {"cliFaultekParamValue", "Param", IC, S, 25, "Наименование параметра", 35, true},
    {"cliFaultekParamValue", "Value", D, S, 10, "Значение", 10, true},
    {"cliFaultekParamValue", "Dimention", IC, S, 10, "Размерность", 10, true},
    {"cliFaultekParamValue", "IFaultek", D, N, 0, "", 0, false},
    {"cliFaultekParamValue", "IParam", D, N, 0, "", 0, false},
    {"cliFaultekParamValue", "ID_FaultekParVal", D, N, 0, "", 0, false},
    {"cliFaultekParamValue", "LookupParam", L, S, 50, "Наименование параметра", 0, true},
    {"cliAction", "Action", D, S, 50, "", 0, true},
    {"cliPodpis", "Podpis", D, S, 25, "Подпись", 15, true},
    {"cliFilters", "ColumnName", D, S, 50, "Поле", 0, true},
    {"cliFilters", "Criteria", D, S, 3, "Условие", 8, true},
    {"cliFilters", "Value", D, S, 50, "Значение", 0, true},
    {"cliFilters", "ID_Filter", D, N, 0, "", 0, false},
    {"cliFilters", "CreateDate", D, DT, 0, "", 0, false},
    {"cliFilters", "UserName", D, S, 25, "", 0, false},
    {"cliFilters", "FieldName", IC, S, 50, "", 0, true},
    {"cliFaultek", "ID_Faultek", D, N, 0, "", 10, true},
    {"cliFaultek", "NDate", D, DT, 0, "Дата", 10, true},
    {"cliFaultek", "Reactor", IC, S, 25, "Расположения", 25, true},
    {"cliFaultek", "System", IC, S, 50, "Категория", 50, true},
    {"cliFaultek", "GroupNaimen", IC, S, 150, "Группа отказов", 50, true},
    {"cliFaultek", "Naimen", IC, S, 150, "Наименование отказа", 50, true},
    {"cliFaultek", "ExectNaimen", D, S, 65, "Уточненное наименование отказа", 50, true},
    {"cliFaultek", "BriefCase", D, S, 65, "Причина отказа", 50, true},
    {"cliFaultek", "NCount", D, N, 0, "Количество", 10, true},
    {"cliFaultek", "Action", D, S, 50, "Мероприятия по устранению", 50, true},
    {"cliFaultek", "RecN", IC, N, 0, "№", 15, false},
    {"cliFaultek", "Document", IC, S, 150, "Документ", 35, true},
    {"cliFaultek", "DocRegN", IC, S, 25, "Рег.номер", 15, false},
    {"cliFaultek", "IDocument", D, N, 0, "Документ", 10, false},
    {"cliFaultek", "IGroupNaimen", D, N, 0, "", 10, false},
    {"cliFaultek", "INaimen", D, N, 0, "", 10, false},
    {"cliFaultek", "ISystem", D, N, 0, "", 10, false},
    {"cliFaultek", "IReactor", D, N, 0, "", 10, false},
    {"cliFaultek", "Podpis", D, S, 25, "Подпись", 25, true},
};

// Finds a table by its exact name and returns the module's own dataset, not a copy. An unknown
// name throws, so a wrong table name in a test's data cannot pass unnoticed.
db::DataSet &table(data::TDM &dm, const std::string &name)
{
    for (db::DataSet *ds : dm.dataSetsInComponentOrder())
        if (ds->name() == name)
            return *ds;
    throw std::out_of_range(name);
}

} // namespace

class ModelTest : public DmTest { };

TEST_F(ModelTest, TablesAndSourcesInComponentOrder)
{
    start(World::small());
    std::vector<std::string> names;
    for (db::DataSet *ds : dm->dataSetsInComponentOrder())
        names.push_back(ds->name());
    // The vectors are equal only with the same names in the same order, so a table added, dropped
    // or moved in one list alone shows up here.
    EXPECT_EQ(names, data::tableNames());
    // Written without the prefix that the loop adds: "Reactor" stands for a source whose dataset
    // is cliReactor.
    const char *sources[] = {"Reactor",     "Naimen",    "Document", "Param",  "Dimention", "FaultekParamValue",
                             "SystemParam", "BriefCase", "Filters",  "System", "Exect",     "GroupNaimen",
                             "Podpis",      "Action",    "Faultek"};
    const auto srcs = dm->dataSourcesInComponentOrder();
    // Ends the test on a wrong count, because the loop uses the position in srcs to index sources,
    // which has 15 entries.
    ASSERT_EQ(srcs.size(), 15u);
    for (size_t i = 0; i < srcs.size(); ++i)
        EXPECT_EQ(srcs[i]->dataSet()->name(), std::string("cli") + sources[i]);
    // The cursor must exist after start but not be active yet. ASSERT keeps the next line from
    // following a null pointer.
    ASSERT_NE(dm->paramMatchCursor(), nullptr);
    EXPECT_FALSE(dm->paramMatchCursor()->active());
}

TEST_F(ModelTest, EveryDesignedColumn)
{
    start(World::small());
    // Counts the rows seen so far for each table. It gives the index of the next field during the
    // loop and the expected number of fields after it.
    std::map<std::string, int> position;
    for (const ColumnCase &c : kColumns) {
        SCOPED_TRACE(std::string(c.table) + "." + c.name);
        db::DataSet &ds = table(*dm, c.table);
        // A table's first row starts the count at zero: Name_Reactor is looked for at index 0 of
        // cliReactor and ID_Reactor at index 1, which leaves a count of 2.
        const int index = position[c.table]++;
        // With more rows than the table has fields the test ends here, before field(index) is
        // asked for a position that does not exist.
        ASSERT_LT(index, ds.fieldCount());
        const db::Field &f = ds.field(index);
        EXPECT_EQ(f.fieldName(), c.name);
        EXPECT_EQ(f.kind(), c.kind);
        EXPECT_EQ(f.dataType(), c.type);
        // Only the string rows of kColumns give a size; integer and date rows have 0 and are not
        // compared.
        if (c.size) {
            EXPECT_EQ(f.size(), c.size);
        }
        EXPECT_EQ(f.declaration().label, c.label);
        if (c.width) {
            EXPECT_EQ(f.displayWidth(), c.width);
        }
        EXPECT_EQ(f.visible(), c.shown);
    }
    // Catches fields that kColumns does not list: cliFaultek has 19 rows, so a twentieth field
    // fails here. Tables without a row, cliExect and cliBriefCase, never enter the map and have
    // the next test to themselves.
    for (const auto &[name, count] : position)
        EXPECT_EQ(table(*dm, name).fieldCount(), count) << name;
}

TEST_F(ModelTest, ListsWithoutDesignedColumnsShowTheirSavedColumn)
{
    start(World::small());
    // Exactly one field is expected, and field(0) is read only once that is sure. Its name and
    // size match the ExectNaimen column of cliFaultek.
    ASSERT_EQ(dm->cliExect.fieldCount(), 1);
    EXPECT_EQ(dm->cliExect.field(0).fieldName(), "ExectNaimen");
    EXPECT_EQ(dm->cliExect.field(0).size(), 65);
    ASSERT_EQ(dm->cliBriefCase.fieldCount(), 1);
    EXPECT_EQ(dm->cliBriefCase.field(0).fieldName(), "BriefCase");
}

TEST_F(ModelTest, LookupsAndSortOrders)
{
    start(World::small());
    // The lookup takes IDimention of the parameter, finds the row of cliDimention with that
    // ID_Dimention and shows its Name_Dimention.
    const db::FieldSpec &dim = dm->cliParam.fieldByName("Dimention").declaration();
    EXPECT_EQ(dim.lookupDataSet, &dm->cliDimention);
    EXPECT_EQ(dim.keyFields, "IDimention");
    EXPECT_EQ(dim.lookupKeyFields, "ID_Dimention");
    EXPECT_EQ(dim.lookupResultField, "Name_Dimention");
    // The text shown comes from LookParam, which is itself an internally calculated field of
    // cliSystemParam, so this lookup depends on that calculation.
    const db::FieldSpec &lp = dm->cliFaultekParamValue.fieldByName("LookupParam").declaration();
    EXPECT_EQ(lp.lookupDataSet, &dm->cliSystemParam);
    EXPECT_EQ(lp.lookupResultField, "LookParam");
    // The result field is Dimention, a name cliDimention does not have, so the unit is reached
    // through another table's Dimention field and not straight from the list of units.
    EXPECT_EQ(dm->cliSystemParam.fieldByName("Dimention").declaration().lookupResultField, "Dimention");

    // The index text is compared letter for letter, including the small r that differs from the
    // field's name. An empty text means that no sort order is set.
    EXPECT_EQ(dm->cliReactor.indexFieldNames(), "Name_reactor");
    EXPECT_EQ(dm->cliFaultek.indexFieldNames(), "ID_Faultek");
    EXPECT_EQ(dm->cliFilters.indexFieldNames(), "ID_Filter");
    EXPECT_EQ(dm->cliSystemParam.indexFieldNames(), "");
    EXPECT_EQ(dm->cliDocument.indexFieldNames(), "");
    // "Name_reactor" sorts by Name_Reactor
    EXPECT_EQ(column(dm->cliReactor, "Name_Reactor"), (std::vector<std::string> {"<нет>", "Реактор А", "Реактор Б"}));
    // the lookup of a unit through the parameter
    ASSERT_TRUE(locate(dm->cliParam, "ID_Param", 2));
    EXPECT_EQ(text(dm->cliParam, "Dimention"), "МПа");
}

TEST_F(ModelTest, StoredDefinitionsAndLengthsInForce)
{
    // The stored definition may disagree with the field in force. Name_Document is stored with 25
    // characters and Criteria with 2, while the fields checked after start have 128 and 3, the
    // lengths in kColumns.
    const auto &doc = data::storedDefinition("cliDocument");
    ASSERT_EQ(doc.size(), 3u);
    EXPECT_EQ(doc[1].name, "Name_Document");
    EXPECT_EQ(doc[1].size, 25);
    const auto &filters = data::storedDefinition("cliFilters");
    EXPECT_EQ(filters[2].name, "Criteria");
    EXPECT_EQ(filters[2].size, 2);
    EXPECT_EQ(filters[2].subtype, "FixedChar");
    EXPECT_TRUE(filters[6].calculated);
    const auto &reactor = data::storedDefinition("cliReactor");
    // Stored columns have their own order: the automatic key is first here, while the first field
    // of cliReactor is Name_Reactor. Positions in a stored definition must not be used as field
    // positions.
    EXPECT_TRUE(reactor[0].isAutoInc());
    EXPECT_TRUE(reactor[0].readOnly());
    const auto &failures = data::storedDefinition("cliFaultek");
    // The number agrees with kColumns: cliFaultek has 12 rows of kind Data there, and Object and
    // Equ make 14.
    ASSERT_EQ(failures.size(), 14u);
    EXPECT_EQ(failures[12].name, "Object");
    EXPECT_EQ(failures[13].name, "Equ");

    start(World::small());
    EXPECT_EQ(dm->cliDocument.fieldByName("Name_Document").size(), 128);
    EXPECT_EQ(dm->cliFilters.fieldByName("Criteria").size(), 3);
    // every table writable, whatever its saved state says
    for (db::DataSet *ds : dm->dataSetsInComponentOrder())
        EXPECT_FALSE(ds->readOnly()) << ds->name();
}

TEST_F(ModelTest, StoredFilterRowNeedsItsThreeColumns)
{
    start(World::small());
    dialogs.answerYes();
    dm->cliFilters.insert();
    dm->cliFilters.fieldByName("ColumnName").setAsString("Дата");
    dm->cliFilters.fieldByName("Criteria").setAsString(">=");
    // Value is still empty, so post() must throw. If it returns, FAIL() records the failure and
    // leaves the test, and the steps below do not run on a row already posted.
    try {
        dm->cliFilters.post();
        FAIL() << "posted without a value";
    } catch (const db::DataSetError &e) {
        EXPECT_STREQ(e.what(), "Поле не может быть пустым");
    }
    // The refused row must stay open for insertion. The code below relies on it: it fills in Value
    // and posts the same row again without a new insert().
    EXPECT_EQ(dm->cliFilters.state(), db::DataSetState::Insert);
    dm->cliFilters.fieldByName("Value").setAsString("01.01.2020");
    dm->cliFilters.post();
    EXPECT_EQ(number(dm->cliFilters, "ID_Filter"), 2);
    // The field name is derived from the caption chosen by the user: "Дата" is the label of NDate
    // in cliFaultek.
    EXPECT_EQ(text(dm->cliFilters, "FieldName"), "NDate");
    // The test sets neither CreateDate nor UserName, so both must have been filled in on the way
    // from insert() to the finished post().
    EXPECT_FALSE(dm->cliFilters.fieldByName("CreateDate").isNull());
    EXPECT_FALSE(text(dm->cliFilters, "UserName").empty());
}

TEST_F(ModelTest, ParamValuesFollowTheCurrentFailure)
{
    World w = World::small();
    start(w);
    EXPECT_TRUE(dm->cliFaultekParamValue.isEmpty()); // no failures: no values

    // Two failures, then three values. The second argument of value() is the failure a value
    // belongs to: "5" goes to failure 1, "6" and "7" to failure 2.
    w.failure(1, 2, 2, 2, 2, 2);
    w.failure(2, 3, 2, 2, 3, 1);
    w.value(1, 1, 2, "5");
    w.value(2, 2, 2, "6");
    w.value(3, 2, 3, "7");
    // The failures were added to the World after the first start, so the module is started again
    // to load them.
    start(w);
    // The link shows the values whose IFaultek equals ID_Faultek in the current row of cliFaultek.
    EXPECT_EQ(dm->cliFaultekParamValue.masterSource(), &dm->srcFaultek);
    EXPECT_EQ(dm->cliFaultekParamValue.indexFieldNames(), "IFaultek");
    EXPECT_EQ(dm->cliFaultekParamValue.masterFields(), "ID_Faultek");
    EXPECT_EQ(column(dm->cliFaultekParamValue, "Value"), (std::vector<std::string> {"5"}));
    // Moving the master is enough: the detail rows change from those of failure 1 to those of
    // failure 2 without any call on cliFaultekParamValue.
    dm->cliFaultek.next();
    EXPECT_EQ(column(dm->cliFaultekParamValue, "Value"), (std::vector<std::string> {"6", "7"}));
}

// Every name of the field catalogue the windows and rules use is a field of
// its table; a name the data module does not define fails loudly.
TEST_F(ModelTest, EveryCatalogueNameIsAFieldOfItsTable)
{
    start(World::small());
    for (const data::FieldName &name : data::fieldCatalogue()) {
        SCOPED_TRACE(std::string(name.table) + "." + name.name);
        // Outside the expectation on purpose of flow: an unknown table throws and ends the test,
        // while a missing field is only reported and the loop goes on to the next name.
        db::DataSet &ds = table(*dm, name.table);
        EXPECT_NO_THROW(data::field(ds, name));
    }
    const data::FieldName misspelt {"cliFaultek", "NDat"};
    EXPECT_THROW(data::field(dm->cliFaultek, misspelt), std::logic_error);
    // Compares addresses: the catalogue name must lead to the very field object the dataset holds.
    EXPECT_EQ(&data::field(dm->cliFaultek, data::fields::cliFaultek::NDate), dm->cliFaultek.findField("NDate"));
}

// The stored columns the data module writes are named from the same
// catalogue: each is a field of its table, or one of the two columns the
// saved failures carry that no field shows.
TEST_F(ModelTest, EveryStoredColumnIsACatalogueName)
{
    // These two cannot join the catalogue, because the test above requires a field for each
    // catalogue name and they have none.
    const std::vector<data::FieldName> storedOnly = {data::fields::cliFaultek::Object, data::fields::cliFaultek::Equ};
    // Table and column must both match. Podpis, for one, is a column of cliFaultek and of
    // cliPodpis, and the entry of one table does not vouch for the other.
    auto named = [&](const std::string &table, const std::string &column) {
        auto same = [&](const data::FieldName &n) { return table == n.table && column == n.name; };
        // Kept in a local so that begin() and end() belong to the same object even if the
        // catalogue is returned by value.
        const auto catalogue = data::fieldCatalogue();
        return std::any_of(catalogue.begin(), catalogue.end(), same)
            || std::any_of(storedOnly.begin(), storedOnly.end(), same);
    };
    for (const std::string &table : data::tableNames())
        for (const db::FieldDef &def : data::storedDefinition(table))
            EXPECT_TRUE(named(table, def.name)) << table << "." << def.name;
    start(World::small());
    // The other direction: a column listed as stored only must really have no field, or it belongs
    // in the catalogue.
    for (const data::FieldName &n : storedOnly)
        EXPECT_THROW(data::field(dm->cliFaultek, n), std::logic_error) << n.name;
}

// A rule run for every row finds its dataset's fields once; another cursor
// running the same rule gets its own field of that name, never the one found.
TEST_F(ModelTest, AFieldFoundOnceServesItsOwnDatasetOnly)
{
    start(World::small());
    const data::FieldName id = data::fields::cliFaultek::ID_Faultek;
    db::Field &found = data::field(dm->cliFaultek, id);
    // The second argument is a field found earlier. It belongs to the dataset passed in, so it
    // comes back unchanged.
    EXPECT_EQ(&data::field(dm->cliFaultek, &found, id), &found);
    db::DataSet clone;
    clone.cloneCursor(dm->cliFaultek, true);
    // Here the earlier field belongs to cliFaultek and not to the clone. Returning it would read
    // the row of the other cursor, so the clone's own field must be found by name.
    db::Field &own = data::field(clone, &found, id);
    EXPECT_EQ(&own.dataSet(), &clone);
    EXPECT_EQ(own.fieldName(), "ID_Faultek");
    // A null pointer stands for nothing found yet and leads to the same search by name.
    EXPECT_EQ(&data::field(clone, nullptr, id), &own);
    // cliReactor has no ID_Faultek, so the call must throw and not fall back on the field of the
    // other dataset.
    EXPECT_THROW(data::field(dm->cliReactor, &found, id), std::logic_error);
}
