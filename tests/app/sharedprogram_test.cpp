// The program on a shared register: the option that names the database,
// two copies on one database from the same folder, and a reader's copy.

#include "program_fixture.h"
#include "qt_env.h"

#include "data/pgcluster.h"

#include <app/datacontrols.h>
#include <app/mainform.h>
#include <app/program.h>
#include <data/dm.h>
#include <data/store.h>
#include <data/newsnapshot.h>
#include <data/pgconnection.h>
#include <data/pgregister.h>
#include <frame/commandregistry.h>
#include <history/historyform.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/editors/dbnavigator.h>
#include <platform/widgets/grids/dbgridbase.h>
#include <reference/referencewindows.h>
#include <platform/widgets/editors/dbdateedit.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/editors/dbspinedit.h>
#include <register/recordviewform.h>
#include <register/registration.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

// Both spellings of the option are covered: the value as the next argument, and the value joined
// on with an equals sign. Without the option, or with nothing after it, the answer is an empty
// string.
TEST(SharedProgram, DatabaseOptionIsRead)
{
    // Only the first equals sign ends the option's name. The third case keeps the ones inside the
    // value, so "--database=host=db dbname=r" gives "host=db dbname=r".
    const std::pair<QStringList, QString> cases[] = {
        {{"faultek"}, ""},
        {{"faultek", "--database", "service=register"}, "service=register"},
        {{"faultek", "--database=host=db dbname=r"}, "host=db dbname=r"},
        {{"faultek", "--database"}, ""},
    };
    for (const auto &[arguments, database] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(app::databaseOption(arguments), database);
    }
}

namespace {

// A shared register holding the given states in a new database of the cluster.
std::string sharedDatabase(PgCluster &cluster, const std::vector<std::string> &states)
{
    // The schema has to be there before the states are pushed into it. The bare database name is
    // returned, not a connection string, because callers build both socket and TCP strings from it
    // and also use it in role names.
    const std::string database = cluster.newDatabase();
    data::pg::Connection c(cluster.socketConninfo(database));
    data::pg::initSchema(c);
    data::pg::pushStates(c, states);
    return database;
}

// The same with the demo's failures.
std::string demoDatabase(PgCluster &cluster, int failures)
{
    return sharedDatabase(cluster, data::demoSnapshotStates(failures));
}

// The program reads the connection before its start.
bool startOn(TestProgram &p, const std::string &connection)
{
    // The result of start is passed on, so a test can assert on it and print the dialog texts as
    // the reason for a failed start.
    return p.start([&](app::Program &program) { program.setDatabase(QString::fromStdString(connection)); });
}

} // namespace

// Two copies started from one folder share the database: the folder is not
// taken, each caption says where the register is, and a location one adds
// reaches the other through the message loop. A reader's copy is for viewing.
TEST(SharedProgram, TwoCopiesShareOneDatabase)
{
    // A null cluster means PostgreSQL cannot be run here. The test is then skipped with the
    // reason, not failed.
    PgCluster *cluster = PgCluster::get();
    if (!cluster)
        GTEST_SKIP() << PgCluster::whyNot().toStdString();
    const std::string database = sharedDatabase(*cluster, data::newSnapshotStates());
    const std::string conninfo = cluster->socketConninfo(database);
    // The scripted dialogs are one object for the whole test run. Boxes left by an earlier test
    // would otherwise count in the error check at the end.
    testDialogs().clear();
    TestProgram one, other;
    ASSERT_TRUE(startOn(one, conninfo)) << testDialogs().texts().join('|').toStdString();
    ASSERT_TRUE(startOn(other, conninfo)) << testDialogs().texts().join('|').toStdString();
    EXPECT_TRUE(one.main().windowTitle().endsWith(QStringLiteral("— общий реестр")))
        << one.main().windowTitle().toStdString();

    // The new register already holds one location, so the added one makes two. Both programs live
    // in this process, and qWaitFor runs the message loop they share for up to 10 seconds; nothing
    // asks the other copy to refresh.
    addRow(one.dm().cliReactor, "ID_Reactor", {{"Name_Reactor", "Блок 3"}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.dm().cliReactor.recordCount() == 2; }, 10000));
    EXPECT_TRUE(other.dm().cliReactor.locate("Name_Reactor", {db::Value::fromText("Блок 3")}));
    // Both copies are stopped before the dialogs are checked, so an error box raised while
    // stopping fails the test too.
    one.stop();
    other.stop();
    EXPECT_TRUE(testDialogs().shown(ui::BoxKind::Error).isEmpty()) << testDialogs().texts().join('|').toStdString();

    // PostgreSQL roles belong to the whole cluster, not to one database. The database's name in
    // the role's name keeps it from clashing with the roles of other tests.
    const std::string reader = "reader_" + database;
    ASSERT_TRUE(cluster->sql(database, "create role " + reader + " login password 'r' in role faultek_reader"));
    TestProgram viewer;
    ASSERT_TRUE(startOn(viewer, cluster->tcpConninfo(database, reader, "r")));
    EXPECT_TRUE(viewer.main().windowTitle().contains(QStringLiteral("только просмотр")));
    // The row must be refused by an exception. If addRow returns normally, ADD_FAILURE marks the
    // test as failed, and the text of the exception is checked for the Russian reason.
    try {
        addRow(viewer.dm().cliReactor, "ID_Reactor", {{"Name_Reactor", "Блок 4"}});
        ADD_FAILURE() << "a reader added a row";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("только читать"))) << e.what();
    }
    viewer.stop();
    // The server itself is asked, over a separate connection: still two rows, the first one and
    // the one added by the writing copy, so the refused row did not get there.
    data::pg::Connection c(conninfo);
    EXPECT_EQ(c.query("select count(*) from reactor").text(0, 0), "2");
}

