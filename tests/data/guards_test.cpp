/*
 * Checks what happens when a row of a reference table is deleted while other rows may still point
 * at it. Each test loads a register, queues the answers to the coming questions, deletes through
 * deleteRow and compares the question texts and the remaining rows. The answers have to be queued
 * before the delete, in the order of the questions. Depending on the table, yes moves the
 * referencing rows to the null record with key 1 or deletes them. No cancels the delete, but the
 * steps already agreed to stay done.
 */
#include "dmfixture.h"

class GuardsTest : public DmTest {
protected:
    // The counts below rest on this data: failures 1, 2 and 4 are in category 2 and failure 3 in
    // category 3; failures 1 to 3 are at location 2 and failure 4 at location 3. Parameter 2 has
    // two values and parameter 3 has three, none of them belonging to failure 3.
    World world() { return World::fourFailures(); }
    // deleteRecord works on the current row, so the row is located first. A failed ASSERT leaves
    // this helper only, not the calling test; exceptions other than db::Abort pass through to the
    // test.
    void deleteRow(db::DataSet &ds, const char *key, int64_t id)
    {
        ASSERT_TRUE(locate(ds, key, id));
        try {
            ds.deleteRecord();
        } catch (const db::Abort &) {
            // cancelled by a guard: nothing shown beyond the guard's own boxes
        }
    }
    // Moves the cursor of cliFaultek to the failure and reads the displayed text, such as
    // "Reactor", not the key in IReactor. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::string failureText(int64_t id, const char *field)
    {
        EXPECT_TRUE(locate(dm->cliFaultek, "ID_Faultek", id));
        return text(dm->cliFaultek, field);
    }
};

TEST_F(GuardsTest, NullRecordOfEveryReferenceTableStays)
{
    start(world());
    struct Case {
        db::DataSet *ds;
        const char *key;
    };
    // The pointers lead into the current dm, so the list is built after start().
    const Case cases[] = {{&dm->cliReactor, "ID_Reactor"},         {&dm->cliSystem, "ID_System"},
                          {&dm->cliGroupNaimen, "ID_GroupNaimen"}, {&dm->cliNaimen, "ID_Naimen"},
                          {&dm->cliDocument, "ID_Document"},       {&dm->cliParam, "ID_Param"},
                          {&dm->cliDimention, "ID_Dimention"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ds->name());
        // Boxes add up until cleared, and each table must show exactly one.
        dialogs.clear();
        const int rows = c.ds->recordCount();
        deleteRow(*c.ds, c.key, 1);
        EXPECT_EQ(c.ds->recordCount(), rows);
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown()[0].kind, ui::BoxKind::Warning);
        EXPECT_EQ(dialogs.shown()[0].text, "Нельзя удалить эту запись - это системная нулевая запись.");
    }
}

// The null record is recognised by key 1 and the name "<нет>" together. Row 4 has the name without
// the key, and row 1 loses the name before it is deleted, so neither is protected.
TEST_F(GuardsTest, RenamedNullRecordOrAnotherNoneRowIsDeleted)
{
    World w = World::small();
    // small() has no failures, so no question about references can come up either.
    w["cliReactor"].addRow({I(4), T("<нет>")});
    start(w);
    deleteRow(dm->cliReactor, "ID_Reactor", 4);
    EXPECT_EQ(countWhere(dm->cliReactor, "ID_Reactor", 4), 0);
    ASSERT_TRUE(locate(dm->cliReactor, "ID_Reactor", 1));
    dm->cliReactor.edit();
    dm->cliReactor.fieldByName("Name_Reactor").setAsString("нет");
    dm->cliReactor.post();
    deleteRow(dm->cliReactor, "ID_Reactor", 1);
    EXPECT_EQ(countWhere(dm->cliReactor, "ID_Reactor", 1), 0);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(GuardsTest, LocationAnsweredNoThenYes)
{
    start(world());
    // After a no, both the location and its three failures must be as before; the second round
    // then repeats the same delete with a yes.
    dialogs.answerNo();
    deleteRow(dm->cliReactor, "ID_Reactor", 2);
    EXPECT_EQ(dialogs.texts(),
              QStringList {"Все ссылки (3) на данное расположение в таблице отказов будут заменены "
                           "на <нет>. Согласны?"});
    EXPECT_EQ(countWhere(dm->cliReactor, "ID_Reactor", 2), 1);
    EXPECT_EQ(countWhere(dm->cliFaultek, "IReactor", 2), 3);
    dialogs.answerYes();
    deleteRow(dm->cliReactor, "ID_Reactor", 2);
    EXPECT_EQ(countWhere(dm->cliReactor, "ID_Reactor", 2), 0);
    // Failures 1, 2 and 3 now point at the null location; failure 4 was at location 3 and keeps
    // its text.
    EXPECT_EQ(countWhere(dm->cliFaultek, "IReactor", 1), 3);
    EXPECT_EQ(failureText(2, "Reactor"), "<нет>");
    EXPECT_EQ(failureText(4, "Reactor"), "Реактор Б");
    // a location nobody uses goes without a question
    dialogs.clear();
    dialogs.answerYes();
    // Failure 4 is still at location 3, hence the count of 1.
    deleteRow(dm->cliReactor, "ID_Reactor", 3);
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.texts()[0],
              "Все ссылки (1) на данное расположение в таблице отказов будут заменены на <нет>. "
              "Согласны?");
}

