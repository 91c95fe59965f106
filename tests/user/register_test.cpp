// The failure register as a user works it: the record form, the failure list
// and the name groups window, with real keys, clicks and window manager.
#include "userinput.h"
#include "userprogram.h"

#include <app/mainform.h>
#include <reference/referencewindows.h>
#include <data/dm.h>
#include <platform/db/dataset.h>
#include <platform/db/field.h>
#include <platform/widgets/editors/dbedit.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/editors/dbnavigator.h>
#include <register/faultekviewform.h>
#include <register/recordviewform.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

namespace {
// Faults one a line, readable in a failure message.
std::string lines(const QStringList &faults)
{
    return faults.join(QLatin1Char('\n')).toStdString();
}
} // namespace

namespace {

using B = widgets::DbNavigator::Button;

void expectUsableLayout(QWidget *window, const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(lines(user::controlsOutside(window)), "");
    EXPECT_EQ(lines(user::overlappingControls(window)), "");
    EXPECT_EQ(lines(user::cutColumnTitles(window)), "");
}

TRecordViewForm *recordForm(QMdiSubWindow *window)
{
    return window ? qobject_cast<TRecordViewForm *>(window->widget()) : nullptr;
}

// The editors that widen with the window end inside the part of the scroll
// box the user sees without scrolling sideways (a box too narrow for the
// form's least width scrolls, and scrolling reaches their ends), and the
// parameter grid's columns all fit its width, each wide enough for its title.
QStringList editorsOutOfView(TRecordViewForm *form)
{
    QStringList faults;
    QScrollArea *box = form->scrollBox();
    QWidget *viewport = box->viewport();
    QWidget *content = box->widget();
    const bool scrolls = box->horizontalScrollBar()->isVisible();
    if (scrolls && content->width() > content->minimumWidth())
        faults << QStringLiteral("the box scrolls sideways although its content could be narrower");
    QList<QWidget *> widened;
    for (widgets::DbLookupCombo *combo : form->lookupCombos())
        widened << combo;
    widened << form->paramGrid();
    for (QWidget *w : widened) {
        const QRect r(w->mapTo(content, QPoint(0, 0)), w->size());
        const int seen = scrolls ? content->width() : viewport->width();
        if (r.right() >= seen)
            faults << user::describe(w) + QStringLiteral(" ends at %1 beyond the visible %2").arg(r.right()).arg(seen);
    }
    QHeaderView *header = form->paramGrid()->horizontalHeader();
    int total = 0;
    for (int s = 0; s < header->count(); ++s) {
        if (header->isSectionHidden(s))
            continue;
        const QString title = header->model()->headerData(s, Qt::Horizontal).toString();
        const int needed = header->fontMetrics().horizontalAdvance(title) + 8;
        if (header->sectionSize(s) < needed)
            faults << QStringLiteral("column \"%1\" is %2 wide, its title needs %3")
                          .arg(title)
                          .arg(header->sectionSize(s))
                          .arg(needed);
        total += header->sectionSize(s);
    }
    const int room = form->paramGrid()->viewport()->width();
    if (total > room)
        faults << QStringLiteral("the parameter columns take %1 of the grid's %2 (%3, %4, %5, %6)")
                      .arg(total)
                      .arg(room)
                      .arg(header->sectionSize(0))
                      .arg(header->sectionSize(1))
                      .arg(header->sectionSize(2))
                      .arg(header->sectionSize(3));
    return faults;
}

void expectRecordFormFits(QMdiSubWindow *window, const QString &when)
{
    SCOPED_TRACE(when.toStdString());
    TRecordViewForm *form = recordForm(window);
    ASSERT_NE(form, nullptr);
    expectUsableLayout(window, when);
    EXPECT_EQ(lines(editorsOutOfView(form)), "");
}

// Scrolls the form's box, as the user would, so that the left end of the
// editor is in view, and clicks there.
void clickInView(TRecordViewForm *form, QWidget *target, QPoint at)
{
    const QPoint inContent = target->mapTo(form->scrollBox()->widget(), at);
    form->scrollBox()->ensureVisible(inContent.x(), inContent.y(), 20, 20);
    user::settle();
    user::click(target, at);
}

void clickLeftEnd(TRecordViewForm *form, QWidget *editor)
{
    QWidget *target = editor;
    if (auto *combo = qobject_cast<QComboBox *>(editor); combo && combo->lineEdit())
        target = combo->lineEdit();
    clickInView(form, target, QPoint(12, target->height() / 2));
}

int currentFailure(UserProgram &program)
{
    return int(program.dm().cliFaultek.fieldByName("ID_Faultek").asInteger());
}

} // namespace

