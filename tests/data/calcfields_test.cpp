#include "dmfixture.h"

class CalcFieldsTest : public DmTest { };

TEST_F(CalcFieldsTest, FailureNamesFromItsReferences)
{
    World w = World::small();
    w.failure(1, 1, 1, 1, 1, 1);
    w.failure(2, 3, 2, 3, 4, 2);
    w.failure(3, 9, 2, 3, 4, 2); // no such location
    w.failure(4, 2, 2, 3, 4, 9); // no such document
    start(w);
    struct Case {
        int64_t id;
        std::vector<std::string> names; // Reactor, System, GroupNaimen, Naimen, Document, DocRegN
    };
    const Case cases[] = {
        {1, {"<нет>", "<нет>", "<нет>", "<нет>", "<нет>", ""}},
        {2, {"Реактор Б", "Первый контур", "Отказы насосов", "Вибрация насоса", "Акт № 5", "ОБ-101"}},
        {3, {"", "", "", "", "", ""}},
        {4, {"Реактор А", "Первый контур", "Отказы насосов", "Вибрация насоса", "", ""}},
    };
    const char *columns[] = {"Reactor", "System", "GroupNaimen", "Naimen", "Document", "DocRegN"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", c.id));
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(text(dm->cliFaultek, columns[i]), c.names[i]) << columns[i];
        EXPECT_EQ(number(dm->cliFaultek, "RecN"), c.id);
    }
}

TEST_F(CalcFieldsTest, MissingReferenceKeepsWhatTheRowHolds)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    start(w);
    dm->cliFaultek.edit();
    dm->cliFaultek.fieldByName("IReactor").setAsInteger(9);
    dm->cliFaultek.fieldByName("ISystem").setAsInteger(3);
    dm->cliFaultek.post();
    // the pass stops at the location: the category keeps the name stored with the row
    EXPECT_EQ(text(dm->cliFaultek, "Reactor"), "Реактор А");
    EXPECT_EQ(text(dm->cliFaultek, "System"), "Первый контур");
}

TEST_F(CalcFieldsTest, ClosedReferenceTableIsSkipped)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    start(w);
    dm->cliFaultek.edit();
    dm->cliFaultek.fieldByName("IReactor").setAsInteger(3);
    dm->cliFaultek.fieldByName("ISystem").setAsInteger(3);
    dm->cliReactor.close();
    dm->cliFaultek.post();
    EXPECT_EQ(text(dm->cliFaultek, "Reactor"), "Реактор А");
    EXPECT_EQ(text(dm->cliFaultek, "System"), "Вентиляция");
}

TEST_F(CalcFieldsTest, RowNumberFollowsTheOrder)
{
    World w = World::small();
    w.failure(1, 3, 2, 2, 2, 2);
    w.failure(2, 2, 2, 2, 2, 2);
    w.failure(3, 3, 2, 2, 2, 2);
    start(w);
    EXPECT_EQ(column(dm->cliFaultek, "RecN"), (std::vector<std::string> {"1", "2", "3"}));
    dm->cliFaultek.setIndexFieldNames("ID_Faultek");
    dm->cliFaultek.addIndexDef({"desc", "ID_Faultek", "ID_Faultek"});
    dm->cliFaultek.setIndexName("desc");
    EXPECT_EQ(column(dm->cliFaultek, "ID_Faultek"), (std::vector<std::string> {"3", "2", "1"}));
    EXPECT_EQ(column(dm->cliFaultek, "RecN"), (std::vector<std::string> {"1", "2", "3"}));
    dm->cliFaultek.first();
    EXPECT_EQ(number(dm->cliFaultek, "RecN"), 1);
    EXPECT_EQ(number(dm->cliFaultek, "ID_Faultek"), 3);
}

TEST_F(CalcFieldsTest, ParameterValueNamesUnitAndNumber)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    w.value(1, 1, 3, "300");
    w.value(2, 1, 2, "5");
    start(w);
    // sorted by IFaultek: the row number is the position within the failure
    EXPECT_EQ(column(dm->cliFaultekParamValue, "Param"), (std::vector<std::string> {"Температура", "Давление"}));
    EXPECT_EQ(column(dm->cliFaultekParamValue, "Dimention"), (std::vector<std::string> {"°C", "МПа"}));
    EXPECT_EQ(column(dm->cliFaultekParamValue, "RecN"), (std::vector<std::string> {"1", "2"}));
    EXPECT_EQ(column(dm->cliFaultekParamValue, "LookupParam"), (std::vector<std::string> {"Температура", "Давление"}));

    // a parameter key without a row: neither name, unit nor number in that pass
    dm->cliFaultekParamValue.first();
    dm->cliFaultekParamValue.edit();
    dm->cliFaultekParamValue.fieldByName("IParam").setAsInteger(9);
    dm->cliFaultekParamValue.post();
    EXPECT_EQ(text(dm->cliFaultekParamValue, "Param"), "Температура");
    EXPECT_EQ(text(dm->cliFaultekParamValue, "Dimention"), "°C");
}