TEST_F(GuardsTest, UnusedRowGoesWithoutAQuestion)
{
    World w = World::small();
    start(w);
    deleteRow(dm->cliReactor, "ID_Reactor", 3);
    deleteRow(dm->cliDocument, "ID_Document", 2);
    deleteRow(dm->cliNaimen, "ID_Naimen", 4);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // Three locations less the deleted one; the null record is among the two left.
    EXPECT_EQ(dm->cliReactor.recordCount(), 2);
}

TEST_F(GuardsTest, CategoryAnsweredYesThenNo)
{
    start(world());
    // failures 1, 2 and 4 are of category 2; it has two parameter links
    dialogs.enqueue({ui::Button::Yes, ui::Button::No});
    // The yes moves the failures and deletes their values at once, before the second question is
    // asked, so the no that follows saves only the category and its links.
    deleteRow(dm->cliSystem, "ID_System", 2);
    EXPECT_EQ(
        dialogs.texts(),
        (QStringList {"Все ссылки (3) на данную категорию в таблице отказов будут заменены на <нет>. Кроме того, "
                      "будут уничтожены все параметры отказов, соответствующие данной категории. Согласны на это?",
                      "Все параметры (2) в таблице параметров по категориям будут уничтожены. Согласны?"}));
    // the category stays, but its failures moved and lost their values
    EXPECT_EQ(countWhere(dm->cliSystem, "ID_System", 2), 1);
    EXPECT_EQ(countWhere(dm->cliFaultek, "ISystem", 2), 0);
    // All five values belonged to failures 1, 2 and 4, so none is left.
    EXPECT_EQ(allRows(dm->cliFaultekParamValue), 0);
    EXPECT_EQ(failureText(1, "System"), "<нет>");
    EXPECT_EQ(countWhere(dm->cliSystemParam, "ISystem", 2), 2);
    // the parameter values of the current failure are its own again
    EXPECT_EQ(dm->cliFaultekParamValue.masterFields(), "ID_Faultek");
}

TEST_F(GuardsTest, CategoryWithLinksRunsTheLinkGuardForEach)
{
    World w = world();
    start(w);
    // category 3 has no failures of its own (failure 3 only); link 4 is its parameter 3
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::Yes});
    // Three levels of questions: the failures of the category, its links, and then the guard of
    // link 4 itself. That last one counts all three values of parameter 3, whatever category their
    // failures are in.
    deleteRow(dm->cliSystem, "ID_System", 3);
    EXPECT_EQ(
        dialogs.texts(),
        (QStringList {"Все ссылки (1) на данную категорию в таблице отказов будут заменены на <нет>. Кроме того, "
                      "будут уничтожены все параметры отказов, соответствующие данной категории. Согласны на это?",
                      "Все параметры (1) в таблице параметров по категориям будут уничтожены. Согласны?",
                      "Все параметры отказов (3) соответствующие данной категории будут уничтожены в таблице "
                      "отказов. Согласны?"}));
    EXPECT_EQ(countWhere(dm->cliSystem, "ID_System", 3), 0);
    EXPECT_EQ(countWhere(dm->cliSystemParam, "ISystem", 3), 0);
    // failure 3 moved to category 1, which owns no failure with values of parameter 3
    EXPECT_EQ(countWhere(dm->cliFaultekParamValue, "IParam", 3), 3);
}

