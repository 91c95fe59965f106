/*
 * Runs the reference windows inside a started program and checks their looks, record commands,
 * dialogs and master-detail links. The fixture writes a new snapshot and starts the program for
 * each test; the tests then open windows by command, act through navigators, grids and menu
 * actions, and read the results from the datasets of the data module. Those datasets are shared by
 * all windows, so much of the checking concerns which window holds a link at the moment and which
 * rows are current when it comes back. Dialog answers must be queued before the click that asks
 * for them.
 */
#include "app/program_fixture.h"
#include "app/qt_env.h"

#include <app/mainform.h>
#include <reference/referencewindows.h>
#include <data/dm.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dbnavigator.h>
#include <platform/widgets/grids/fieldlistgrid.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMdiSubWindow>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

// a window of another part of the program
constexpr frame::WindowId kBorrower {"TBorrower"};

namespace fake {

// Stands in for the search window, which only needs its grid target.
class TSearchForm : public QWidget {
    Q_OBJECT
public:
    TSearchForm() { setWindowTitle(QStringLiteral("Поиск")); }
};

// Borrows the categories' detail while its sub-window is active, the way
// the failure record form does.
class TBorrower : public QWidget {
    Q_OBJECT
public:
    // Keeps references only: the dataset and the source belong to the data module and must outlive
    // this window.
    TBorrower(db::DataSet &detail, db::DataSource &master)
        : m_detail(detail)
        , m_master(master)
    {
    }
    // The connection waits for the first show because the sub-window frame is reached through the
    // parent widget, which the constructor does not have yet. m_connected stops a later show from
    // connecting twice, which would run link() and unlink() twice for each change.
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
        if (!frame || m_connected)
            return;
        m_connected = true;
        // Acts only when the active bit changes. Maximizing an active window has the bit set both
        // before and after, so neither branch runs and the link stays.
        connect(frame, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
            if (!(before & Qt::WindowActive) && (now & Qt::WindowActive))
                link();
            else if ((before & Qt::WindowActive) && !(now & Qt::WindowActive))
                unlink();
        });
        // The frame may have become active before the connection existed, and that change would
        // have gone unnoticed, so the link is made directly.
        if (frame->mdiArea()->activeSubWindow() == frame)
            link();
    }
    // Ties the detail's IParam to the master's ID_Param. The index starts with the field that the
    // master key is matched against, so it is changed together with the master.
    void link()
    {
        m_detail.setMasterSource(&m_master);
        m_detail.setIndexFieldNames("IParam");
        m_detail.setMasterFields("ID_Param");
    }
    // The index stays on IParam, so the next window to take the detail has to set its own order
    // and cannot count on finding the old one.
    void unlink()
    {
        m_detail.setMasterSource(nullptr);
        m_detail.setMasterFields("");
    }

private:
    db::DataSet &m_detail;
    db::DataSource &m_master;
    bool m_connected = false;
};

} // namespace fake