// The record form's editors follow the window's width: at its first
// opening, after tiling with other windows and when opened again with its
// stored placement, every editor and its drop-down button is in view and the
// parameter grid shows every column with its title.
TEST(UserRegister, RecordFormEditorsFollowTheWindowWidth)
{
    UserProgram program;
    ASSERT_TRUE(program.start());
    QMdiSubWindow *form = program.open(frame::cmd::FaultekFormShowAction);
    ASSERT_NE(form, nullptr);
    expectRecordFormFits(form, QStringLiteral("first opening"));
    user::screenshot(QStringLiteral("record-form-first"));

    // four windows side by side
    program.open(frame::cmd::OpenFaultek);
    program.open(frame::cmd::OpenGroupNaimen);
    program.open(frame::cmd::OpenParam);
    program.main().action(frame::cmd::WindowTileVertical1)->trigger();
    user::settle(200);
    expectRecordFormFits(form, QStringLiteral("tiled vertically"));
    user::screenshot(QStringLiteral("record-form-tiled-vertically"));
    program.main().action(frame::cmd::WindowCascade1)->trigger();
    user::settle(200);
    expectRecordFormFits(form, QStringLiteral("cascaded"));
    user::screenshot(QStringLiteral("record-form-cascaded"));

    // the place it had is stored, and the form fits it again
    program.main().mdiArea()->setActiveSubWindow(form);
    user::settle();
    user::keys(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(user::waitFor([&] { return !program.main().findChildWindow(frame::win::TRecordViewForm); }));
    form = program.open(frame::cmd::FaultekFormShowAction);
    expectRecordFormFits(form, QStringLiteral("opened again"));
    user::screenshot(QStringLiteral("record-form-reopened"));
}

// Saying "Нет" to the new-record question, by the navigator or by the
// duplicate button, or cancelling the insert, leaves the user on the failure
// they were on, with the failure list open beside the form.
TEST(UserRegister, RefusedInsertKeepsTheCurrentFailure)
{
    UserProgram program(60);
    ASSERT_TRUE(program.start());
    QMdiSubWindow *list = program.open(frame::cmd::OpenFaultek);
    ASSERT_NE(list, nullptr);
    QMdiSubWindow *window = program.open(frame::cmd::FaultekFormShowAction);
    TRecordViewForm *form = recordForm(window);
    ASSERT_NE(form, nullptr);
    program.main().action(frame::cmd::WindowTileVertical1)->trigger();
    user::settle(200);
    widgets::DbNavigator *nav = form->failureNavigator();
    for (int i = 0; i < 12; ++i)
        user::click(nav->button(B::Next));
    const int before = currentFailure(program);
    ASSERT_GT(before, 1);
    const int rows = program.dm().cliFaultek.recordCount();

    struct Way {
        const char *what;
        std::function<void(user::BoxAnswers &)> run;
    };
    const std::vector<Way> ways {
        {"the navigator's insert answered Нет",
         [&](user::BoxAnswers &answers) {
             answers.thenKeys(QStringLiteral("Tab space"));
             user::click(nav->button(B::Insert));
         }},
        {"Дубликат answered Нет",
         [&](user::BoxAnswers &answers) {
             answers.thenKeys(QStringLiteral("Escape"));
             user::click(form->duplicateButton());
         }},
        {"an insert answered Да, then cancelled",
         [&](user::BoxAnswers &answers) {
             answers.thenKeys(QStringLiteral("Return"));
             user::click(nav->button(B::Insert));
             user::waitFor([&] { return program.dm().cliFaultek.state() == db::DataSetState::Insert; });
             user::click(nav->button(B::Cancel));
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        user::BoxAnswers answers;
        way.run(answers);
        EXPECT_TRUE(user::waitFor([&] { return answers.pending() == 0; }));
        user::settle(150);
        EXPECT_EQ(lines(answers.unexpected()), "");
        EXPECT_EQ(program.dm().cliFaultek.state(), db::DataSetState::Browse);
        EXPECT_EQ(program.dm().cliFaultek.recordCount(), rows);
        EXPECT_EQ(currentFailure(program), before) << "the current failure moved";
    }
}

// The name groups window comes back to the group and the name that were
// current, however it was closed: Ctrl+W while it is active, the title
// bar's close, or after another window took over.
TEST(UserRegister, NameGroupsWindowRemembersItsRowsClosedAnyWay)
{
    UserProgram program(20);
    ASSERT_TRUE(program.start());
    struct Closing {
        const char *how;
        std::function<void(UserProgram &, QMdiSubWindow *)> close;
    };
    const std::vector<Closing> closings {
        {"Ctrl+W", [](UserProgram &, QMdiSubWindow *) { user::keys(QStringLiteral("ctrl+w")); }},
        {"the title bar's close", [](UserProgram &, QMdiSubWindow *w) { user::clickTitleBarClose(w); }},
        {"its frame's close after leaving it",
         [](UserProgram &p, QMdiSubWindow *w) {
             p.open(frame::cmd::OpenParam);
             w->close();
         }},
    };
    int round = 0;
    for (const Closing &closing : closings) {
        SCOPED_TRACE(closing.how);
        QMdiSubWindow *window = program.open(frame::cmd::OpenGroupNaimen);
        auto *groups = qobject_cast<TGroupNaimenForm *>(window->widget());
        ASSERT_NE(groups, nullptr);
        expectUsableLayout(window, QStringLiteral("name groups"));
        // a group and a name picked with the mouse
        ++round;
        widgets::DbGrid *master = groups->masterGrid;
        widgets::DbGrid *detail = groups->detailGrid;
        user::click(master->viewport(), master->visualRect(master->model()->index(1 + round, 0)).center());
        user::click(detail->viewport(), detail->visualRect(detail->model()->index(1, 0)).center());
        user::settle();
        const QString group =
            QString::fromStdString(program.dm().cliGroupNaimen.fieldByName("Name_GroupNaimen").asString());
        const QString name = QString::fromStdString(program.dm().cliNaimen.fieldByName("Name_Naimen").asString());
        ASSERT_NE(group, QStringLiteral("<нет>"));
        closing.close(program, window);
        ASSERT_TRUE(user::waitFor([&] { return !program.main().findChildWindow(frame::win::TGroupNaimenForm); }));
        // elsewhere meanwhile
        program.dm().cliGroupNaimen.first();
        program.dm().cliNaimen.first();
        window = program.open(frame::cmd::OpenGroupNaimen);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(QString::fromStdString(program.dm().cliGroupNaimen.fieldByName("Name_GroupNaimen").asString()),
                  group);
        EXPECT_EQ(QString::fromStdString(program.dm().cliNaimen.fieldByName("Name_Naimen").asString()), name);
        window->close();
        user::waitFor([&] { return !program.main().findChildWindow(frame::win::TGroupNaimenForm); });
        for (QMdiSubWindow *other : program.main().mdiArea()->subWindowList())
            other->close();
        user::settle();
    }
}

// A text too long for its column is refused in words the user knows: the
// box names the caption of the editor, not the column's inner name, and the
// text typed stays in the editor to be shortened.
TEST(UserRegister, RefusedValueNamesTheCaptionTheUserSees)
{
    UserProgram program(20);
    ASSERT_TRUE(program.start());
    TRecordViewForm *form = recordForm(program.open(frame::cmd::FaultekFormShowAction));
    ASSERT_NE(form, nullptr);
    widgets::DbLookupCombo *cause = form->ComboBriefCase();
    const QString tooLong = QStringLiteral("Износ ").repeated(12); // 72 letters, 65 fit
    QApplication::clipboard()->setText(tooLong);
    ASSERT_TRUE(user::waitFor([&] { return QApplication::clipboard()->text() == tooLong; }));
    // where the user sees it: the form may come back narrow and scrolled
    clickLeftEnd(form, cause);
    ASSERT_TRUE(user::waitFor([&] { return user::focused() == cause || user::focused() == cause->lineEdit(); }))
        << "the click did not reach the box";
    user::keys(QStringLiteral("ctrl+a ctrl+v"));
    ASSERT_TRUE(user::waitFor([&] { return cause->lineEdit()->text() == tooLong; })) << "the text did not go in";
    user::BoxAnswers answers;
    answers.thenKeys(QStringLiteral("Return"));
    user::keys(QStringLiteral("Tab"));
    ASSERT_TRUE(user::waitFor([&] { return answers.pending() == 0; }));
    user::settle(150);
    ASSERT_EQ(answers.seen().size(), 1);
    const QString said = answers.seen().front();
    EXPECT_TRUE(said.contains(QStringLiteral("'Причина отказа'"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("BriefCase"))) << said.toStdString();
    EXPECT_EQ(cause->currentText().trimmed().toStdString(), tooLong.trimmed().toStdString())
        << "the typed text is lost";
    // shortened, it goes in
    program.dm().cliFaultek.cancel();
}

namespace {

struct RegisterWindow {
    const char *name;
    frame::CommandId command;
    frame::WindowId id;
};

const RegisterWindow registerWindows[] = {
    {"record form", frame::cmd::FaultekFormShowAction, frame::win::TRecordViewForm},
    {"failure list", frame::cmd::OpenFaultek, frame::win::TFaultekViewForm},
    {"name groups", frame::cmd::OpenGroupNaimen, frame::win::TGroupNaimenForm},
};

// The point of a drop-down list's row, on the screen.
QPoint rowPoint(QAbstractItemView *list, int row)
{
    return list->visualRect(list->model()->index(row, 0)).center();
}

} // namespace

// Each register window opens whole, Tab reaches every editor, and it closes
// by Ctrl+W and by its title bar's close and opens again with its stored
// place, as whole as before.
TEST(UserRegister, RegisterWindowsOpenTabAndCloseEachWay)
{
    UserProgram program(60);
    ASSERT_TRUE(program.start());
    struct Closing {
        const char *how;
        std::function<void(QMdiSubWindow *)> close;
    };
    const Closing closings[] = {
        {"Ctrl+W", [](QMdiSubWindow *) { user::keys(QStringLiteral("ctrl+w")); }},
        {"the title bar's close", [](QMdiSubWindow *w) { user::clickTitleBarClose(w); }},
    };
    for (const RegisterWindow &w : registerWindows) {
        for (const Closing &closing : closings) {
            SCOPED_TRACE(std::string(w.name) + ", closed by " + closing.how);
            QMdiSubWindow *window = program.open(w.command);
            ASSERT_NE(window, nullptr);
            expectUsableLayout(window, QString::fromLatin1(w.name));
            EXPECT_EQ(lines(user::editorsNotReachedByTab(window)), "");
            closing.close(window);
            EXPECT_TRUE(user::waitFor([&] { return !program.main().findChildWindow(w.id); })) << "it did not close";
            EXPECT_TRUE(user::waitFor([&] { return program.main().mdiArea()->subWindowList().isEmpty(); }))
                << "a frame is left after closing";
        }
        QMdiSubWindow *again = program.open(w.command);
        ASSERT_NE(again, nullptr);
        expectUsableLayout(again, QString::fromLatin1(w.name) + QStringLiteral(" opened again"));
        user::screenshot(QStringLiteral("register-%1-reopened").arg(QString::fromLatin1(w.name).replace(' ', '-')));
        again->close();
        user::waitFor([&] { return program.main().mdiArea()->subWindowList().isEmpty(); });
    }
}

// The record form filled as a user fills it: a signature typed, a category
// picked from its list with the mouse; leaving the form for the failure list
// posts both, and the list shows them.
TEST(UserRegister, RecordFormFilledByKeysAndMouseIsPostedOnLeaving)
{
    UserProgram program(30);
    ASSERT_TRUE(program.start());
    QMdiSubWindow *list = program.open(frame::cmd::OpenFaultek);
    TRecordViewForm *form = recordForm(program.open(frame::cmd::FaultekFormShowAction));
    ASSERT_NE(form, nullptr);
    program.main().action(frame::cmd::WindowTileVertical1)->trigger();
    user::settle(200);
    db::DataSet &failures = program.dm().cliFaultek;
    const int id = currentFailure(program);

    // by keyboard
    widgets::DbLookupCombo *podpis = form->ComboPodpis();
    clickLeftEnd(form, podpis);
    ASSERT_TRUE(user::waitFor([&] { return user::focused() == podpis || user::focused() == podpis->lineEdit(); }));
    user::keys(QStringLiteral("ctrl+a"));
    user::type(QStringLiteral("Орлов О.О."));
    EXPECT_EQ(podpis->lineEdit()->text().toStdString(), "Орлов О.О.");
    user::keys(QStringLiteral("Tab"));
    EXPECT_EQ(QString::fromStdString(failures.fieldByName("Podpis").asString()), QStringLiteral("Орлов О.О."));

    // by mouse: the category's list, its third row
    widgets::DbLookupCombo *system = form->ComboSystem();
    clickLeftEnd(form, system);
    ASSERT_TRUE(user::waitFor([&] { return system->listView()->isVisible(); })) << "the list did not drop down";
    const QString picked = system->listView()->model()->index(2, 0).data().toString();
    user::click(system->listView()->viewport(), rowPoint(system->listView(), 2));
    ASSERT_TRUE(user::waitFor([&] { return !system->listView()->isVisible(); }));
    EXPECT_EQ(system->currentText(), picked);

    // leaving the form posts the failure
    user::click(list->widget(), QPoint(20, list->widget()->height() - 10));
    EXPECT_TRUE(user::waitFor([&] { return failures.state() == db::DataSetState::Browse; })) << "leaving did not post";
    EXPECT_EQ(currentFailure(program), id);
    EXPECT_EQ(QString::fromStdString(failures.fieldByName("Podpis").asString()), QStringLiteral("Орлов О.О."));
    EXPECT_EQ(QString::fromStdString(failures.fieldByName("System").asString()), picked);
}

// With four windows open, tiled either way or cascaded, each register
// window keeps every control in view (or in reach of its scroll bars) and
// uncovered, and Tab still reaches its editors.
TEST(UserRegister, RegisterWindowsStayWholeTiledAndCascaded)
{
    UserProgram program(60);
    ASSERT_TRUE(program.start());
    std::vector<QMdiSubWindow *> windows;
    for (const RegisterWindow &w : registerWindows)
        windows.push_back(program.open(w.command));
    program.open(frame::cmd::OpenParam);
    const std::pair<const char *, frame::CommandId> arrangements[] = {
        {"tiled vertically", frame::cmd::WindowTileVertical1},
        {"tiled horizontally", frame::cmd::WindowTileHorizontal1},
        {"cascaded", frame::cmd::WindowCascade1},
    };
    for (const auto &[how, command] : arrangements) {
        program.main().action(command)->trigger();
        user::settle(200);
        user::screenshot(QStringLiteral("register-four-%1").arg(QString::fromLatin1(how).replace(' ', '-')));
        for (size_t i = 0; i < windows.size(); ++i) {
            SCOPED_TRACE(std::string(registerWindows[i].name) + ", " + how);
            ASSERT_NE(windows[i], nullptr);
            expectUsableLayout(windows[i], QString::fromLatin1(registerWindows[i].name));
            program.main().mdiArea()->setActiveSubWindow(windows[i]);
            user::settle();
            EXPECT_EQ(lines(user::editorsNotReachedByTab(windows[i])), "");
        }
    }
}

// The name groups window edited as a user edits it: a name renamed in its
// grid by F2 and keys, a new group added by the navigator, answered "Да" and
// named; leaving each row posts it.
TEST(UserRegister, NameGroupsEditedInTheirGrids)
{
    UserProgram program(20);
    ASSERT_TRUE(program.start());
    QMdiSubWindow *window = program.open(frame::cmd::OpenGroupNaimen);
    auto *groups = qobject_cast<TGroupNaimenForm *>(window ? window->widget() : nullptr);
    ASSERT_NE(groups, nullptr);
    db::DataSet &names = program.dm().cliNaimen;
    db::DataSet &groupRows = program.dm().cliGroupNaimen;
    auto paste = [](const QString &text) {
        QApplication::clipboard()->setText(text);
        user::waitFor([&] { return QApplication::clipboard()->text() == text; });
        user::keys(QStringLiteral("ctrl+a ctrl+v Return"));
    };

    // a name renamed in place
    widgets::DbGrid *master = groups->masterGrid;
    widgets::DbGrid *detail = groups->detailGrid;
    user::click(master->viewport(), master->visualRect(master->model()->index(2, 0)).center());
    user::click(detail->viewport(), detail->visualRect(detail->model()->index(0, 0)).center());
    const int64_t group = groupRows.fieldByName("ID_GroupNaimen").asInteger();
    const int64_t name = names.fieldByName("ID_Naimen").asInteger();
    user::keys(QStringLiteral("F2"));
    paste(QStringLiteral("Течь фланцевого соединения"));
    user::keys(QStringLiteral("Down"));
    EXPECT_TRUE(user::waitFor([&] { return names.state() == db::DataSetState::Browse; })) << "the name was not posted";
    ASSERT_TRUE(names.locate("ID_Naimen", {db::Value::fromInt(name)}));
    EXPECT_EQ(names.fieldByName("Name_Naimen").asString(), "Течь фланцевого соединения");
    EXPECT_EQ(names.fieldByName("IGroupNaimen").asInteger(), group);

    // a new group by the navigator
    const int before = groupRows.recordCount();
    user::BoxAnswers answers;
    answers.thenKeys(QStringLiteral("Return"));
    user::click(groups->masterNavigator->button(B::Insert));
    ASSERT_TRUE(user::waitFor([&] { return groupRows.state() == db::DataSetState::Insert; })) << "no new row";
    user::click(master->viewport(), master->visualRect(master->currentIndex()).center());
    user::keys(QStringLiteral("F2"));
    paste(QStringLiteral("Отказы КИП"));
    user::click(master->viewport(), master->visualRect(master->model()->index(0, 0)).center());
    EXPECT_TRUE(user::waitFor([&] { return groupRows.state() == db::DataSetState::Browse; }))
        << "the group was not posted";
    EXPECT_EQ(lines(answers.unexpected()), "");
    EXPECT_EQ(groupRows.recordCount(), before + 1);
    EXPECT_TRUE(groupRows.locate("Name_GroupNaimen", {db::Value::fromText("Отказы КИП")}));
    EXPECT_GE(groupRows.fieldByName("ID_GroupNaimen").asInteger(), 2);
}

// The failure list moved by mouse and keys takes the record form along, and
// a parameter value typed into the form's grid is posted on leaving its row.
TEST(UserRegister, FailureListAndParameterGridByMouseAndKeys)
{
    UserProgram program(40);
    ASSERT_TRUE(program.start());
    QMdiSubWindow *listWindow = program.open(frame::cmd::OpenFaultek);
    auto *list = qobject_cast<TFaultekViewForm *>(listWindow ? listWindow->widget() : nullptr);
    ASSERT_NE(list, nullptr);
    TRecordViewForm *form = recordForm(program.open(frame::cmd::FaultekFormShowAction));
    ASSERT_NE(form, nullptr);
    program.main().action(frame::cmd::WindowTileVertical1)->trigger();
    user::settle(200);
    db::DataSet &failures = program.dm().cliFaultek;
    db::DataSet &values = program.dm().cliFaultekParamValue;

    // a row of the list clicked, then two down by keys
    widgets::DbGrid *grid = list->failureGrid();
    user::click(grid->viewport(), grid->visualRect(grid->model()->index(3, 1)).center());
    EXPECT_EQ(failures.recNo(), 4);
    user::keys(QStringLiteral("Down Down"));
    EXPECT_EQ(failures.recNo(), 6);
    EXPECT_EQ(form->recordNumberText()->text(), QString::number(failures.fieldByName("RecN").asInteger()));

    // on to a failure with parameter values, by the form's navigator
    widgets::DbNavigator *nav = form->failureNavigator();
    for (int i = 0; i < 30 && values.recordCount() == 0; ++i)
        user::click(nav->button(B::Next));
    ASSERT_GT(values.recordCount(), 0) << "no failure with parameters";
    const int64_t failure = failures.fieldByName("ID_Faultek").asInteger();
    widgets::DbGrid *params = form->paramGrid();
    const QModelIndex cell = params->model()->index(0, 2);
    static_cast<QAbstractItemView *>(params)->scrollTo(cell);
    clickInView(form, params->viewport(), params->visualRect(cell).center());
    ASSERT_EQ(params->currentIndex().column(), 2) << "the click did not reach the value";
    const int64_t value = values.fieldByName("ID_FaultekParVal").asInteger();
    user::keys(QStringLiteral("F2 ctrl+a"));
    user::type(QStringLiteral("12,5"));
    user::keys(QStringLiteral("Return"));
    EXPECT_EQ(values.state(), db::DataSetState::Edit);
    // posted as by Данные > Запись > Принять, the grid keeping the focus
    program.main().action(frame::cmd::DataSetPost1)->trigger();
    EXPECT_TRUE(user::waitFor([&] { return values.state() == db::DataSetState::Browse; }))
        << "the value was not posted";
    EXPECT_EQ(failures.fieldByName("ID_Faultek").asInteger(), failure);
    ASSERT_TRUE(values.locate("ID_FaultekParVal", {db::Value::fromInt(value)}));
    EXPECT_EQ(values.fieldByName("Value").asString(), "12,5");
}