TEST_F(GuardsTest, NestedCancelCancelsTheOuterDeleteAndRestoresTheView)
{
    World w = world();
    // The first yes deletes the values of failures 1, 2 and 4. Value 6 belongs to failure 3 in
    // category 3 and survives, so the guard of the link to parameter 2 still finds one value and
    // asks the third question, which gets the no.
    w.value(6, 3, 2, "9"); // a value of parameter 2 outside category 2
    start(w);
    // An index set beforehand shows whether the guard puts the view back when the exception leaves
    // it half way.
    dm->cliSystemParam.setIndexFieldNames("IParam");
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::No});
    deleteRow(dm->cliSystem, "ID_System", 2);
    EXPECT_EQ(dialogs.texts().size(), 3);
    // The third text is read next, so a shorter list must end the test here.
    ASSERT_EQ(dialogs.texts().size(), 3);
    EXPECT_TRUE(dialogs.texts()[2].startsWith("Все параметры отказов (1)"));
    EXPECT_EQ(countWhere(dm->cliSystem, "ID_System", 2), 1);
    EXPECT_EQ(dm->cliSystemParam.indexFieldNames(), "IParam");
    EXPECT_FALSE(dm->cliSystemParam.hasRange());
    // Links 2, 3 and 4 are all present and visible: nothing was deleted and no range is left on
    // the table.
    EXPECT_EQ(dm->cliSystemParam.recordCount(), 3);
    // Display updates must be on again after the cancel as well, or bound controls would stay
    // frozen.
    EXPECT_FALSE(dm->cliSystemParam.controlsDisabled());
}

TEST_F(GuardsTest, CategoryParameterLinkDeletesOneValuePerFailure)
{
    World w = world();
    w.value(6, 1, 2, "7"); // failure 1 now has two values of parameter 2
    w.value(7, 3, 2, "8"); // failure 3 is of category 3
    start(w);
    dialogs.answerNo();
    // The count of 4 covers every value of parameter 2: two of failure 1, one of failure 4 and one
    // of failure 3, although failure 3 is not in category 2.
    deleteRow(dm->cliSystemParam, "ID_SystemParam", 2); // category 2, parameter 2
    EXPECT_EQ(dialogs.texts(),
              QStringList {"Все параметры отказов (4) соответствующие данной категории будут "
                           "уничтожены в таблице отказов. Согласны?"});
    EXPECT_EQ(countWhere(dm->cliFaultekParamValue, "IParam", 2), 4);
    dialogs.answerYes();
    deleteRow(dm->cliSystemParam, "ID_SystemParam", 2);
    EXPECT_EQ(countWhere(dm->cliSystemParam, "ID_SystemParam", 2), 0);
    // failures 1 and 4 lose one value each; failure 1 keeps one; failure 3's stays
    EXPECT_EQ(countWhere(dm->cliFaultekParamValue, "IParam", 2), 2);
    EXPECT_EQ(countWhere(dm->cliFaultekParamValue, "IFaultek", 3), 1);
    // Of the two values of failure 1, the added one stays and the earlier one goes.
    EXPECT_EQ(countWhere(dm->cliFaultekParamValue, "ID_FaultekParVal", 6), 1);
}

TEST_F(GuardsTest, LinkWhoseParameterHasValuesOnlyElsewhere)
{
    World w = World::small();
    // The arguments after the key are location, category, group, name and document, so this
    // failure is in category 2.
    w.failure(1, 2, 2, 2, 2, 2);
    w.value(1, 1, 3, "5");
    start(w);
    dialogs.answerYes();
    // The question counts the one value of parameter 3, but its failure is in category 2 and the
    // link is for category 3, so even after a yes the value stays.
    deleteRow(dm->cliSystemParam, "ID_SystemParam", 4); // category 3 has no failures
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("(1)"));
    EXPECT_EQ(allRows(dm->cliFaultekParamValue), 1);
}

TEST_F(GuardsTest, GroupReplacesItsNamesAndDeletesThem)
{
    start(world());
    // group 2: failures 1 and 2; names 2 and 3; failure 4 (group 3) has name 4
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes});
    // Two boxes are enough: the failures are moved off the group first, and its names then go
    // without questions of their own.
    deleteRow(dm->cliGroupNaimen, "ID_GroupNaimen", 2);
    // The carriage return before the closing question is part of the text and must match.
    EXPECT_EQ(dialogs.texts(),
              (QStringList {"Все ссылки (2) на данную группу наименований в таблице отказов будут заменены на <нет>. "
                            "\rСогласны?",
                            "Все наименования отказов (2) соответствующие данной группе наименований будут "
                            "уничтожены. Согласны?"}));
    EXPECT_EQ(countWhere(dm->cliGroupNaimen, "ID_GroupNaimen", 2), 0);
    EXPECT_EQ(countWhere(dm->cliNaimen, "IGroupNaimen", 2), 0);
    EXPECT_EQ(failureText(1, "GroupNaimen"), "<нет>");
    // The name was reset together with the group; otherwise failure 2 would point at a deleted
    // name.
    EXPECT_EQ(failureText(2, "Naimen"), "<нет>");
    // Failure 4 is in group 3 and keeps its name.
    EXPECT_EQ(failureText(4, "Naimen"), "Вибрация насоса");
}