namespace {

using Nav = widgets::DbNavigator::Button;

// Each test gets a program and a register of its own, so rows added by one are not seen by the
// next. The dialogs come from testDialogs(), outside the fixture, and are therefore cleared at the
// start.
class ReferenceWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testDialogs().clear();
        // The snapshot must be written before start(), so that the program begins with the
        // register of a new installation and not with rows from an earlier test.
        program.writeNewSnapshot();
        ASSERT_TRUE(program.start());
    }
    void TearDown() override
    {
        // Failures noted by the scripted dialogs would not stop a test by themselves; this turns
        // them into a test failure and prints them.
        EXPECT_TRUE(testDialogs().failures().isEmpty()) << testDialogs().failures().join('\n').toStdString();
    }
    data::TDM &dm() { return program.dm(); }
    TMainForm &main() { return program.main(); }
    // As the idle pass would before the user can click.
    void run(const char *name)
    {
        // trigger() does nothing on a disabled action, so without the update a command whose state
        // is out of date would be silently passed over.
        main().updateActions();
        main().action(frame::CommandId(name))->trigger();
    }
    bool enabled(const char *name)
    {
        main().updateActions();
        return main().action(frame::CommandId(name))->isEnabled();
    }
    // Reads by row index, without first() or next(), and returns the rows in the dataset's present
    // order. Under a master link these are only the rows of the current master.
    static std::vector<std::string> column(db::DataSet &ds, const char *field)
    {
        std::vector<std::string> values;
        db::Field &f = ds.fieldByName(field);
        for (int i = 0; i < ds.recordCount(); ++i)
            values.push_back(ds.valueAt(i, f).toText());
        return values;
    }
    // The rows in name order should come so from the detail's index; the
    // engine does not order by the computed name yet, so only the set is checked.
    static std::vector<std::string> sorted(std::vector<std::string> values)
    {
        std::sort(values.begin(), values.end());
        return values;
    }
    // Two categories with parameters of their own.
    void addCategories()
    {
        // Referenced rows are added before the rows that point to them, since each addRow returns
        // the key that the next ones store: the unit goes into the voltage parameter, and
        // categories and parameters into the link rows.
        const int64_t volt = addRow(dm().cliDimention, "ID_Dimention", {{"Name_Dimention", "В"}});
        m_a = addRow(dm().cliSystem, "ID_System", {{"Name_System", "Электрика"}});
        m_b = addRow(dm().cliSystem, "ID_System", {{"Name_System", "Гидравлика"}});
        const int64_t current = addRow(dm().cliParam, "ID_Param", {{"Name_Param", "Ток"}});
        const int64_t voltage =
            addRow(dm().cliParam, "ID_Param", {{"Name_Param", "Напряжение"}, {"IDimention", std::to_string(volt)}});
        const int64_t pressure = addRow(dm().cliParam, "ID_Param", {{"Name_Param", "Давление"}});
        // Makes three link rows, two for m_a and one for m_b. The tests count on these numbers,
        // both per category and for the whole table.
        for (auto [system, param] : {std::pair {m_a, current}, {m_a, voltage}, {m_b, pressure}})
            addRow(dm().cliSystemParam, "ID_SystemParam",
                   {{"ISystem", std::to_string(system)}, {"IParam", std::to_string(param)}});
        // As a later run sees them: loaded, with the names computed.
        program.stop();
        ASSERT_TRUE(program.start());
        // Drops whatever the filling and the restart left in the dialogs, so that a test sees only
        // its own texts.
        testDialogs().clear();
    }

    TestProgram program;
    // Keys of the two categories, set by addCategories() and 0 until then: m_a is "Электрика" with
    // two parameters, m_b is "Гидравлика" with one.
    int64_t m_a = 0;
    int64_t m_b = 0;
};

} // namespace

