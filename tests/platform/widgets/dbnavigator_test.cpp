/*
 * Drives a DbNavigator bar against a small in-memory people table and checks what its buttons
 * show, when they are enabled and what they do to the dataset. Most tests share a fixture that
 * binds the bar to 25 rows and gives it scripted dialogs in place of real boxes. A test places the
 * cursor, queues the answers a click will need, presses a button, then reads the dataset's
 * position, state or row count and the list of dialogs shown.
 */
#include "people.h"

#include <platform/ui/dialogs.h>
#include <platform/widgets/editors/dbnavigator.h>

#include <gtest/gtest.h>

#include <QToolButton>

using namespace widgets;
using widgets_test::boxes;
using widgets_test::People;
using B = DbNavigator::Button;

namespace {

// The navigator is built from dialogs, so it must be declared after it. Members are destroyed in
// reverse order, so it also goes before the dialogs and the table it is bound to.
struct NavigatorFixture : ::testing::Test {
    People p {25};
    ui::ScriptedDialogs dialogs;
    DbNavigator nav {dialogs};

    void SetUp() override
    {
        // Adds Edit, Post and Refresh to the eleven buttons a navigator has by default, so the
        // tests can reach all three.
        nav.setButtons({B::First, B::PriorPage, B::Prior, B::Next, B::NextPage, B::Last, B::Insert, B::Delete, B::Edit,
                        B::Post, B::Cancel, B::Refresh, B::SaveBookmark, B::RestoreBookmark});
        nav.setDataSource(&p.source);
    }

    // Lists the enabled buttons in the order of nav.buttons(). The list comparison is sensitive to
    // order, so expected lists must follow the order given in SetUp().
    QList<B> enabled() const
    {
        QList<B> out;
        for (B b : nav.buttons())
            if (nav.button(b)->isEnabled())
                out << b;
        return out;
    }
};

} // namespace

TEST(DbNavigatorLayout, DefaultButtonsAndHints)
{
    DbNavigator nav {boxes()};
    const QList<B> expected {B::First,  B::PriorPage, B::Prior,  B::Next,         B::NextPage,       B::Last,
                             B::Insert, B::Delete,    B::Cancel, B::SaveBookmark, B::RestoreBookmark};
    EXPECT_EQ(nav.buttons(), expected);
    // the library's own hints, with no program's texts installed
    const QStringList hints {"First row", "Back 10 rows", "Previous row", "Next row",     "Next 10 rows",  "Last row",
                             "Add row",   "Delete row",   "Cancel input", "Set bookmark", "Go to bookmark"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(nav.button(expected[i])->toolTip(), hints[i]);
    // A button outside the current set is a null pointer, not a disabled button, so check before
    // using one.
    EXPECT_EQ(nav.button(B::Post), nullptr);
    nav.setHint(B::Insert, "Добавить новую запись");
    EXPECT_EQ(nav.button(B::Insert)->toolTip(), QString("Добавить новую запись"));
    EXPECT_EQ(nav.button(B::Insert)->statusTip(), QString("Добавить новую запись"));
    // A held Next waits 500 ms and then repeats every 100 ms. Delete must not repeat, or holding
    // it down would fire it again and again.
    EXPECT_TRUE(nav.button(B::Next)->autoRepeat());
    EXPECT_EQ(nav.button(B::Next)->autoRepeatDelay(), 500);
    EXPECT_EQ(nav.button(B::Next)->autoRepeatInterval(), 100);
    EXPECT_FALSE(nav.button(B::Delete)->autoRepeat());
    for (B b : expected)
        EXPECT_FALSE(nav.button(b)->isEnabled()) << "no data source";
}

// Each case runs on its own table, bound before its setUp runs. RestoreBookmark appears in no
// expected list because no case saves a bookmark on the shared navigator.
TEST_F(NavigatorFixture, EnablingFollowsTheDataSetCommandRules)
{
    struct Case {
        const char *where;
        std::function<void(People &)> setUp;
        QList<B> enabled;
    };
    const std::vector<Case> cases {
        {"first row",
         [](People &q) { q.people.first(); },
         {B::Next, B::NextPage, B::Last, B::Insert, B::Delete, B::Edit, B::Refresh, B::SaveBookmark}},
        {"middle row",
         [](People &q) { q.people.setRecNo(5); },
         {B::First, B::PriorPage, B::Prior, B::Next, B::NextPage, B::Last, B::Insert, B::Delete, B::Edit, B::Refresh,
          B::SaveBookmark}},
        {"last row",
         [](People &q) { q.people.last(); },
         {B::First, B::PriorPage, B::Prior, B::Insert, B::Delete, B::Edit, B::Refresh, B::SaveBookmark}},
        {"editing",
         [](People &q) {
             q.people.setRecNo(5);
             // Editing swaps Edit for Post and Cancel, while the moves stay enabled.
             q.people.edit();
         },
         {B::First, B::PriorPage, B::Prior, B::Next, B::NextPage, B::Last, B::Insert, B::Delete, B::Post, B::Cancel,
          B::Refresh, B::SaveBookmark}},
        {"read-only",
         [](People &q) {
             q.people.setReadOnly(true);
             q.people.setRecNo(5);
         },
         {B::First, B::PriorPage, B::Prior, B::Next, B::NextPage, B::Last, B::Refresh, B::SaveBookmark}},
        {"empty",
         [](People &q) {
             // A filter that leaves no rows takes away the moves, Delete and SaveBookmark, which
             // all need a row.
             q.people.setFilterText("ID = 0");
             q.people.setFiltered(true);
         },
         {B::Insert, B::Edit, B::Refresh}},
        {"closed", [](People &q) { q.people.close(); }, {}},
    };
    for (const Case &c : cases) {
        People q {25};
        nav.setDataSource(&q.source);
        c.setUp(q);
        nav.updateButtons(); // read-only is no event of the dataset
        EXPECT_EQ(enabled(), c.enabled) << c.where;
        // The table q ends with this pass of the loop, so the navigator, which outlives it, is
        // detached first.
        nav.setDataSource(nullptr);
    }
}

TEST_F(NavigatorFixture, PageMovesAreTenRowsOrToTheEnd)
{
    p.people.first();
    nav.click(B::NextPage);
    EXPECT_EQ(p.people.recNo(), 11);
    // From row 11 the first click gives 21. Only four rows remain after that, so the second stops
    // at 25.
    nav.click(B::NextPage);
    nav.click(B::NextPage);
    EXPECT_EQ(p.people.recNo(), 25) << "fewer than ten remained";
    nav.click(B::PriorPage);
    EXPECT_EQ(p.people.recNo(), 15);
    // Row 4 has three rows before it, so a page back stops at row 1 instead of failing.
    p.people.setRecNo(4);
    nav.click(B::PriorPage);
    EXPECT_EQ(p.people.recNo(), 1);
    nav.click(B::Last);
    EXPECT_EQ(p.people.recNo(), 25);
    nav.click(B::Prior);
    EXPECT_EQ(p.people.recNo(), 24);
    nav.click(B::First);
    nav.click(B::Next);
    EXPECT_EQ(p.people.recNo(), 2);
}

TEST_F(NavigatorFixture, DeleteAsksFirst)
{
    p.people.setRecNo(3);
    // The question is asked inside the click, so its answer has to be queued beforehand.
    dialogs.enqueue(ui::Button::Cancel);
    nav.click(B::Delete);
    EXPECT_EQ(p.people.recordCount(), 25) << "Cancel deletes nothing";
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown().first().text, QString("Удалить запись?"));
    EXPECT_EQ(dialogs.shown().first().buttons, ui::Buttons(ui::Button::Ok) | ui::Button::Cancel);

    dialogs.enqueue(ui::Button::Ok);
    nav.click(B::Delete);
    EXPECT_EQ(p.people.recordCount(), 24);
    EXPECT_NE(p.currentId(), 3);
    EXPECT_TRUE(dialogs.failures().isEmpty());
}