TEST_F(GuardsTest, GroupWithoutFailuresAsksForEachUsedName)
{
    World w = World::small();
    // Group and name are separate keys, so nothing keeps them consistent. No failure points at
    // group 2 here, and the question about failures is left out.
    w.failure(1, 2, 2, 3, 2, 2); // group 3, but names of group 2
    w.failure(2, 2, 2, 3, 3, 2);
    start(w);
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::Yes});
    deleteRow(dm->cliGroupNaimen, "ID_GroupNaimen", 2);
    // One question for the two names of the group, then one for each name, as each is used by one
    // failure.
    ASSERT_EQ(dialogs.texts().size(), 3);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Все наименования отказов (2)"));
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(dialogs.texts()[i],
                  "Все ссылки (1) на данное наименование будут заменены на <нет> в таблице "
                  "отказов. Согласны?");
    // Both failures now have the null name.
    EXPECT_EQ(countWhere(dm->cliFaultek, "INaimen", 1), 2);
}

TEST_F(GuardsTest, DocumentStatesTheCount)
{
    start(world());
    dialogs.answerNo();
    deleteRow(dm->cliDocument, "ID_Document", 2);
    EXPECT_EQ(dialogs.texts(),
              QStringList {"Все ссылки (3) на данный документ в таблице отказов будут заменены на "
                           "<нет>. Согласны?"});
    EXPECT_EQ(countWhere(dm->cliFaultek, "IDocument", 2), 3);
    dialogs.answerYes();
    deleteRow(dm->cliDocument, "ID_Document", 2);
    EXPECT_EQ(failureText(1, "Document"), "<нет>");
    // Three moved failures and one that already had the null document make four.
    EXPECT_EQ(countWhere(dm->cliFaultek, "IDocument", 1), 4);
}

TEST_F(GuardsTest, ParameterDeletesItsValuesThenItsLinks)
{
    start(world());
    // parameter 3: three values, links 3 and 4 (categories 2 and 3)
    dialogs.enqueue({ui::Button::Yes, ui::Button::No});
    deleteRow(dm->cliParam, "ID_Param", 3);
    EXPECT_EQ(dialogs.texts(),
              (QStringList {"Все ссылки (3) на данный параметр будут уничтожены в таблице отказов. Согласны?",
                            "Все ссылки (2) на данный параметр будут уничтожены в таблице параметров по категориям "
                            "отказов. Согласны?"}));
    EXPECT_EQ(countWhere(dm->cliFaultekParamValue, "IParam", 3), 0);
    EXPECT_EQ(countWhere(dm->cliParam, "ID_Param", 3), 1);
    // again: no values now, the links each run their guard (no values: no question)
    dialogs.clear();
    // One answer is enough: the question about values is skipped at a count of zero, and so are
    // those of link guards 3 and 4.
    dialogs.answerYes();
    deleteRow(dm->cliParam, "ID_Param", 3);
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(countWhere(dm->cliSystemParam, "IParam", 3), 0);
    EXPECT_EQ(countWhere(dm->cliParam, "ID_Param", 3), 0);
}

TEST_F(GuardsTest, UnitMovesItsParametersToTheNullUnit)
{
    start(world());
    dialogs.answerYes();
    deleteRow(dm->cliDimention, "ID_Dimention", 2);
    EXPECT_EQ(dialogs.texts(),
              QStringList {"Все ссылки (1) на данную размерность будут заменены на <нет> в таблице "
                           "параметров. Согласны?"});
    ASSERT_TRUE(locate(dm->cliParam, "ID_Param", 2));
    // The key is checked as well as the text, since both must lead to the null unit.
    EXPECT_EQ(number(dm->cliParam, "IDimention"), 1);
    EXPECT_EQ(text(dm->cliParam, "Dimention"), "<нет>");
}

TEST_F(GuardsTest, NameMovesItsFailures)
{
    start(world());
    dialogs.answerYes();
    // Failures 3 and 4 both use name 4.
    deleteRow(dm->cliNaimen, "ID_Naimen", 4);
    EXPECT_EQ(dialogs.texts(),
              QStringList {"Все ссылки (2) на данное наименование будут заменены на <нет> в таблице "
                           "отказов. Согласны?"});
    EXPECT_EQ(failureText(3, "Naimen"), "<нет>");
    // Unlike the group guard, the name guard changes the name alone and the group of the failure
    // stays.
    EXPECT_EQ(failureText(3, "GroupNaimen"), "Отказы насосов");
}