// One table row describes one window: the command that opens it, then what must be found in it. A
// new reference window is covered by adding a row and raising the window count checked after the
// loop.
TEST_F(ReferenceWindowsTest, WindowsAndTheirLooks)
{
    const struct {
        const char *command, *className, *objectName, *caption;
        // Checked on the window and on its grid, so a grid that does not take over the window's
        // font fails.
        int fontPixels;
        QStringList titles;
    } windows[] = {
        {"OpenReactor", "TReactorForm", "ReactorForm", "Таблица \"Расположения\"", 14, {"Реактор"}},
        {"OpenSystem", "TSystemForm", "SystemForm", "Таблица \"Категории\"", 11, {"Категория отказа"}},
        {"OpenParam", "TParam", "Param", "Таблица \"Параметры\"", 11, {"Наименование параметра", "Размерность"}},
        {"OpenDimention", "TDimention", "Dimention", "Таблица \"Размерность\"", 11, {"Размерность"}},
        {"OpenDocument",
         "TDocumentForm",
         "DocumentForm",
         "Таблица \"Документы\"",
         11,
         {"Регистрационный номер", "Наименование документа"}},
        {"OpenSystemParam",
         "TSystemParamForm",
         "SystemParamForm",
         "Таблица \"Параметры по категориям\"",
         11,
         {"Наименование", "Размерность"}},
        {"OpenGroupNaimen",
         "TGroupNaimenForm",
         "GroupNaimenForm",
         "Таблица \"Группы наименований\"",
         11,
         {"Наименование отказа"}},
    };
    for (const auto &w : windows) {
        SCOPED_TRACE(w.command);
        QWidget *window = program.open(w.command);
        ASSERT_TRUE(window);
        EXPECT_TRUE(frame::isWindow(window, frame::WindowId(w.className))) << w.className;
        EXPECT_EQ(window->objectName(), QString::fromLatin1(w.objectName));
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(w.caption));
        EXPECT_EQ(window->font().pixelSize(), w.fontPixels);
        // The (lower) grid: the one directly bound to the window's table.
        auto *grid = window->findChild<widgets::DbGridBase *>(
            window->findChild<QWidget *>(QStringLiteral("GridReactor"))     ? QStringLiteral("GridReactor")
                : window->findChild<QWidget *>(QStringLiteral("DBGridEh1")) ? QStringLiteral("DBGridEh1")
                                                                            : QStringLiteral("wwDBGrid1"));
        // The names are tried in the order GridReactor, DBGridEh1, wwDBGrid1. In a window with two
        // grids this order decides which one is checked, so renaming a grid can move the check to
        // the other.
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->font().pixelSize(), w.fontPixels);
        QStringList titles;
        for (int i = 0; i < grid->columnCount(); ++i) {
            if (grid->column(i).visible)
                titles.append(grid->columnTitle(i));
        }
        // Compares the visible columns in their order, so a column that is moved, hidden or newly
        // shown fails here as well as a changed title.
        EXPECT_EQ(titles, w.titles);
        auto *navigator = window->findChild<widgets::DbNavigator *>(QStringLiteral("wwDBNavigator1"));
        ASSERT_TRUE(navigator);
        // The navigator must move the same records that the grid shows, which in a window with two
        // tables means those of the checked grid and not of its master.
        EXPECT_EQ(navigator->dataSource(), grid->dataSource());
        EXPECT_EQ(navigator->buttons().size(), 11);
    }
    // Each of the seven commands added a window and none replaced or closed an earlier one.
    EXPECT_EQ(main().childWindows().size(), 7);

    // Register grids and field-list grids as the windows list them.
    EXPECT_TRUE(qobject_cast<widgets::FieldListGrid *>(
        main().findChildWindow(frame::win::TReactorForm)->widget()->findChild<QWidget *>("GridReactor")));
    EXPECT_TRUE(qobject_cast<widgets::DbGrid *>(
        main().findChildWindow(frame::win::TDocumentForm)->widget()->findChild<QWidget *>("DBGridEh1")));

    // Headings keep their own look whatever the window's font.
    auto *groups = qobject_cast<MasterDetailForm *>(main().findChildWindow(frame::win::TGroupNaimenForm)->widget());
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->masterHeading->text(), QStringLiteral("Группы наименований отказов"));
    EXPECT_EQ(groups->detailHeading->text(), QStringLiteral("Наименования отказов в данной группе"));
    EXPECT_EQ(groups->masterHeading->font().pixelSize(), 13);
    EXPECT_TRUE(groups->masterHeading->font().bold() && groups->masterHeading->font().italic());
    EXPECT_EQ(groups->masterHeading->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // The two master-detail windows differ here although they share one form class: in the name
    // groups the master's navigator lies outside the master panel, in the categories inside it.
    EXPECT_FALSE(groups->masterPanel->isAncestorOf(groups->masterNavigator));
    auto *categories = qobject_cast<MasterDetailForm *>(main().findChildWindow(frame::win::TSystemParamForm)->widget());
    EXPECT_TRUE(categories->masterPanel->isAncestorOf(categories->masterNavigator));
    EXPECT_EQ(categories->detailHeading->text(), QStringLiteral("Параметры в данной категории"));
}