TEST_F(CalcFieldsTest, NewParameterValueShowsNothingUntilPosted)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    start(w);
    dialogs.answerYes();
    dm->cliFaultekParamValue.insert();
    dm->cliFaultekParamValue.fieldByName("IParam").setAsInteger(2);
    EXPECT_TRUE(dm->cliFaultekParamValue.fieldByName("Param").isNull());
    EXPECT_TRUE(dm->cliFaultekParamValue.fieldByName("RecN").isNull());
    dm->cliFaultekParamValue.fieldByName("Value").setAsString("7");
    dm->cliFaultekParamValue.post();
    EXPECT_EQ(text(dm->cliFaultekParamValue, "Param"), "Давление");
}

TEST_F(CalcFieldsTest, CategoryParameterLinkName)
{
    start(World::small());
    ASSERT_TRUE(locate(dm->cliSystemParam, "ID_SystemParam", 3));
    EXPECT_EQ(text(dm->cliSystemParam, "LookParam"), "Температура");
    EXPECT_EQ(text(dm->cliSystemParam, "Param"), "Температура");
    EXPECT_EQ(text(dm->cliSystemParam, "Dimention"), "°C");
    dialogs.answerYes();
    dm->cliSystemParam.insert();
    dm->cliSystemParam.fieldByName("IParam").setAsInteger(2);
    dm->cliSystemParam.fieldByName("ISystem").setAsInteger(3);
    dm->cliSystemParam.post();
    EXPECT_EQ(text(dm->cliSystemParam, "LookParam"), "Давление");
}

TEST_F(CalcFieldsTest, NamesOfASnapshotWithoutThemAreComputedAtStart)
{
    World w = World::small();
    w.failure(1, 3, 3, 2, 3, 2);
    start(w);
    db::DataSet all;
    all.cloneCursor(dm->cliFaultek, true);
    EXPECT_EQ(all.fieldByName("Reactor").asString(), "Реактор Б");
    EXPECT_EQ(all.fieldByName("Naimen").asString(), "Заедание штока");
    EXPECT_EQ(all.fieldByName("DocRegN").asString(), "ОБ-101");
    // a record filter on a name sees them
    dm->ApplyRecordFilter("System = 'Вентиляция'", "");
    EXPECT_EQ(dm->cliFaultek.recordCount(), 1);
}

// Names are stored with each row, but what a row shows follows its
// references as they are now: an edit of a referenced row shows on every row
// that points to it, not only the current one. When the reference's view
// hides the row, the pass ends as the search finds nothing.
TEST_F(CalcFieldsTest, EditedReferenceShowsOnEveryRowPointingToIt)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    w.failure(2, 3, 2, 2, 2, 2);
    w.failure(3, 2, 2, 2, 2, 2);
    start(w);
    ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 1));
    auto rename = [&](db::DataSet &ref, const char *key, int64_t id, const char *field, const char *name) {
        ASSERT_TRUE(locate(ref, key, id));
        ref.edit();
        ref.fieldByName(field).setAsString(name);
        ref.post();
    };
    rename(dm->cliReactor, "ID_Reactor", 2, "Name_Reactor", "Реактор Новый");
    rename(dm->cliDocument, "ID_Document", 2, "RegNumber", "ОБ-202");
    EXPECT_EQ(column(dm->cliFaultek, "Reactor"),
              (std::vector<std::string> {"Реактор Новый", "Реактор Б", "Реактор Новый"}));
    EXPECT_EQ(column(dm->cliFaultek, "DocRegN"), (std::vector<std::string> {"ОБ-202", "ОБ-202", "ОБ-202"}));
    EXPECT_EQ(column(dm->cliFaultek, "Document"), (std::vector<std::string> {"Акт № 5", "Акт № 5", "Акт № 5"}));

    // the renamed location filtered out of its table: the rows keep what they
    // hold (the current row was computed again at the rename, the third not)
    // and the pass ends there, so the category keeps its stored name too
    rename(dm->cliSystem, "ID_System", 2, "Name_System", "Первый контур (новый)");
    dm->cliReactor.setFilterText("ID_Reactor <> 2");
    dm->cliReactor.setFiltered(true);
    EXPECT_EQ(column(dm->cliFaultek, "Reactor"),
              (std::vector<std::string> {"Реактор Новый", "Реактор Б", "Реактор А"}));
    EXPECT_EQ(column(dm->cliFaultek, "System"),
              (std::vector<std::string> {"Первый контур (новый)", "Первый контур (новый)", "Первый контур"}));
    dm->cliReactor.setFiltered(false);
    EXPECT_EQ(column(dm->cliFaultek, "Reactor"),
              (std::vector<std::string> {"Реактор Новый", "Реактор Б", "Реактор Новый"}));
    EXPECT_EQ(column(dm->cliFaultek, "System"),
              (std::vector<std::string> {"Первый контур (новый)", "Первый контур (новый)", "Первый контур (новый)"}));
}
