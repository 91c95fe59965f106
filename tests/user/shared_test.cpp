// Two copies of the program on one shared register, side by side on the
// screen and each driven by real keys and clicks: a failure posted in one
// appears in the other's open failure list and analysis window, and when
// both edit the same failure the second to post is told, with both
// versions, and loses nothing. Skipped where PostgreSQL is not installed.
#include "userinput.h"
#include "userprogram.h"

#include "data/pgcluster.h"

#include <analysis/analyzeform.h>
#include <app/mainform.h>
#include <data/dm.h>
#include <data/newsnapshot.h>
#include <data/pgconnection.h>
#include <data/pgregister.h>
#include <data/pgstore.h>
#include <history/historyform.h>
#include <platform/db/dataset.h>
#include <platform/db/field.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/editors/dbnavigator.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/grouping/groupinggrid.h>
#include <register/faultekviewform.h>
#include <register/recordviewform.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using B = widgets::DbNavigator::Button;

// Yields null for a null frame as well as for a frame holding some other form, so a caller can
// pass the result of an open straight in and cover both failures with one assertion.
TRecordViewForm *recordForm(QMdiSubWindow *window)
{
    return window ? qobject_cast<TRecordViewForm *>(window->widget()) : nullptr;
}

// Each copy's main window on its own half of the screen, so both are seen.
void placeOnHalf(QWidget *main, int half)
{
    // The available area leaves out panels and docks, so neither window ends up under one. The
    // frame is measured only after the window is shown normal and has settled, because the window
    // manager adds the decoration then.
    const QRect screen = main->screen()->availableGeometry();
    const int width = screen.width() / 2;
    main->showNormal();
    user::settle(100);
    // The width and height the decoration adds. resize() takes the size without it, so it is
    // subtracted: on an available width of 1920 with a frame 4 wide, each half is 960 and the
    // window is resized to 956.
    const QSize frame = main->frameGeometry().size() - main->size();
    main->resize(width - frame.width(), screen.height() - frame.height());
    // move() places the outer corner, frame included, so no correction is needed here: half 0
    // starts at the left edge, half 1 at left + width.
    main->move(screen.left() + half * width, screen.top());
    user::settle(200);
}

// Clicks the left end of a record form's editor, scrolled into view first.
void clickEditor(TRecordViewForm *form, widgets::DbLookupCombo *combo)
{
    // An editable combo box has a line edit inside that receives the click; one that is not
    // editable has none, and the combo itself is clicked.
    QWidget *target = combo->lineEdit() ? static_cast<QWidget *>(combo->lineEdit()) : combo;
    const QPoint at(12, target->height() / 2);
    // ensureVisible() expects coordinates of the scrolled content, not of the editor. The click
    // below still uses the point relative to the editor, which scrolling does not change.
    const QPoint inContent = target->mapTo(form->scrollBox()->widget(), at);
    form->scrollBox()->ensureVisible(inContent.x(), inContent.y(), 20, 20);
    user::settle();
    user::click(target, at);
    if (!user::waitFor([&] { return user::focused() == combo || user::focused() == target; }))
        user::screenshot(QStringLiteral("shared-click-missed"));
    // Focus on the combo or on its line edit both count. A failed ASSERT returns from this helper
    // only, not from the test, so callers have to look at HasFatalFailure() before they send keys;
    // otherwise the text would go to whatever holds the focus.
    ASSERT_TRUE(user::waitFor([&] { return user::focused() == combo || user::focused() == target; }))
        << "the click did not reach " << user::describe(combo).toStdString() << "; the focus is on "
        << user::describe(user::focused()).toStdString();
}

// Types a text into one of the record form's editors, replacing what it holds.
void typeInto(TRecordViewForm *form, widgets::DbLookupCombo *combo, const QString &text)
{
    clickEditor(form, combo);
    if (::testing::Test::HasFatalFailure())
        return;
    // Selecting everything first makes the typed text replace the old value instead of being added
    // to it. The final Tab only leaves the editor; the move to the list that posts the record is
    // left to leaveForList().
    user::keys(QStringLiteral("ctrl+a"));
    user::type(text);
    user::keys(QStringLiteral("Tab"));
}

// Leaves the record form for the failure list beside it, which posts the failure.
void leaveForList(QMdiSubWindow *list)
{
    user::click(list->widget(), QPoint(20, list->widget()->height() - 10));
}