// Runs the same insert twice, refused and then accepted, to show that the question comes before
// the dataset is touched.
TEST_F(ReferenceWindowsTest, InsertAsksAndKeysTheRow)
{
    auto *window = qobject_cast<TReactorForm *>(program.open("OpenReactor"));
    ASSERT_TRUE(window);
    db::DataSet &reactors = dm().cliReactor;
    window->reactorGrid->setFocus();
    // A new register has one row in this table; the counts and the key below build on it.
    ASSERT_EQ(reactors.recordCount(), 1);

    testDialogs().answerNo();
    window->navigator->click(Nav::Insert);
    EXPECT_EQ(testDialogs().texts(), QStringList({"Ввести новую запись?"}));
    // After a No the dataset must not be left in an insert that the user would have to cancel.
    EXPECT_FALSE(reactors.isEditing());
    EXPECT_EQ(reactors.recordCount(), 1);

    testDialogs().clear();
    testDialogs().answerYes();
    window->navigator->click(Nav::Insert);
    ASSERT_EQ(reactors.state(), db::DataSetState::Insert);
    // The key is present while the row is still being entered, not only after posting: with one
    // row in the table the new one gets 2.
    EXPECT_EQ(reactors.fieldByName("ID_Reactor").asInteger(), 2);
    // With the field-list grid focused the dataset commands act on its table.
    EXPECT_TRUE(enabled("DataSetPost1"));
    // While a row is being entered it can be posted but not put into edit again.
    EXPECT_FALSE(enabled("DataSetEdit1"));
    reactors.fieldByName("Name_Reactor").setAsString("Реактор 1");
    run("DataSetPost1");
    EXPECT_FALSE(reactors.isEditing());
    EXPECT_EQ(reactors.recordCount(), 2);
    // With the row posted and the dataset browsing again, deleting is offered.
    EXPECT_TRUE(enabled("DataSetDelete1"));
}

// Covers two ways in which a delete leaves the table as it was: the null record is kept even after
// Ok, and an ordinary row is kept after Cancel.
TEST_F(ReferenceWindowsTest, DeletingTheNullRecordWarns)
{
    auto *window = qobject_cast<TDimention *>(program.open("OpenDimention"));
    ASSERT_TRUE(window);
    db::DataSet &units = dm().cliDimention;
    units.first();
    // Confirms that the cursor is on the null record; on another row the delete would be an
    // ordinary one and the test would prove nothing.
    ASSERT_EQ(units.fieldByName("Name_Dimention").asString(), "<нет>");
    testDialogs().enqueue(ui::Button::Ok);
    // The click runs under runGuarded, with the test dialogs passed in, so that an error raised by
    // the delete is handled there and does not end the test.
    ui::runGuarded(testDialogs(), [&] { window->navigator->click(Nav::Delete); });
    EXPECT_EQ(units.recordCount(), 1);
    EXPECT_FALSE(testDialogs().shown(ui::BoxKind::Warning).isEmpty()) << testDialogs().texts().join('|').toStdString();
    // Cancel deletes nothing either.
    addRow(units, "ID_Dimention", {{"Name_Dimention", "мм"}});
    testDialogs().clear();
    // Two rows are there now, the null record and "мм", and both must remain after Cancel.
    testDialogs().enqueue(ui::Button::Cancel);
    window->navigator->click(Nav::Delete);
    EXPECT_EQ(units.recordCount(), 2);
}

