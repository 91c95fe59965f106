/*
 * Tests what the module adds to plain inserting, posting, editing and deleting: the confirmation
 * question, the new key, default values, suggestion lists and the names shown for reference keys.
 * The tests act on the tables as a form would and then look at the rows, the cursor state and the
 * dialogs shown. An insert asks its question while it runs, so answers are queued first, one for
 * each question expected. Failures and their parameter values are linked, so an action on one
 * table can post or refresh the other.
 */
#include "dmfixture.h"

#include <functional>

class PostRulesTest : public DmTest {
protected:
    // Adds a reactor the way a user does and leaves it posted and current. The Yes must be queued
    // before insert(), because a No, as tested below, would leave no row to fill.
    void addReactor(const char *name)
    {
        dialogs.answerYes();
        dm->cliReactor.insert();
        dm->cliReactor.fieldByName("Name_Reactor").setAsString(name);
        dm->cliReactor.post();
    }
};

TEST_F(PostRulesTest, NewKeysAreOneMoreThanTheGreatest)
{
    World w = World::small();
    w["cliPodpis"].addRow({T("x")});
    start(w);
    // only the null record: 2
    dialogs.answerYes();
    dm->cliFilters.insert();
    EXPECT_EQ(number(dm->cliFilters, "ID_Filter"), 2); // empty table: 2 as well
    dm->cliFilters.cancel();
    addReactor("Р4");
    // World::small() has reactors 1 to 3, so the next key is 4.
    EXPECT_EQ(number(dm->cliReactor, "ID_Reactor"), 4);
    EXPECT_EQ(dialogs.texts().last(), "Ввести новую запись?");
    EXPECT_EQ(dialogs.shown().last().kind, ui::BoxKind::Question);

    // keys 1, 2 and 7 give 8; after 8 is deleted the next is 8 again
    World keys;
    keys["cliDimention"].addRow({T("<нет>"), I(1)});
    keys["cliDimention"].addRow({T("а"), I(2)});
    keys["cliDimention"].addRow({T("б"), I(7)});
    start(keys);
    dialogs.answerYes();
    dm->cliDimention.insert();
    // The greatest key plus one, 7 + 1. The gap from 3 to 6 is not filled.
    EXPECT_EQ(number(dm->cliDimention, "ID_Dimention"), 8);
    dm->cliDimention.fieldByName("Name_Dimention").setAsString("в");
    dm->cliDimention.post();
    // Removes key 8, so 7 is the greatest again. Keys of deleted rows are not remembered for this
    // table; failures follow a stricter rule, tested further down.
    dm->cliDimention.deleteRecord();
    dialogs.answerYes();
    // append() must run the same question and key rule as insert().
    dm->cliDimention.append();
    EXPECT_EQ(number(dm->cliDimention, "ID_Dimention"), 8);
}

TEST_F(PostRulesTest, KeysIgnoreTheViewOfTheTable)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    w.failure(9, 2, 2, 2, 2, 2);
    w.value(5, 9, 2, "1");
    start(w);
    ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 1)); // the value of failure 9 is not in view
    ASSERT_TRUE(dm->cliFaultekParamValue.isEmpty());
    dialogs.answerYes();
    dm->cliFaultekParamValue.insert();
    // The only value in the table has key 5 and belongs to failure 9, out of view. Counting the
    // visible rows would give 2; counting the whole table gives 5 + 1 = 6.
    EXPECT_EQ(number(dm->cliFaultekParamValue, "ID_FaultekParVal"), 6);
    // The new value takes its owner from the current failure, not from the row that had the
    // greatest key.
    EXPECT_EQ(number(dm->cliFaultekParamValue, "IFaultek"), 1);
}