namespace {

// Tests hand these registration functions to TestProgram when they need the reference and failure
// windows. The tests that work on the datasets alone start without them.
std::vector<std::function<void(frame::Frame &, data::TDM &)>> everyWindow()
{
    return {registerReferenceWindows, failures::registerFailureWindows};
}

// Every command of the program's registry by what it does to the register:
// the ones that insert, edit, delete or post a row (or change the text of a
// field's editor). A command added to the registry must be put here.
struct CommandKinds {
    // Cancel counts as changing here, so a reader's copy must have it disabled along with insert,
    // edit, delete and post. Cut and paste are here because they alter the text of an editor,
    // while copying does not.
    std::vector<frame::CommandId> changing {
        frame::cmd::DataSetInsert1, frame::cmd::DataSetDelete1, frame::cmd::DataSetEdit1, frame::cmd::DataSetPost1,
        frame::cmd::DataSetCancel1, frame::cmd::DoubleData,     frame::cmd::EditCut1,     frame::cmd::EditPaste1,
    };
    // This list serves only the completeness check in EveryCommandIsKnownAsChangingOrNot;
    // enabledChanges walks the changing list alone. A command wrongly put here would therefore not
    // be tried in a reader's copy.
    std::vector<frame::CommandId> reading {
        frame::cmd::FileOpen1,           frame::cmd::FileSaveAs1,
        frame::cmd::PrinterSetupAction,  frame::cmd::PrintAction,
        frame::cmd::FileExit1,           frame::cmd::OpenHelp,
        frame::cmd::EditCopy1,           frame::cmd::SelectAll,
        frame::cmd::LocateAction,        frame::cmd::FaultekFormShowAction,
        frame::cmd::CheckColumnAction,   frame::cmd::PreviewAction,
        frame::cmd::StatusBarAction,     frame::cmd::OpenFaultek,
        frame::cmd::OpenManager,         frame::cmd::OpenReactor,
        frame::cmd::OpenSystem,          frame::cmd::OpenSystemParam,
        frame::cmd::OpenGroupNaimen,     frame::cmd::OpenParam,
        frame::cmd::OpenDimention,       frame::cmd::OpenDocument,
        frame::cmd::OpenAnalyze,         frame::cmd::OpenCharts,
        frame::cmd::FilterApply,         frame::cmd::Filter2Apply,
        frame::cmd::DataSetFirst1,       frame::cmd::DataSetPrior1,
        frame::cmd::DataSetNext1,        frame::cmd::DataSetLast1,
        frame::cmd::FontEdit1,           frame::cmd::ColorSelect1,
        frame::cmd::WindowCascade1,      frame::cmd::WindowTileHorizontal1,
        frame::cmd::WindowTileVertical1, frame::cmd::WindowMinimizeAll1,
        frame::cmd::WindowArrangeAll1,   frame::cmd::HelpAbout1,
    };
    static bool in(const std::vector<frame::CommandId> &list, frame::CommandId id)
    {
        return std::find(list.begin(), list.end(), id) != list.end();
    }
};

// Each of these commands has to leave an active window in the MDI area when triggered. A command
// added here also needs its window registered through everyWindow, or enabledChanges reports it as
// having none.
const frame::CommandId kWindows[] = {
    frame::cmd::OpenFaultek, frame::cmd::FaultekFormShowAction, frame::cmd::OpenReactor,
    frame::cmd::OpenSystem,  frame::cmd::OpenSystemParam,       frame::cmd::OpenGroupNaimen,
    frame::cmd::OpenParam,   frame::cmd::OpenDimention,         frame::cmd::OpenDocument,
};

// Opens each window of the register and puts the focus on each of its
// data-aware controls in turn; at each, the changing commands that are
// enabled (as "window: command"), and the enabled changing buttons of the
// windows' record navigators.
QStringList enabledChanges(TestProgram &p)
{
    const CommandKinds kinds;
    QStringList found;
    for (frame::CommandId open : kWindows) {
        // Windows opened in earlier rounds are not closed here, so the new one is found as the
        // active one. That holds only once the events of its opening have been handled.
        p.main().action(open)->trigger();
        processEvents();
        QMdiSubWindow *sub = p.main().mdiArea()->activeSubWindow();
        // A window that did not open becomes an entry of its own. The reader's test expects an
        // empty list, so it fails instead of passing because there was nothing to look at.
        if (!sub) {
            found << QStringLiteral("%1: no window").arg(open.toString());
            continue;
        }
        QList<QWidget *> controls;
        for (QWidget *w : sub->findChildren<QWidget *>())
            if (app::dataSourceOf(w))
                controls << w;
        for (QWidget *control : controls) {
            // A hidden control, or one that takes no focus, cannot be where the user stands when
            // giving a command.
            if (!control->isVisible() || control->focusPolicy() == Qt::NoFocus)
                continue;
            // The order matters: the focus moves, its events are handled, and only then are the
            // actions updated. Asked earlier, the commands could still show their state for the
            // previous control.
            control->setFocus(Qt::OtherFocusReason);
            processEvents();
            p.main().updateActions();
            // The registry's answer and the state of the action are both asked, and either one
            // being enabled adds an entry. A reader's copy has to have both off.
            for (frame::CommandId id : kinds.changing)
                if (p.main().commands().isEnabled(id) || p.main().action(id)->isEnabled())
                    found << QStringLiteral("%1 (%2): %3").arg(open.toString(), control->objectName(), id.toString());
        }
        // The buttons are brought up to date first, so their state belongs to the dataset as it is
        // now and not to an earlier moment.
        for (auto *navigator : sub->findChildren<widgets::DbNavigator *>()) {
            navigator->updateButtons();
            using B = widgets::DbNavigator::Button;
            // A navigator may lack some of these buttons, hence the null check. The number that
            // ends the entry is the button's value in the enumeration.
            for (B b : {B::Insert, B::Delete, B::Edit, B::Post})
                if (QToolButton *button = navigator->button(b); button && button->isEnabled())
                    found << QStringLiteral("%1 (%2): button %3")
                                 .arg(open.toString(), navigator->objectName())
                                 .arg(int(b));
        }
    }
    return found;
}

} // namespace