TEST_F(NavigatorFixture, InsertEditPostCancel)
{
    nav.click(B::Insert);
    EXPECT_EQ(p.people.state(), db::DataSetState::Insert);
    p.people.fieldByName("ID").setAsInteger(99);
    p.people.fieldByName("Name").setAsString("Новый");
    nav.click(B::Post);
    EXPECT_EQ(p.people.recordCount(), 26);
    // No move comes between Post and Edit: the cursor must still be on the row just posted, and
    // Cancel must bring back its posted name.
    nav.click(B::Edit);
    p.people.fieldByName("Name").setAsString("Другой");
    nav.click(B::Cancel);
    EXPECT_EQ(p.name(), "Новый");
}

TEST_F(NavigatorFixture, BookmarkReturnsOrIsForgottenSilently)
{
    p.people.setRecNo(7);
    nav.click(B::SaveBookmark);
    EXPECT_TRUE(nav.button(B::RestoreBookmark)->isEnabled());
    p.people.last();
    // A successful return keeps the bookmark, so it can be used again.
    nav.click(B::RestoreBookmark);
    EXPECT_EQ(p.currentId(), 7);
    EXPECT_TRUE(nav.hasBookmark());

    dialogs.enqueue(ui::Button::Ok);
    // The cursor is on the bookmarked row 7, so this deletes the very row the bookmark points to.
    nav.click(B::Delete);
    p.people.first();
    nav.click(B::RestoreBookmark);
    EXPECT_EQ(p.people.recNo(), 1) << "the row is gone: nothing moves";
    EXPECT_FALSE(nav.hasBookmark());
    EXPECT_FALSE(nav.button(B::RestoreBookmark)->isEnabled());
    EXPECT_EQ(dialogs.shown().size(), 1) << "only the delete question";
}

TEST_F(NavigatorFixture, ButtonsRunOnClicks)
{
    p.people.first();
    // Goes through the tool button's own click signal rather than nav.click(), which proves that
    // the two are connected.
    nav.button(B::Next)->click();
    EXPECT_EQ(p.people.recNo(), 2);
}

TEST_F(NavigatorFixture, AnErrorOfAButtonGoesToTheErrorBox)
{
    // The handler throws after the question is answered, so two boxes are expected: the question,
    // then the error's text.
    p.people.beforeDelete = [](db::DataSet &) { throw db::DataSetError("Удалять нельзя"); };
    dialogs.enqueue(ui::Button::Ok);
    nav.button(B::Delete)->click();
    EXPECT_EQ(dialogs.texts(), (QStringList {"Удалить запись?", "Удалять нельзя"}));
    EXPECT_EQ(p.people.recordCount(), 25);
    // Abort cancels the delete without a message. The count of shown boxes grows from two to
    // three, and the third is the question.
    p.people.beforeDelete = [](db::DataSet &) { throw db::Abort(); };
    dialogs.enqueue(ui::Button::Ok);
    nav.button(B::Delete)->click();
    EXPECT_EQ(dialogs.shown().size(), 3) << "Abort is silent";
}