TEST_F(PostRulesTest, NoToTheQuestionDiscardsTheRow)
{
    start(World::small());
    // The middle one of three sorted rows, so a cursor that fell back to the first or last row
    // would be noticed.
    ASSERT_TRUE(dm->cliReactor.locate("Name_Reactor", {T("Реактор А")}));
    dialogs.answerNo();
    // With No the insert returns normally and throws nothing. Callers have to look at state() to
    // learn whether there is a row to fill.
    dm->cliReactor.insert();
    EXPECT_EQ(dm->cliReactor.state(), db::DataSetState::Browse);
    EXPECT_EQ(dm->cliReactor.recordCount(), 3);
    EXPECT_EQ(text(dm->cliReactor, "Name_Reactor"), "Реактор А");
}

TEST_F(PostRulesTest, TableWithoutKeyColumn)
{
    start(World::small());
    dm->cliAction.insert();
    try {
        // cliAction has a single text column. Inserting into it works, but asking for a key
        // directly must throw, since there is no column whose name begins with ID_.
        dm->GenerateNextKey(dm->cliAction);
        FAIL();
    } catch (const db::DataSetError &e) {
        EXPECT_STREQ(e.what(), "Не найдено поле ID_");
    }
    dm->cliAction.cancel();
}

TEST_F(PostRulesTest, NewFailureGetsItsDefaults)
{
    start(World::small());
    dialogs.answerYes();
    dm->cliFaultek.insert();
    EXPECT_EQ(number(dm->cliFaultek, "ID_Faultek"), 2);
    // Today's date with the time part zero, so the whole value can be compared and not just the
    // day.
    EXPECT_EQ(dm->cliFaultek.fieldByName("NDate").value(), db::Value::fromDateTime(db::todayDayNumber(), 0));
    // For the five reference columns 1 is the key of the "<нет>" record; for NCount it is simply a
    // count of one.
    for (const char *f : {"IReactor", "ISystem", "IGroupNaimen", "INaimen", "NCount", "IDocument"})
        EXPECT_EQ(number(dm->cliFaultek, f), 1) << f;
    for (const char *f : {"ExectNaimen", "BriefCase", "Podpis", "Action"})
        EXPECT_EQ(text(dm->cliFaultek, f), "<нет>") << f;
    // no names until it is posted, but its row number
    EXPECT_TRUE(dm->cliFaultek.fieldByName("Reactor").isNull());
    EXPECT_EQ(number(dm->cliFaultek, "RecN"), 1);
    // Posting turns the keys into names: reactor key 1 becomes "<нет>" in the Reactor column, and
    // so on.
    dm->cliFaultek.post();
    for (const char *f : {"Reactor", "System", "GroupNaimen", "Naimen", "Document"})
        EXPECT_EQ(text(dm->cliFaultek, f), "<нет>") << f;
    // the four lists learnt "<нет>"
    for (db::DataSet *list : {&dm->cliAction, &dm->cliExect, &dm->cliBriefCase, &dm->cliPodpis})
        EXPECT_EQ(list->recordCount(), 1) << list->name();

    // No discards the failure and fills nothing
    dialogs.answerNo();
    dm->cliFaultek.insert();
    // The question is answered before keys and defaults are set, so after a No there is no
    // half-filled row left.
    EXPECT_EQ(dm->cliFaultek.state(), db::DataSetState::Browse);
    EXPECT_EQ(dm->cliFaultek.recordCount(), 1);
}

TEST_F(PostRulesTest, SuggestionListsGetEachTextOnce)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    start(w);
    // Edits the same failure each time, so its other texts are posted again with every call.
    auto postAction = [&](const char *action) {
        dm->cliFaultek.edit();
        dm->cliFaultek.fieldByName("Action").setAsString(action);
        dm->cliFaultek.post();
    };
    postAction("Замена датчика");
    postAction("Замена датчика");
    postAction("замена датчика"); // letter case counts
    // Three posts give two entries: the second text equals the first, the third differs in its
    // first letter. The expected order is neither the order of posting nor plain character code
    // order.
    EXPECT_EQ(column(dm->cliAction, "Action"), (std::vector<std::string> {"замена датчика", "Замена датчика"}));
    // These texts came with the failure and were posted three times, yet each list holds its text
    // once.
    EXPECT_EQ(column(dm->cliPodpis, "Podpis"), (std::vector<std::string> {"Иванов"}));
    EXPECT_EQ(column(dm->cliExect, "ExectNaimen"), (std::vector<std::string> {"Уточнение"}));
    EXPECT_EQ(column(dm->cliBriefCase, "BriefCase"), (std::vector<std::string> {"Износ"}));
}