// Compares the text of each cell in the model, so the column does not matter and rows scrolled out
// of view count too. The match is on the whole text. A wrong form or an absent model gives false,
// which a polling caller treats as "not yet".
bool listShows(QMdiSubWindow *list, const QString &text)
{
    auto *view = qobject_cast<TFaultekViewForm *>(list->widget());
    const QAbstractItemModel *model = view ? view->failureGrid()->model() : nullptr;
    if (!model)
        return false;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->index(r, c).data().toString() == text)
                return true;
    return false;
}

// Looks only at the ExectNaimen column and walks the grid's lines as they stand at the call, so it
// can be polled while the analysis is being refreshed.
bool analysisShows(QMdiSubWindow *analysis, const QString &text)
{
    auto *form = qobject_cast<TAnalyzeForm *>(analysis->widget());
    if (!form)
        return false;
    widgets::GroupingGrid *grid = form->groupingGrid();
    const int column = grid->columnOf(QStringLiteral("ExectNaimen"));
    for (size_t line = 0; line < grid->lineCount(); ++line)
        if (grid->lineText(line, column) == text)
            return true;
    return false;
}

// Reads through a connection of its own, so it sees what has been committed on the server and
// nothing that a copy holds only in memory. It takes the first column of the first row, so the
// query should yield a single value.
std::string serverText(const std::string &conninfo, const std::string &sql)
{
    data::pg::Connection c(conninfo);
    return c.query(sql).text(0, 0);
}

} // namespace

