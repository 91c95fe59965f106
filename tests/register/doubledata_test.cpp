/*
 * Checks the copying of the current failure, the master record, together with its parameter rows
 * in the detail set. Each record to be added is preceded by a question, so the queued answers
 * decide how far the copy gets: the failure comes first, then its parameters one by one. Results
 * are read from the data module's own sets, and parameter rows through a separate cursor.
 */
#include "registerfixture.h"

#include "register/doubledata.h"

namespace {

class DoubleDataTest : public RegisterTest {
protected:
    db::DataSet &f() { return dm->cliFaultek; }
    db::DataSet &pv() { return dm->cliFaultekParamValue; }
    std::string text(const char *field) { return f().fieldByName(field).asString(); }
    int64_t integer(const char *field) { return f().fieldByName(field).asInteger(); }
    // Moving the master also moves the detail, so pv() then shows this failure's parameters.
    void gotoFailure(int64_t key) { ASSERT_TRUE(f().locate("ID_Faultek", {I(key)})); }
    // The copied fields of the current failure.
    std::vector<std::string> copied()
    {
        // ID_Faultek and NDate are left out because the copy gets its own key and today's date.
        std::vector<std::string> out;
        for (const char *name : {"IReactor", "ISystem", "IGroupNaimen", "INaimen", "ExectNaimen", "BriefCase", "NCount",
                                 "Podpis", "Action", "IDocument"})
            out.push_back(text(name));
        return out;
    }
    std::vector<std::string> valuesOf(int64_t key)
    {
        // A separate cursor with its own index and range reads the rows of any failure, whatever
        // pv() is filtered to or positioned on, and leaves pv() undisturbed.
        db::DataSet all;
        all.cloneCursor(pv(), true);
        all.setIndexFieldNames("IFaultek;IParam");
        all.setRange({I(key)}, {I(key)});
        std::vector<std::string> out;
        for (all.first(); !all.eof(); all.next())
            out.push_back(all.fieldByName("IParam").asString() + "=" + all.fieldByName("Value").asString());
        return out;
    }
};

TEST_F(DoubleDataTest, CopiesTheFailureDatedTodayWithItsParametersEmpty)
{
    gotoFailure(2);
    const std::vector<std::string> source = copied();
    const std::vector<std::string> sourceValues = valuesOf(2);
    ASSERT_EQ(sourceValues.size(), 3u);
    // Four answers: one for the failure and one for each of its three parameters.
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::Yes, ui::Button::Yes});
    failures::DoubleDataExecute(*dm);

    EXPECT_EQ(dialogs.pendingAnswers(), 0);
    EXPECT_EQ(f().state(), db::DataSetState::Browse);
    EXPECT_EQ(pv().state(), db::DataSetState::Browse);
    // The existing keys run from 2 to 6, so the new failure gets 7.
    EXPECT_EQ(integer("ID_Faultek"), 7);
    EXPECT_EQ(f().fieldByName("NDate").value().dayNumber(), db::todayDayNumber());
    EXPECT_EQ(copied(), source);
    // The parameter numbers are carried over but their values are not: "2=" is parameter 2 with an
    // empty value.
    EXPECT_EQ(valuesOf(7), std::vector<std::string>({"2=", "3=", "4="}));
    EXPECT_EQ(pv().recordCount(), 3); // the detail shows the new failure's list
    EXPECT_EQ(valuesOf(2), sourceValues);
    gotoFailure(2);
    EXPECT_EQ(f().fieldByName("NDate").value().dayNumber(), db::dayNumber(2020, 3, 1));
}

TEST_F(DoubleDataTest, NoToTheQuestionStopsKeepingWhatWasPosted)
{
    gotoFailure(2);
    dialogs.answerNo();
    failures::DoubleDataExecute(*dm);
    EXPECT_EQ(f().recordCount(), 5);
    EXPECT_EQ(integer("ID_Faultek"), 2);

    // The two Yes answers post failure 7 and its parameter 2; the No stops before parameter 3.
    // What was posted stays, and the earlier refusal used up no key.
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::No});
    failures::DoubleDataExecute(*dm);
    EXPECT_EQ(dialogs.pendingAnswers(), 0);
    EXPECT_EQ(f().recordCount(), 6);
    EXPECT_EQ(integer("ID_Faultek"), 7);
    EXPECT_EQ(valuesOf(7), std::vector<std::string>({"2="}));
    EXPECT_EQ(pv().state(), db::DataSetState::Browse);
}

TEST_F(DoubleDataTest, PendingEditIsPostedFirstAndCarried)
{
    gotoFailure(6);
    // The edit is left unposted on purpose: the copy must post it first, so both failure 6 and its
    // copy carry the new text.
    f().edit();
    f().fieldByName("BriefCase").setAsString("Коррозия");
    dialogs.answerYes();
    failures::DoubleDataExecute(*dm);
    EXPECT_EQ(text("BriefCase"), "Коррозия");
    EXPECT_EQ(integer("ID_Faultek"), 7);
    EXPECT_EQ(pv().recordCount(), 0); // a source without parameters gives none
    gotoFailure(6);
    EXPECT_EQ(text("BriefCase"), "Коррозия");
}

TEST_F(DoubleDataTest, FilteredParameterRowsAreCopiedAll)
{
    gotoFailure(2);
    // The filter leaves one of three rows visible, yet all three must be copied.
    pv().setFilterText("IParam = 2");
    pv().setFiltered(true);
    ASSERT_EQ(pv().recordCount(), 1);
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::Yes, ui::Button::Yes});
    failures::DoubleDataExecute(*dm);
    EXPECT_EQ(valuesOf(7).size(), 3u);
}

TEST_F(DoubleDataTest, EmptyFailureListGivesTodayZerosAndNoParameters)
{
    f().setFilterText("ID_Faultek = 999");
    f().setFiltered(true);
    ASSERT_TRUE(f().isEmpty());
    dialogs.answerYes();
    failures::DoubleDataExecute(*dm);
    // The filter has to go first, because the new failure 7 does not match it and could not be
    // located.
    f().setFiltered(false);
    gotoFailure(7);
    EXPECT_EQ(f().fieldByName("NDate").value().dayNumber(), db::todayDayNumber());
    EXPECT_EQ(integer("IReactor"), 0);
    EXPECT_EQ(integer("NCount"), 0);
    EXPECT_EQ(text("Podpis"), "");
    EXPECT_TRUE(valuesOf(7).empty());
}

} // namespace