TEST_F(PostRulesTest, DeletingAFailureAddsTheTextsOfTheNextOne)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2, "Первое");
    w.failure(2, 2, 2, 2, 2, 2, "Второе");
    w.value(1, 1, 2, "5");
    start(w);
    // Deleting failure 1 makes failure 2 current, and the text of that row goes into the list.
    // "Первое" must not appear.
    dm->cliFaultek.deleteRecord();
    EXPECT_EQ(column(dm->cliAction, "Action"), (std::vector<std::string> {"Второе"}));
    // its parameter values stay in the table
    EXPECT_EQ(countWhere(dm->cliFaultekParamValue, "IFaultek", 1), 1);
}

// Deleting a failure leaves its parameter values in the table, so a new
// failure must not take a key they still point at, or it would show them.
TEST_F(PostRulesTest, NewFailureNeverTakesTheKeyOfLeftValues)
{
    // One way in which values may be left without their failure. The new key must exceed both the
    // greatest failure key and the greatest IFaultek found in the values.
    struct Case {
        const char *name;
        int64_t extraValueFailure; // a value of a failure deleted in an earlier session; 0: none
        // Runs after start(). The lambdas reach the module through the fixture when they are
        // called, so each works on the data of its own case.
        std::function<void()> before;
        int64_t key;
    };
    auto deleteFailure = [this](int64_t key) {
        // The assertion leaves only this lambda, so if the key is not found no other failure is
        // deleted in its place.
        ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", key));
        dm->cliFaultek.deleteRecord();
    };
    auto addFailureWithValue = [this] {
        // Two answers, one for the failure and one for the value. Inserting the value also posts
        // the new failure.
        dialogs.enqueue({ui::Button::Yes, ui::Button::Yes});
        dm->cliFaultek.insert();
        dm->cliFaultekParamValue.insert();
        dm->cliFaultekParamValue.fieldByName("IParam").setAsInteger(2);
        dm->cliFaultekParamValue.fieldByName("Value").setAsString("9");
        dm->cliFaultekParamValue.post();
    };
    const Case cases[] = {
        {"the newest failure deleted", 0, [&] { deleteFailure(2); }, 3},
        {"values left in an earlier session", 5, [] {}, 6},
        {"with filters on both tables", 0,
         [&] {
             deleteFailure(2);
             // The filters hide rows that matter for the key: failure 1 has reactor 2, and one of
             // the two left values has parameter 2. The result must still be 2 + 1 = 3.
             dm->cliFaultek.setFilterText("IReactor = 3");
             dm->cliFaultek.setFiltered(true);
             dm->cliFaultekParamValue.setFilterText("IParam = 3");
             dm->cliFaultekParamValue.setFiltered(true);
         },
         3},
        {"a value added in this session", 0,
         [&] {
             addFailureWithValue(); // failure 3
             deleteFailure(3);
         },
         4},
        {"a value added through another cursor", 0,
         [&] {
             // The row is added past the module's own data set. It points at failure 8, which does
             // not exist, and the next key must still be 9.
             db::DataSet other;
             other.cloneCursor(dm->cliFaultekParamValue, true);
             other.insert();
             other.fieldByName("IFaultek").setAsInteger(8);
             other.fieldByName("IParam").setAsInteger(2);
             other.post();
         },
         9},
        {"a left value moved to a failure that exists", 5,
         [&] {
             dialogs.answerYes();
             dm->cliFaultek.insert(); // counts the values once: 6
             dm->cliFaultek.cancel();
             // Value 4 belongs to failure 5, which is gone, so no current failure would bring it
             // into view. The link has to be taken off to reach it.
             dm->cliFaultekParamValue.setMasterSource(nullptr);
             ASSERT_TRUE(locate(dm->cliFaultekParamValue, "ID_FaultekParVal", 4));
             dm->cliFaultekParamValue.edit();
             dm->cliFaultekParamValue.fieldByName("IFaultek").setAsInteger(1);
             dm->cliFaultekParamValue.post();
             // Restores the link before the common checks, which depend on the values following
             // the new failure. With the value moved to failure 1, the greatest key in use is 2,
             // so the next is 3.
             dm->linkParamValuesToFailures();
         },
         3},
        {"the left values deleted too", 0,
         [&] {
             deleteFailure(2);
             db::DataSet other;
             other.cloneCursor(dm->cliFaultekParamValue, true);
             // Each pass deletes the row it finds, so the loop ends when failure 2 has no values.
             // That frees key 2, the only case here where a key is used again.
             while (other.locate("IFaultek", {I(2)}))
                 other.deleteRecord();
         },
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        World w = World::small();
        w.failure(1, 2, 2, 2, 2, 2);
        w.failure(2, 2, 2, 2, 2, 2);
        w.value(1, 1, 2, "5");
        w.value(2, 2, 2, "6");
        w.value(3, 2, 3, "7");
        if (c.extraValueFailure)
            w.value(4, c.extraValueFailure, 3, "8");
        start(w);
        // Counts the whole table, whatever the link or a filter shows. Taken before and after the
        // case's own steps to tell lost values from kept ones.
        const int valuesBefore = allRows(dm->cliFaultekParamValue);
        c.before();
        const int valuesLeft = allRows(dm->cliFaultekParamValue);
        dialogs.answerYes();
        dm->cliFaultek.insert();
        const int64_t key = number(dm->cliFaultek, "ID_Faultek");
        EXPECT_EQ(key, c.key);
        dm->cliFaultek.post();
        // The new failure has reactor 1 by default and would be hidden by the filter "IReactor =
        // 3", so filters come off before it is looked up.
        dm->cliFaultek.setFiltered(false);
        dm->cliFaultekParamValue.setFiltered(false);
        if (!locate(dm->cliFaultek, "ID_Faultek", key)) {
            ADD_FAILURE() << "the new failure is not found";
            // Goes on with the next case: the check below would otherwise read the values of some
            // other failure.
            continue;
        }
        EXPECT_TRUE(dm->cliFaultekParamValue.isEmpty()) << dm->cliFaultekParamValue.recordCount();
        // the values that were left stay in the table
        EXPECT_EQ(allRows(dm->cliFaultekParamValue), valuesLeft);
        // Skipped where the case itself deleted values. Otherwise both values of failure 2 must
        // still be there.
        if (valuesLeft >= valuesBefore) {
            EXPECT_EQ(countWhere(dm->cliFaultekParamValue, "IFaultek", 2), 2);
        }
    }
}

TEST_F(PostRulesTest, FailureAndItsValuesAreNeverEditedTogether)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    w.value(1, 1, 2, "5");
    start(w);
    dm->cliFaultek.edit();
    dm->cliFaultek.fieldByName("Action").setAsString("Ремонт");
    dm->cliFaultekParamValue.edit(); // posts the failure first, with its rules
    EXPECT_EQ(dm->cliFaultek.state(), db::DataSetState::Browse);
    EXPECT_EQ(text(dm->cliFaultek, "Action"), "Ремонт");
    // The text reached the list, so the failure went through the full posting rules and was not
    // just written back.
    EXPECT_TRUE(dm->cliAction.locate("Action", {T("Ремонт")}));
    dm->cliFaultekParamValue.fieldByName("Value").setAsString("6");
    dm->cliFaultek.edit(); // and the value is posted before the failure is edited
    EXPECT_EQ(dm->cliFaultekParamValue.state(), db::DataSetState::Browse);
    EXPECT_EQ(text(dm->cliFaultekParamValue, "Value"), "6");
    dm->cliFaultek.cancel();

    // a new failure, then a value for it: the failure is posted, the value tied to it
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes});
    dm->cliFaultek.insert();
    dm->cliFaultekParamValue.insert();
    EXPECT_EQ(dm->cliFaultek.state(), db::DataSetState::Browse);
    // The failure is posted before the value takes its key, so the value can be tied to failure 2.
    EXPECT_EQ(number(dm->cliFaultekParamValue, "IFaultek"), 2);
    EXPECT_EQ(number(dm->cliFaultekParamValue, "ID_FaultekParVal"), 2);
    dm->cliFaultekParamValue.fieldByName("IParam").setAsInteger(3);
    dm->cliFaultekParamValue.fieldByName("Value").setAsString("300");
    dm->cliFaultekParamValue.post();
    // Both names come from IParam alone: parameter 3 gives its name, and its unit is found through
    // the parameter.
    EXPECT_EQ(text(dm->cliFaultekParamValue, "Param"), "Температура");
    EXPECT_EQ(text(dm->cliFaultekParamValue, "Dimention"), "°C");
    // RecN counts within the current failure: this is the second value in the table but the first
    // of failure 2.
    EXPECT_EQ(number(dm->cliFaultekParamValue, "RecN"), 1);
}