// Every command of the registry is known as changing the register or not.
TEST(SharedProgram, EveryCommandIsKnownAsChangingOrNot)
{
    const CommandKinds kinds;
    // Comparing two booleans with EXPECT_NE passes only if exactly one is true. A command in
    // neither list gives false and false, one in both gives true and true, and either case fails
    // with the command's name.
    for (frame::CommandId id : frame::commandIds())
        EXPECT_NE(CommandKinds::in(kinds.changing, id), CommandKinds::in(kinds.reading, id)) << id.name();
    // Once each registered command is known to be in exactly one list, equal sizes also rule out
    // an entry written twice and one that the registry does not have.
    EXPECT_EQ(kinds.changing.size() + kinds.reading.size(), frame::commandIds().size());
}

// A copy connected with the reader role: every command and navigator button
// that changes the register is disabled wherever the focus is, and the keys
// and clicks that would change a row say why in Russian and change nothing.
// A writer's copy has them enabled in the same places.
TEST(SharedProgram, ReaderHasEveryChangingCommandDisabled)
{
    PgCluster *cluster = PgCluster::get();
    if (!cluster)
        GTEST_SKIP() << PgCluster::whyNot().toStdString();
    const std::string database = demoDatabase(*cluster, 40);
    const std::string reader = "viewer_" + database, writer = "clerk_" + database;
    ASSERT_TRUE(cluster->sql(database,
                             "create role " + reader
                                 + " login password 'r' in role faultek_reader;"
                                   "create role "
                                 + writer + " login password 'w' in role faultek_writer"));
    testDialogs().clear();
    {
        // The writer goes first to prove that enabledChanges can find something; without that, an
        // empty list for the reader would say little. The block ends the writer's program before
        // the reader's one is created.
        TestProgram clerk(everyWindow());
        ASSERT_TRUE(startOn(clerk, cluster->tcpConninfo(database, writer, "w")));
        const QStringList enabled = enabledChanges(clerk);
        // These are fragments looked for in the joined list, not whole entries. They stand for a
        // command in the locations' grid, the failure window, the DoubleData command and a
        // navigator button.
        for (const char *expected : {"OpenReactor (GridReactor): DataSetInsert1", "FaultekFormShowAction", "DoubleData",
                                     "OpenReactor (wwDBNavigator1): button"}) {
            SCOPED_TRACE(expected);
            EXPECT_TRUE(enabled.join('\n').contains(QString::fromLatin1(expected))) << enabled.join('\n').toStdString();
        }
        clerk.stop();
    }
    // Boxes from the writer's run must not count against the reader, for whom any box at all is an
    // error below.
    testDialogs().clear();
    TestProgram viewer(everyWindow());
    ASSERT_TRUE(startOn(viewer, cluster->tcpConninfo(database, reader, "r")));
    EXPECT_EQ(enabledChanges(viewer).join('\n').toStdString(), "");
    // Opening the windows and moving the focus through them must not bring up a box of any kind.
    // The refusal is due only when the reader tries to change something.
    EXPECT_TRUE(testDialogs().shown().isEmpty()) << testDialogs().texts().join('|').toStdString();

    // trying anyway: the insert key, the delete keys and editing a cell in the locations' grid
    viewer.main().action(frame::cmd::OpenReactor)->trigger();
    processEvents();
    auto *grid = viewer.main().mdiArea()->activeSubWindow()->findChild<widgets::DbGridBase *>();
    ASSERT_TRUE(grid);
    grid->setFocus();
    // The editing keys act on the current cell, so one is chosen first. The row count and the name
    // are then noted before any key is pressed, to be compared after the tries.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    const int rows = viewer.dm().cliReactor.recordCount();
    const QString name = QString::fromStdString(viewer.dm().cliReactor.fieldByName("Name_Reactor").asString());
    struct Try {
        const char *what;
        std::function<void()> run;
    };
    const Try tries[] = {
        {"Insert", [&] { QTest::keyClick(grid, Qt::Key_Insert); }},
        {"Ctrl+Delete", [&] { QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier); }},
        {"F2", [&] { QTest::keyClick(grid, Qt::Key_F2); }},
        {"typing", [&] { QTest::keyClicks(grid, QStringLiteral("x")); }},
    };
    for (const Try &t : tries) {
        SCOPED_TRACE(t.what);
        // Clearing before each try ties the single expected error to this one key. No box would
        // mean a silent refusal, and two would mean the same refusal reported twice.
        testDialogs().clear();
        t.run();
        processEvents();
        const QList<ui::Box> errors = testDialogs().shown(ui::BoxKind::Error);
        ASSERT_EQ(errors.size(), 1) << testDialogs().texts().join('|').toStdString();
        EXPECT_TRUE(errors[0].text.contains(QStringLiteral("только читать"))) << errors[0].text.toStdString();
        // A refused key must not leave the dataset in edit mode either, or the next try would
        // start from a different state.
        EXPECT_FALSE(viewer.dm().cliReactor.isEditing());
        EXPECT_EQ(viewer.dm().cliReactor.recordCount(), rows);
    }
    EXPECT_EQ(QString::fromStdString(viewer.dm().cliReactor.fieldByName("Name_Reactor").asString()), name);

    // typing into the record form's fields
    viewer.main().action(frame::cmd::FaultekFormShowAction)->trigger();
    processEvents();
    // The cast gives null if some other window is active, and the assertion then stops the test
    // before the form's fields are used.
    auto *form = qobject_cast<TRecordViewForm *>(viewer.main().mdiArea()->activeSubWindow()->widget());
    ASSERT_TRUE(form);
    const std::string podpis = viewer.dm().cliFaultek.fieldByName("Podpis").asString();
    for (QWidget *field : {static_cast<QWidget *>(form->ComboPodpis()), static_cast<QWidget *>(form->ComboNCountFrom()),
                           static_cast<QWidget *>(form->ComboDateFrom())}) {
        SCOPED_TRACE(field->objectName().toStdString());
        // The field's own text editor is preferred. Where textEditorOf gives null, the first
        // QLineEdit inside the field takes the keys, and a field with neither stops the test.
        QWidget *editor = app::textEditorOf(field) ? app::textEditorOf(field) : field->findChild<QLineEdit *>();
        ASSERT_TRUE(editor);
        editor->setFocus();
        processEvents();
        testDialogs().clear();
        // A digit is something that text, number and date editors can all accept, so the refusal
        // comes from the reader's rights and not from a filter on the characters.
        QTest::keyClicks(editor, QStringLiteral("7"));
        processEvents();
        const QList<ui::Box> errors = testDialogs().shown(ui::BoxKind::Error);
        ASSERT_EQ(errors.size(), 1) << testDialogs().texts().join('|').toStdString();
        EXPECT_TRUE(errors[0].text.contains(QStringLiteral("только читать"))) << errors[0].text.toStdString();
        EXPECT_FALSE(viewer.dm().cliFaultek.isEditing());
    }
    EXPECT_EQ(viewer.dm().cliFaultek.fieldByName("Podpis").asString(), podpis);
    viewer.stop();
    data::pg::Connection c(cluster->socketConninfo(database));
    // Both questions go to the server, not to the viewer's own copy of the data. The highest row
    // version is still 1 and the history is empty.
    EXPECT_EQ(c.query("select max(row_version) from reactor").text(0, 0), "1") << "nothing reached the server";
    EXPECT_EQ(c.query("select count(*) from faultek_history").text(0, 0), "0");
}