TEST(UserShared, TwoCopiesFollowEachOtherAndKeepBothEdits)
{
    PgCluster *cluster = PgCluster::get();
    if (!cluster)
        GTEST_SKIP() << PgCluster::whyNot().toStdString();
    const std::string database = cluster->newDatabase();
    const std::string conninfo = cluster->socketConninfo(database);
    {
        // The schema has to exist before the states are pushed into it. The block ends this
        // connection's life before either copy starts.
        data::pg::Connection c(conninfo);
        data::pg::initSchema(c);
        data::pg::pushStates(c, data::demoSnapshotStates(40));
    }
    // With -1 no snapshot is prepared, so what the copies show comes from the database; it has to
    // be set before start().
    UserProgram one(-1), other(-1);
    one.setDatabase(QString::fromStdString(conninfo));
    other.setDatabase(QString::fromStdString(conninfo));
    ASSERT_TRUE(one.start());
    ASSERT_TRUE(other.start());
    placeOnHalf(&one.main(), 0);
    placeOnHalf(&other.main(), 1);

    // the other copy: its failure list and analysis window open, one above the other
    user::activate(&other.main());
    user::settle(150);
    QMdiSubWindow *otherList = other.open(frame::cmd::OpenFaultek);
    QMdiSubWindow *analysis = other.open(frame::cmd::OpenAnalyze);
    ASSERT_TRUE(otherList && analysis);
    other.main().action(frame::cmd::WindowTileHorizontal1)->trigger();
    user::settle(200);

    // the first copy: a new failure through its record form
    user::activate(&one.main());
    user::settle(150);
    QMdiSubWindow *list = one.open(frame::cmd::OpenFaultek);
    TRecordViewForm *form = recordForm(one.open(frame::cmd::FaultekFormShowAction));
    ASSERT_TRUE(list && form);
    one.main().action(frame::cmd::WindowTileHorizontal1)->trigger();
    user::settle(200);
    db::DataSet &failures = one.dm().cliFaultek;
    user::screenshot(QStringLiteral("shared-two-copies"));
    {
        // The answer is queued before the click, because the question comes up in response to it
        // and has to find its answer waiting.
        user::BoxAnswers answers;
        answers.thenKeys(QStringLiteral("Return")); // "Ввести новую запись?" Да
        user::click(form->failureNavigator()->button(B::Insert));
        ASSERT_TRUE(user::waitFor([&] { return failures.state() == db::DataSetState::Insert; }));
        EXPECT_EQ(answers.unexpected(), QStringList());
    }
    const QString posted = QStringLiteral("Течь фланца Д-7");
    typeInto(form, form->ComboExectNaimen(), posted);
    ASSERT_FALSE(HasFatalFailure());
    leaveForList(list);
    ASSERT_TRUE(user::waitFor([&] { return failures.state() == db::DataSetState::Browse; })) << "leaving did not post";
    // Read once the post is done and the new failure is the current row. This key identifies the
    // failure in both copies and in every server query below.
    const int64_t id = failures.fieldByName("ID_Faultek").asInteger();
    EXPECT_EQ(serverText(conninfo, "select exectnaimen from faultek where id_faultek = " + std::to_string(id)),
              posted.toStdString());

    // the other copy shows it with no input of its own, in the list and in the analysis
    EXPECT_TRUE(user::waitFor([&] { return listShows(otherList, posted); }, 8000)) << "not in the other's list";
    EXPECT_TRUE(user::waitFor([&] { return analysisShows(analysis, posted); }, 8000)) << "not in the other's analysis";
    user::settle(200);
    user::screenshot(QStringLiteral("shared-posted-in-one-seen-in-other"));

    // both edit the signatory of that failure, each in its record form
    analysis->close();
    user::activate(&other.main());
    user::settle(150);
    otherList->widget()->setFocus();
    // The record form works on the data set's current row, so the row is found before the form is
    // opened.
    ASSERT_TRUE(other.dm().cliFaultek.locate("ID_Faultek", {db::Value::fromInt(id)}));
    TRecordViewForm *otherForm = recordForm(other.open(frame::cmd::FaultekFormShowAction));
    ASSERT_TRUE(otherForm);
    other.main().action(frame::cmd::WindowTileHorizontal1)->trigger();
    user::settle(200);
    // "mine" is typed in the first copy, "theirs" in the other one.
    const QString mine = QStringLiteral("Орлов О.О."), theirs = QStringLiteral("Соколов С.С.");
    // typeInto() is not used here, since its Tab would leave the editor and this edit has to stay
    // open.
    clickEditor(otherForm, otherForm->ComboPodpis());
    ASSERT_FALSE(HasFatalFailure());
    user::keys(QStringLiteral("ctrl+a"));
    user::type(theirs); // typed, not yet posted
    // The other copy must already be editing the old version before the first one posts. Otherwise
    // it could pick up the new version first and there would be no conflict to report.
    ASSERT_TRUE(user::waitFor([&] { return other.dm().cliFaultek.isEditing(); }));

    user::activate(&one.main());
    user::settle(150);
    // The refreshes and the work in the other copy must not have moved this copy off the failure,
    // or the signatory would be typed into another row.
    ASSERT_EQ(failures.fieldByName("ID_Faultek").asInteger(), id);
    typeInto(form, form->ComboPodpis(), mine);
    ASSERT_FALSE(HasFatalFailure());
    leaveForList(list);
    ASSERT_TRUE(user::waitFor([&] { return failures.state() == db::DataSetState::Browse; }));
    EXPECT_EQ(serverText(conninfo, "select podpis from faultek where id_faultek = " + std::to_string(id)),
              mine.toStdString())
        << "the first to post is on the server";

    // the second to post is told, with both versions, and keeps what it typed
    user::activate(&other.main());
    user::settle(150);
    QString conflict;
    {
        user::BoxAnswers answers;
        // The text is copied out while the box is up, since the checks on it run after the box has
        // been answered. The box is activated so that Return goes to it and not to a main window.
        answers.then([&](QWidget *box) {
            conflict = user::boxText(box);
            user::screenshot(QStringLiteral("shared-conflict-told"));
            user::activate(box);
            user::keys(QStringLiteral("Return"));
        });
        // The text typed earlier is still pending; the click only brings the focus back to its
        // editor, so that leaving for the list attempts the post.
        clickEditor(otherForm, otherForm->ComboPodpis());
        user::keys(QStringLiteral("Tab"));
        leaveForList(otherList);
        EXPECT_TRUE(user::waitFor([&] { return answers.pending() == 0; }, 8000)) << "no message came";
        user::settle(200);
        EXPECT_EQ(answers.unexpected(), QStringList());
    }
    // Each part is looked for separately: the wording of the notice, both version captions and
    // both signatories. Their order in the box is not checked.
    for (const QString &part : {QStringLiteral("изменена на другом рабочем месте"), QStringLiteral("Ваша версия"),
                                theirs, QStringLiteral("Версия на сервере"), mine})
        EXPECT_TRUE(conflict.contains(part)) << part.toStdString() << " in " << conflict.toStdString();
    EXPECT_TRUE(other.dm().cliFaultek.isEditing()) << "the typed change was dropped";
    // Together with the server query below this shows that the refused post changed neither side:
    // the editor keeps "theirs" and the server keeps "mine".
    EXPECT_EQ(QString::fromStdString(other.dm().cliFaultek.fieldByName("Podpis").asString()), theirs);
    EXPECT_EQ(serverText(conninfo, "select podpis from faultek where id_faultek = " + std::to_string(id)),
              mine.toStdString())
        << "the first change was overwritten";

    // cancelled, the row shows the server's version; entered again, it goes in
    user::click(otherForm->failureNavigator()->button(B::Cancel));
    ASSERT_TRUE(user::waitFor(
        [&] {
            // The order matters: locate() moves the current row, so it is tried only once editing
            // has ended, and the field is read only after the right row has been found.
            return !other.dm().cliFaultek.isEditing()
                && other.dm().cliFaultek.locate("ID_Faultek", {db::Value::fromInt(id)})
                && QString::fromStdString(other.dm().cliFaultek.fieldByName("Podpis").asString()) == mine;
        },
        8000))
        << "the server's version was not read again";
    // The same text is accepted this time because the edit now starts from the version that holds
    // "mine".
    typeInto(otherForm, otherForm->ComboPodpis(), theirs);
    ASSERT_FALSE(HasFatalFailure());
    leaveForList(otherList);
    ASSERT_TRUE(user::waitFor([&] { return !other.dm().cliFaultek.isEditing(); }));
    EXPECT_EQ(serverText(conninfo, "select podpis from faultek where id_faultek = " + std::to_string(id)),
              theirs.toStdString());
    EXPECT_TRUE(user::waitFor(
        [&] {
            // locate() is repeated at each poll, so a refresh that moves the current row does no
            // harm. It also leaves this copy on the failure, which the history step below relies
            // on.
            return failures.locate("ID_Faultek", {db::Value::fromInt(id)})
                && QString::fromStdString(failures.fieldByName("Podpis").asString()) == theirs;
        },
        8000))
        << "the first copy did not follow";
    user::settle(200);
    user::screenshot(QStringLiteral("shared-both-changes-kept"));
    // Kind 2 is counted without the insert: one entry for "mine" and one for "theirs". An entry
    // left by the refused post would make it 3.
    EXPECT_EQ(serverText(conninfo,
                         "select count(*) from faultek_history where table_name = 'faultek' and row_key = "
                             + std::to_string(id) + " and kind = 2"),
              "2")
        << "both edits are in the history";

    // the first copy's history window, from its failure list's menu, lists what both did
    user::activate(&one.main());
    user::settle(150);
    widgets::DbGrid *grid = qobject_cast<TFaultekViewForm *>(list->widget())->failureGrid();
    ASSERT_EQ(failures.fieldByName("ID_Faultek").asInteger(), id);
    // the menu runs a loop of its own: its item is picked from inside it
    bool picked = false;
    // A repeating timer still fires inside the menu's own loop, so it looks for a visible menu
    // every 100 ms until one is there.
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible() && !picked) {
                // The flag is set and the timer stopped before settling, because settling lets
                // events run and another timeout could otherwise pick the item a second time.
                picked = true;
                pick.stop();
                user::settle(100);
                EXPECT_TRUE(user::clickMenuItem(m, QStringLiteral("История изменений")));
            }
    });
    pick.start(100);
    // Button 3 is the right button under X. visualRect() is in viewport coordinates, so the
    // viewport is what gets clicked, on the current cell, whose row was checked above.
    user::click(grid->viewport(), grid->visualRect(grid->currentIndex()).center(), 3);
    ASSERT_TRUE(user::waitFor([&] { return picked; })) << "no context menu";
    pick.stop();
    // A guarded pointer, as the window may be deleted when it closes; it then turns null instead
    // of dangling.
    QPointer<history::THistoryForm> shown;
    ASSERT_TRUE(user::waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *h = qobject_cast<history::THistoryForm *>(w); h && h->isVisible())
                shown = h;
        return !shown.isNull();
    })) << "no history window";
    EXPECT_EQ(shown->versionCount(), 3) << "the insert and both edits";
    QStringList lines;
    for (int i = 0; i < shown->Tree()->topLevelItemCount(); ++i)
        lines << shown->Tree()->topLevelItem(i)->text(0);
    // Each top line whose first column contains the word is counted once, so all three versions
    // have to name a computer.
    EXPECT_EQ(lines.filter(QStringLiteral("компьютер")).size(), 3) << lines.join('\n').toStdString();
    user::settle(200);
    user::screenshot(QStringLiteral("shared-history"));
    user::closeByWindowManager(shown);
    // Deleted and merely hidden both count as closed; the null check comes first so that a deleted
    // form is not asked for its visibility.
    EXPECT_TRUE(user::waitFor([&] { return shown.isNull() || !shown->isVisible(); }));
}