TEST_F(PostRulesTest, PostingAReferenceRowUpdatesTheCurrentFailure)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    w.value(1, 1, 2, "5");
    start(w);
    struct Case {
        db::DataSet *ds;
        const char *key, *name;
        int64_t id;
        const char *failureColumn;
        // The table whose current row must show the new name. Parameters and units are shown with
        // a value, the others with the failure.
        db::DataSet *shown;
    };
    const Case cases[] = {
        {&dm->cliReactor, "ID_Reactor", "Name_Reactor", 2, "Reactor", &dm->cliFaultek},
        {&dm->cliSystem, "ID_System", "Name_System", 2, "System", &dm->cliFaultek},
        {&dm->cliGroupNaimen, "ID_GroupNaimen", "Name_GroupNaimen", 2, "GroupNaimen", &dm->cliFaultek},
        {&dm->cliNaimen, "ID_Naimen", "Name_Naimen", 2, "Naimen", &dm->cliFaultek},
        {&dm->cliDocument, "ID_Document", "Name_Document", 2, "Document", &dm->cliFaultek},
        {&dm->cliParam, "ID_Param", "Name_Param", 2, "Param", &dm->cliFaultekParamValue},
        {&dm->cliDimention, "ID_Dimention", "Name_Dimention", 2, "Dimention", &dm->cliFaultekParamValue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ds->name());
        ASSERT_TRUE(locate(*c.ds, c.key, c.id));
        c.ds->edit();
        c.ds->fieldByName(c.name).setAsString("Новое имя");
        c.ds->post();
        // Nothing is called on the showing table, so posting the reference row must refresh it by
        // itself.
        EXPECT_EQ(text(*c.shown, c.failureColumn), "Новое имя");
    }
    // the shown name went into the row, so a filter on it finds the failure
    dm->ApplyRecordFilter("Reactor = 'Новое имя'", "");
    EXPECT_EQ(dm->cliFaultek.recordCount(), 1);
    // the category-parameter link follows a renamed parameter
    ASSERT_TRUE(locate(dm->cliSystemParam, "ID_SystemParam", 2));
    dm->ReevaluateCurrentRow(dm->cliSystemParam);
    EXPECT_EQ(text(dm->cliSystemParam, "LookParam"), "Новое имя");
}

TEST_F(PostRulesTest, ReevaluatingKeepsAPendingEdit)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    start(w);
    dm->cliFaultek.edit();
    dm->cliFaultek.fieldByName("IReactor").setAsInteger(3);
    // Must neither post nor cancel the edit. The unposted reactor 3 stays in the row, and the
    // later post turns it into its name.
    dm->ReevaluateCurrentRow(dm->cliFaultek);
    EXPECT_EQ(dm->cliFaultek.state(), db::DataSetState::Edit);
    EXPECT_EQ(number(dm->cliFaultek, "IReactor"), 3);
    dm->cliFaultek.post();
    EXPECT_EQ(text(dm->cliFaultek, "Reactor"), "Реактор Б");
}