// Two copies on different database roles change one failure: the history
// window of either lists both versions, each with its user, computer and role.
TEST(SharedProgram, HistoryWindowListsEveryCopysVersion)
{
    PgCluster *cluster = PgCluster::get();
    if (!cluster)
        GTEST_SKIP() << PgCluster::whyNot().toStdString();
    const std::string database = demoDatabase(*cluster, 20);
    // Both programs run under the same system user on the same computer, so the database role is
    // the only thing that tells their versions apart.
    const std::string first = "first_" + database, second = "second_" + database;
    ASSERT_TRUE(cluster->sql(database,
                             "create role " + first
                                 + " login password 'a' in role faultek_writer;"
                                   "create role "
                                 + second + " login password 'b' in role faultek_writer"));
    testDialogs().clear();
    TestProgram one(everyWindow()), other(everyWindow());
    ASSERT_TRUE(startOn(one, cluster->tcpConninfo(database, first, "a")));
    ASSERT_TRUE(startOn(other, cluster->tcpConninfo(database, second, "b")));
    // A failed assertion in this lambda leaves the lambda only. It is recorded as a failure, but
    // the test itself goes on after the call.
    const auto edit = [](TestProgram &p, const char *field, const std::string &value) {
        ASSERT_TRUE(p.dm().cliFaultek.locate("ID_Faultek", {db::Value::fromInt(5)}));
        p.dm().cliFaultek.edit();
        p.dm().cliFaultek.fieldByName(field).setAsString(value);
        p.dm().cliFaultek.post();
    };
    edit(one, "Podpis", "Петров");
    // The second copy must have the first change before it edits the same row, so that its version
    // follows the other's. The row is located again at each check, so the field is read from
    // record 5.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return other.dm().cliFaultek.locate("ID_Faultek", {db::Value::fromInt(5)})
                && other.dm().cliFaultek.fieldByName("Podpis").asString() == "Петров";
        },
        10000));
    // A different field is changed this time, so each version has a value of its own to be
    // recognised by.
    edit(other, "BriefCase", "Коррозия");
    EXPECT_TRUE(testDialogs().shown(ui::BoxKind::Error).isEmpty()) << testDialogs().texts().join('|').toStdString();

    for (TestProgram *p : {&one, &other}) {
        auto *form = new history::THistoryForm(p->dm(), p->dm().cliFaultek, 5, QStringLiteral("Запись 5"));
        // Two posts on record 5 give two versions, and both copies must list both of them,
        // whichever copy made the change.
        ASSERT_EQ(form->versionCount(), 2);
        // The older version comes first: item 0 carries the first role and item 1 the second.
        const QTreeWidgetItem *a = form->Tree()->topLevelItem(0), *b = form->Tree()->topLevelItem(1);
        const QString who = QStringLiteral("пользователь %1, компьютер %2")
                                .arg(data::FileStore::currentUser(), data::FileStore::currentHost());
        EXPECT_TRUE(a->text(0).contains(who) && a->text(0).contains(QString::fromStdString(first)))
            << a->text(0).toStdString();
        EXPECT_TRUE(b->text(0).contains(who) && b->text(0).contains(QString::fromStdString(second)))
            << b->text(0).toStdString();
        ASSERT_GE(a->childCount(), 1);
        ASSERT_GE(b->childCount(), 1);
        // The third column of a version's first child holds the value that version brought in: the
        // name from the first edit, the word for corrosion from the second.
        EXPECT_EQ(a->child(0)->text(2), QStringLiteral("Петров"));
        EXPECT_EQ(b->child(0)->text(2), QStringLiteral("Коррозия"));
        delete form;
    }
    one.stop();
    other.stop();
}