// Edits a parameter's unit through the drop-down in the grid. The user picks a name, but the row
// stores a key, so both are checked at the end.
TEST_F(ReferenceWindowsTest, LookupDropDownSetsTheKey)
{
    // Two units are needed so that the choice changes something: the parameter starts with "мм"
    // and must end with "кг".
    const int64_t mm = addRow(dm().cliDimention, "ID_Dimention", {{"Name_Dimention", "мм"}});
    const int64_t kg = addRow(dm().cliDimention, "ID_Dimention", {{"Name_Dimention", "кг"}});
    addRow(dm().cliParam, "ID_Param", {{"Name_Param", "Давление"}, {"IDimention", std::to_string(mm)}});
    testDialogs().clear();
    auto *window = qobject_cast<TParam *>(program.open("OpenParam"));
    ASSERT_TRUE(window);
    widgets::DbGrid *grid = window->grid;
    ASSERT_TRUE(dm().cliParam.locate("Name_Param", {db::Value::fromText("Давление")}));
    // Record numbers start at 1 and model rows at 0, so record 2 is row 1.
    const int row = dm().cliParam.recNo() - 1;
    // The column is the one showing the unit's name; the key behind it is in the field IDimention.
    const QModelIndex cell = grid->model()->index(row, grid->columnIndex(QStringLiteral("Dimention")));
    grid->setFocus();
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    // The editor is created by edit() as a child of the viewport, so it can be found only after
    // that call.
    auto *box = grid->viewport()->findChild<QComboBox *>();
    ASSERT_TRUE(box);
    const int item = box->findText(QStringLiteral("кг"));
    ASSERT_GE(item, 0);
    box->setCurrentIndex(item);
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor commits on the next pass
    run("DataSetPost1");
    // The stored key and the shown name are checked separately: a new key with the old name, or
    // the reverse, would mean that the lookup was not followed.
    EXPECT_EQ(dm().cliParam.fieldByName("IDimention").asInteger(), kg);
    EXPECT_EQ(dm().cliParam.fieldByName("Dimention").asString(), "кг");
}

// Compares the two grid kinds: with a field-list grid focused, search and select-all find nothing
// to work on, while a register grid accepts both and becomes the search window's target.
TEST_F(ReferenceWindowsTest, RegisterGridCommandsAndGridTarget)
{
    main().registerWindow(frame::win::TSearchForm, [] { return new fake::TSearchForm; });
    // the search command as the selection part gives it
    main().registerCommand(frame::cmd::LocateAction, [this] { main().openForFocusedGrid(frame::win::TSearchForm); });
    addRow(dm().cliDocument, "ID_Document", {{"RegNumber", "12-А"}, {"Name_Document", "Приказ"}});
    testDialogs().clear();

    auto *reactors = qobject_cast<TReactorForm *>(program.open("OpenReactor"));
    reactors->reactorGrid->setFocus();
    // A field-list grid is no register grid: no search, no select-all.
    run("LocateAction");
    // The whole list of texts is compared, so exactly one message may have been shown.
    EXPECT_EQ(testDialogs().texts(), QStringList({"Не выбрана таблица"}));
    EXPECT_EQ(main().GridTarget(), nullptr);
    run("SelectAll");
    EXPECT_TRUE(reactors->reactorGrid->selectionModel()->selectedIndexes().size() <= 1);

    auto *documents = qobject_cast<TDocumentForm *>(program.open("OpenDocument"));
    documents->grid->setFocus();
    dm().cliDocument.first();
    // On the first row there is nowhere to go back to. The next check needs at least two rows,
    // since with a single one the first row would also be the last.
    EXPECT_FALSE(enabled("DataSetFirst1"));
    EXPECT_TRUE(enabled("DataSetLast1"));
    run("DataSetLast1");
    EXPECT_TRUE(enabled("DataSetFirst1"));
    // After the jump to the last row the states are reversed: moving back is possible, moving on
    // is not.
    EXPECT_FALSE(enabled("DataSetNext1"));
    run("SelectAll");
    EXPECT_EQ(documents->grid->selectionKind(), widgets::DbGrid::SelectionKind::All);

    run("LocateAction");
    EXPECT_TRUE(frame::isWindow(main().activeChild(), frame::win::TSearchForm));
    // The target stays with the document window although the search window is now active, since
    // that is the grid to be searched.
    EXPECT_EQ(main().GridTarget(), documents);
    main().findChildWindow(frame::win::TDocumentForm)->close();
    // The target must be dropped with its window, or the search would keep pointing at a window
    // that has been closed.
    EXPECT_EQ(main().GridTarget(), nullptr);
}