// Without its server the program goes on: a row added then waits on this
// computer, the status bar counts it, and once the server is back the
// message loop alone reconnects and sends it.
TEST(SharedProgram, RowAddedWithoutTheServerGoesOnceItIsBack)
{
    PgCluster *cluster = PgCluster::get();
    if (!cluster)
        GTEST_SKIP() << PgCluster::whyNot().toStdString();
    const std::string database = sharedDatabase(*cluster, data::newSnapshotStates());
    const std::string conninfo = cluster->socketConninfo(database);
    testDialogs().clear();
    TestProgram one;
    ASSERT_TRUE(startOn(one, conninfo)) << testDialogs().texts().join('|').toStdString();
    // The label is found by its object name, so renaming it in the main form makes this test stop
    // here.
    const auto *state = one.main().findChild<QLabel *>(QStringLiteral("ConnectionState"));
    ASSERT_TRUE(state);

    QString why;
    // The server goes down only after the program has started on it. The row added next must be
    // taken without an exception and stay in the local dataset, counted as one pending change.
    ASSERT_TRUE(cluster->stopAbruptly(&why)) << why.toStdString();
    addRow(one.dm().cliReactor, "ID_Reactor", {{"Name_Reactor", "Блок без связи"}});
    EXPECT_EQ(one.dm().pendingChanges(), 1u);
    EXPECT_TRUE(one.dm().cliReactor.locate("Name_Reactor", {db::Value::fromText("Блок без связи")}));
    EXPECT_TRUE(state->isVisible());
    EXPECT_TRUE(state->text().contains(QStringLiteral("ждут отправки: 1"))) << state->text().toStdString();

    const bool started = cluster->startAgain(&why);
    ASSERT_TRUE(started) << why.toStdString();
    // The program gets no call to reconnect; the wait only keeps the message loop running. The
    // limit is 90 seconds, against 10 in the other waits, because the server has to be found again
    // first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return one.dm().pendingChanges() == 0; }, 90000));
    EXPECT_TRUE(state->text().contains(QStringLiteral("Отправлены изменения, ждавшие связи: 1")))
        << state->text().toStdString();
    data::pg::Connection c(conninfo);
    // The count of exactly one shows that the waiting row was neither lost nor sent twice.
    EXPECT_EQ(c.query("select count(*) from reactor where name_reactor = 'Блок без связи'").text(0, 0), "1");
    one.stop();
    EXPECT_TRUE(testDialogs().shown(ui::BoxKind::Error).isEmpty()) << testDialogs().texts().join('|').toStdString();
}