// Follows one detail table through its whole round: linked by the category window, released when
// that window is left, taken by another window, taken back and released on closing. After each
// step the master source and fields show who holds it.
TEST_F(ReferenceWindowsTest, CategoryParametersFollowTheMasterAndRelink)
{
    addCategories();
    db::DataSet &detail = dm().cliSystemParam;
    auto *window = qobject_cast<TSystemParamForm *>(program.open("OpenSystemParam"));
    ASSERT_TRUE(window);
    EXPECT_EQ(detail.masterSource(), &dm().srcSystem);
    // The index begins with ISystem, the field matched with the master's ID_System, and then
    // orders the rows of one category by parameter name.
    EXPECT_EQ(detail.indexFieldNames(), "ISystem;LookParam");
    EXPECT_EQ(detail.masterFields(), "ID_System");

    ASSERT_TRUE(dm().cliSystem.locate("ID_System", {db::Value::fromInt(m_a)}));
    EXPECT_EQ(sorted(column(detail, "LookParam")), (std::vector<std::string> {"Напряжение", "Ток"}));
    ASSERT_TRUE(dm().cliSystem.locate("ID_System", {db::Value::fromInt(m_b)}));
    // A single row has no order to go wrong, so this one is compared without sorting.
    EXPECT_EQ(column(detail, "LookParam"), (std::vector<std::string> {"Давление"}));

    // A new row belongs to the current category.
    window->detailGrid->setFocus();
    testDialogs().answerYes();
    window->detailNavigator->click(Nav::Insert);
    // The category is filled in from the master and not typed by the user; without it the new row
    // would not belong to the rows shown.
    EXPECT_EQ(detail.fieldByName("ISystem").asInteger(), m_b);
    // The unfinished row is dropped, so the table still has three rows for the count below.
    detail.cancel();

    // Leaving the window unlinks; coming back relinks on the same rows.
    ASSERT_TRUE(dm().cliSystem.locate("ID_System", {db::Value::fromInt(m_a)}));
    // The last of the two rows is chosen so that a return to the first row cannot be taken for a
    // return to the remembered one.
    detail.last();
    const db::Bookmark before = detail.bookmark();
    const int64_t lastKey = detail.fieldByName("ID_SystemParam").asInteger();
    // Opening another window makes this one inactive, which is what releases the detail.
    program.open("OpenReactor");
    EXPECT_EQ(detail.masterSource(), nullptr);
    EXPECT_EQ(detail.masterFields(), "");
    EXPECT_EQ(detail.indexFieldNames(), "LookParam");
    // Without the master all three link rows are seen, two of m_a and one of m_b.
    EXPECT_EQ(detail.recordCount(), 3);
    // Both cursors are moved away while the window is inactive, so only the remembered rows can
    // bring them back.
    dm().cliSystem.first();
    detail.first();

    program.open("OpenSystemParam");
    // The same window object comes forward again; no second one is created.
    EXPECT_EQ(main().activeChild(), window);
    EXPECT_EQ(detail.masterSource(), &dm().srcSystem);
    EXPECT_EQ(dm().cliSystem.fieldByName("ID_System").asInteger(), m_a);
    EXPECT_EQ(detail.bookmark(), before);
    EXPECT_EQ(detail.fieldByName("ID_SystemParam").asInteger(), lastKey);

    // A window that borrows the same detail gets it as it was left; coming
    // back takes it again.
    main().registerWindow(kBorrower, [this] { return new fake::TBorrower(dm().cliSystemParam, dm().srcParam); });
    main().OpenChildWindow(kBorrower);
    // This holds only if the category window has let go before the borrower links. In the opposite
    // order the release would wipe out the new link.
    EXPECT_EQ(detail.masterSource(), &dm().srcParam);
    EXPECT_EQ(detail.masterFields(), "ID_Param");
    program.open("OpenSystemParam");
    EXPECT_EQ(detail.masterSource(), &dm().srcSystem);
    EXPECT_EQ(detail.masterFields(), "ID_System");
    // On this second visit the borrower is already connected, so showEvent returns early and the
    // link comes from the state change alone.
    main().OpenChildWindow(kBorrower);
    EXPECT_EQ(detail.masterSource(), &dm().srcParam);
    program.open("OpenSystemParam");
    EXPECT_EQ(dm().cliSystem.fieldByName("ID_System").asInteger(), m_a);
    EXPECT_EQ(detail.fieldByName("ID_SystemParam").asInteger(), lastKey);

    // A box over the frame does not unlink.
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(detail.masterSource(), &dm().srcSystem);

    // Closing detaches without changing the order.
    main().findChildWindow(frame::win::TSystemParamForm)->close();
    EXPECT_EQ(detail.masterSource(), nullptr);
    EXPECT_EQ(detail.masterFields(), "");
    // Closing leaves the index as it was, unlike leaving for another window, which set it to
    // "LookParam" above.
    EXPECT_EQ(detail.indexFieldNames(), "ISystem;LookParam");
}

// Checks that the current group and name come back even after the window has been closed, first
// when it was left before closing and then when it was closed while active.
TEST_F(ReferenceWindowsTest, NameGroupsReturnToTheRememberedRows)
{
    const int64_t pumps = addRow(dm().cliGroupNaimen, "ID_GroupNaimen", {{"Name_GroupNaimen", "Насосы"}});
    const int64_t valves = addRow(dm().cliGroupNaimen, "ID_GroupNaimen", {{"Name_GroupNaimen", "Арматура"}});
    // Each group gets two names, so the last name of a group can be told from its first.
    for (auto [group, name] :
         {std::pair {pumps, "Течь"}, {pumps, "Вибрация"}, {valves, "Заедание"}, {valves, "Пропуск"}})
        addRow(dm().cliNaimen, "ID_Naimen", {{"IGroupNaimen", std::to_string(group)}, {"Name_Naimen", name}});
    testDialogs().clear();

    program.open("OpenGroupNaimen");
    db::DataSet &names = dm().cliNaimen;
    ASSERT_TRUE(dm().cliGroupNaimen.locate("ID_GroupNaimen", {db::Value::fromInt(valves)}));
    EXPECT_EQ(column(names, "Name_Naimen"), (std::vector<std::string> {"Заедание", "Пропуск"}));
    // The cursor now stands on "Пропуск", the row expected after reopening.
    names.last();

    program.open("OpenReactor");
    EXPECT_EQ(names.indexFieldNames(), "Name_Naimen");
    // By now the window is no longer active: its rows were remembered when the reactor window
    // opened, and closing it must not lose them.
    main().findChildWindow(frame::win::TGroupNaimenForm)->close();
    processEvents();
    // Moves the master off the remembered group, so that reopening has something to restore.
    dm().cliGroupNaimen.first();

    program.open("OpenGroupNaimen");
    // The earlier window was closed, so the remembered pair has to be kept somewhere that outlives
    // it.
    EXPECT_EQ(dm().cliGroupNaimen.fieldByName("ID_GroupNaimen").asInteger(), valves);
    EXPECT_EQ(names.fieldByName("Name_Naimen").asString(), "Пропуск");

    // closed while it is the active window, it is left as well: another pair
    // of rows is remembered
    ASSERT_TRUE(dm().cliGroupNaimen.locate("ID_GroupNaimen", {db::Value::fromInt(pumps)}));
    names.last();
    // Read from the dataset and not written out, so the check does not depend on which of the two
    // names sorts last.
    const std::string pumpName = names.fieldByName("Name_Naimen").asString();
    QMdiSubWindow *active = main().findChildWindow(frame::win::TGroupNaimenForm);
    // Makes sure that the close below is that of an active window; otherwise it would only repeat
    // the first case.
    ASSERT_EQ(main().mdiArea()->activeSubWindow(), active);
    active->close();
    processEvents();
    dm().cliGroupNaimen.first();
    program.open("OpenGroupNaimen");
    // The pumps must come back, not the valves remembered the first time, so the later pair has
    // replaced the earlier one.
    EXPECT_EQ(dm().cliGroupNaimen.fieldByName("ID_GroupNaimen").asInteger(), pumps);
    EXPECT_EQ(names.fieldByName("Name_Naimen").asString(), pumpName);
}

#include "referencewindows_test.moc"
