/*
 * Drives the record form inside the test frame and checks its layout, the way it narrows the
 * lookup lists, and what becomes of a pending edit when windows are switched or closed. The tests
 * act through the form's editors, navigators and subwindow, then read the outcome from the data
 * module, whose data sets the form shares with the list window. Opening, activating and resizing
 * take effect through events, so settle() has to run before the result is checked. Expected keys
 * and texts come from the fixture's standard register, for example 7 as the key after its highest
 * failure, 6.
 */
#include "registerfixture.h"

#include "register/doubledata.h"
#include "register/faultekviewform.h"
#include "register/recordviewform.h"

#include <platform/widgets/editors/dbdateedit.h>
#include <platform/widgets/editors/dbedit.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/editors/dbnavigator.h>
#include <platform/widgets/editors/dbspinedit.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

using B = widgets::DbNavigator::Button;

// The list window is registered beside the record form because several tests need another window
// of the program to move to, and the duplicate command because the form's button has to find it in
// the frame.
class RecordViewFormTest : public RegisterTest {
protected:
    void registerWindows() override
    {
        host->registerWindow(frame::win::TFaultekViewForm,
                             [this] { return new TFaultekViewForm(*dm, dialogs, *host); });
        host->registerWindow(frame::win::TRecordViewForm, [this] { return new TRecordViewForm(*dm, dialogs, *host); });
        // The command gets the data module and nothing else, so the row to copy is whichever
        // failure is current when it runs.
        host->registerCommand(frame::cmd::DoubleData, [this] { failures::DoubleDataExecute(*dm); });
    }
    // Settles before returning, so the form's activation, which links the lookup lists to the
    // failure, is done when the test goes on. The result is null if the window is not a record
    // form.
    TRecordViewForm *openForm()
    {
        auto *form = qobject_cast<TRecordViewForm *>(host->open(frame::win::TRecordViewForm));
        settle();
        return form;
    }
    // The window must already be open. Settling afterwards lets the window that was left handle
    // its deactivation, which is where a pending edit gets posted.
    void activate(const char *className)
    {
        host->mdi()->setActiveSubWindow(host->find(frame::WindowId(className)));
        settle();
    }
    // Picks the row of the box's lookup dataset whose shown text is given.
    static void pick(widgets::DbLookupCombo *box, const char *text)
    {
        // The text is compared with the box's first column, the one holding the name, and not with
        // the key: "Насосы" is found by its name and puts 3 into IGroupNaimen. The search sees the
        // list as it is narrowed at that moment.
        db::DataSet *ds = box->lookupDataSet();
        const db::Field &f = ds->fieldByName(box->columns().first().fieldName.toStdString());
        for (int pos = 0; pos < ds->recordCount(); ++pos)
            if (ds->valueAt(pos, f).toText() == text) {
                // The position counts in the lookup data set, and the first match ends the search,
                // so a repeated name would pick its earliest row.
                box->pickRow(pos);
                return;
            }
        // ADD_FAILURE() records the failure without ending the test, so the expectations after a
        // missed pick are still checked.
        ADD_FAILURE() << "no row " << text;
    }
    // Keeps the data set's present narrowing and row order, so comparing the result with a list
    // checks the order as well as the content.
    static QStringList offered(db::DataSet &ds, const char *field)
    {
        QStringList out;
        for (const std::string &s : column(ds, field))
            out << QString::fromStdString(s);
        return out;
    }
    db::DataSet &f() { return dm->cliFaultek; }
    // Key events carrying each letter, as a keyboard with Cyrillic sends them.
    static void typeText(QWidget *w, const QString &text)
    {
        // sendEvent() delivers at once, so the whole text has reached the widget when the loop
        // ends, and no settling is needed.
        for (QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w, &release);
        }
    }
};

TEST_F(RecordViewFormTest, EditorsNavigatorsAndButtonAsLaidOut)
{
    TRecordViewForm *form = openForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->objectName(), QStringLiteral("RecordViewForm"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Форма \"Отказ оборудования\""));
    EXPECT_EQ(form->duplicateButton()->text(), QStringLiteral("Дубликат"));
    EXPECT_EQ(form->duplicateButton()->size(), QSize(92, 31));
    EXPECT_EQ(form->ComboDateFrom()->pos(), QPoint(177, 10));
    EXPECT_EQ(form->ComboNCountFrom()->pos(), QPoint(246, 246));
    EXPECT_EQ(form->ComboSystem()->pos(), QPoint(247, 50));
    EXPECT_EQ(form->paramGrid()->pos(), QPoint(246, 404));

    // What one box should be tied to: the data set it lists, the failure's field it is bound to,
    // the field of its first column and that column's width in letters.
    struct Lookup {
        widgets::DbLookupCombo *box;
        db::DataSet *source;
        const char *bound;
        const char *shown;
        int letters;
    };
    // Where the bound and shown fields differ, as with IReactor and Name_Reactor, the failure
    // keeps a key while the box shows a name. Where they are the same, as with Podpis, the failure
    // keeps the text itself.
    const Lookup lookups[] = {
        {form->reactorCombo(), &dm->cliReactor, "IReactor", "Name_Reactor", 25},
        {form->ComboSystem(), &dm->cliSystem, "ISystem", "Name_System", 50},
        {form->ComboGroupNaimen(), &dm->cliGroupNaimen, "IGroupNaimen", "Name_GroupNaimen", 50},
        {form->ComboNaimen(), &dm->cliNaimen, "INaimen", "Name_Naimen", 50},
        {form->ComboExectNaimen(), &dm->cliExect, "ExectNaimen", "ExectNaimen", 50},
        {form->ComboBriefCase(), &dm->cliBriefCase, "BriefCase", "BriefCase", 0},
        {form->ComboPodpis(), &dm->cliPodpis, "Podpis", "Podpis", 15},
        {form->ComboAction(), &dm->cliAction, "Action", "Action", 50},
        {form->ComboDocument(), &dm->cliDocument, "IDocument", "RegNumber", 10},
    };
    for (const Lookup &l : lookups) {
        // Names the bound field in a failure message, as the checks below are the same lines for
        // each box.
        SCOPED_TRACE(l.bound);
        EXPECT_EQ(l.box->lookupDataSet(), l.source);
        EXPECT_EQ(l.box->link().fieldName(), QString::fromLatin1(l.bound));
        EXPECT_EQ(l.box->columns().first().fieldName, QString::fromLatin1(l.shown));
        EXPECT_EQ(l.box->columns().first().widthLetters, l.letters);
        // widened to 30 pixels short of the right edge of what the scroll box
        // shows (its frame and a vertical scroll bar are not part of it)
        EXPECT_EQ(l.box->x() + l.box->width(), form->scrollBox()->viewport()->width() - 30);
    }
    // Needed for a name that is not in the list yet; FailureEnteredFromInsertToPost types one.
    EXPECT_TRUE(form->ComboExectNaimen()->acceptTypedText());
    EXPECT_EQ(form->ComboDocument()->columns().size(), 2);
    EXPECT_EQ(form->ComboDocument()->columns().at(1).title, QStringLiteral("Наименование документа"));

    EXPECT_EQ(
        form->failureNavigator()->buttons(),
        QList<B>({B::First, B::PriorPage, B::Prior, B::Next, B::NextPage, B::Last, B::Insert, B::Delete, B::Cancel}));
    EXPECT_EQ(form->failureNavigator()->hint(B::PriorPage), QStringLiteral("Предыдущие 10 строк"));
    EXPECT_EQ(form->failureNavigator()->hint(B::Insert), QStringLiteral("Добавить новую запись"));
    EXPECT_EQ(form->failureNavigator()->hint(B::Delete), QStringLiteral("Уничтожить запись"));
    EXPECT_EQ(form->paramNavigator()->buttons().size(), 11);
    EXPECT_EQ(form->paramNavigator()->hint(B::PriorPage), QStringLiteral("Назад 10 строк"));
    EXPECT_EQ(form->paramNavigator()->hint(B::Cancel), QStringLiteral("Отменить ввод"));
    QStringList fields;
    for (int i = 0; i < form->paramGrid()->columnCount(); ++i)
        fields << form->paramGrid()->column(i).fieldName;
    EXPECT_EQ(fields, QStringList({"RecN", "LookupParam", "Value", "Dimention"}));
    EXPECT_FALSE(form->paramGrid()->isReadOnly());
}

// Two lists hang on the current failure while the form is active: the names follow its group and
// the parameters its category. The test changes both, then moves to the list window and expects
// full lists in their own sort order. The data sets are shared, so narrowing left behind would
// also be met by other windows.
TEST_F(RecordViewFormTest, NarrowsNamesAndParametersWhileActiveOnly)
{
    host->open(frame::win::TFaultekViewForm);
    TRecordViewForm *form = openForm();
    // Failure 2 has group 2 and category 2, which gives two names and two parameters out of the
    // four and three in the register.
    ASSERT_TRUE(f().locate("ID_Faultek", {I(2)}));
    EXPECT_EQ(dm->cliNaimen.masterSource(), &dm->srcFaultek);
    EXPECT_EQ(offered(dm->cliNaimen, "Name_Naimen"), QStringList({"Течь по сальнику", "Заедание штока"}));
    EXPECT_EQ(offered(dm->cliSystemParam, "LookParam"), QStringList({"Давление", "Температура"}));

    // another group: another list of names
    pick(form->ComboGroupNaimen(), "Насосы");
    // "Насосы" has key 3, and "Вибрация" is the one name in that group.
    EXPECT_EQ(f().fieldByName("IGroupNaimen").asInteger(), 3);
    EXPECT_EQ(offered(dm->cliNaimen, "Name_Naimen"), QStringList({"Вибрация"}));
    // a category without parameters offers none
    pick(form->ComboSystem(), "<нет>");
    // "<нет>" is category 1, and no row of cliSystemParam belongs to it.
    EXPECT_TRUE(dm->cliSystemParam.isEmpty());

    // leaving the form posts the edit and gives the lists back whole
    activate("TFaultekViewForm");
    EXPECT_EQ(f().state(), db::DataSetState::Browse);
    EXPECT_EQ(f().fieldByName("IGroupNaimen").asInteger(), 3);
    EXPECT_EQ(dm->cliNaimen.masterSource(), nullptr);
    EXPECT_EQ(dm->cliNaimen.indexFieldNames(), "Name_Naimen");
    // The three real names and "<нет>" are back.
    EXPECT_EQ(dm->cliNaimen.recordCount(), 4);
    EXPECT_EQ(dm->cliSystemParam.masterSource(), nullptr);
    EXPECT_EQ(dm->cliSystemParam.indexFieldNames(), "LookParam");
    EXPECT_EQ(dm->cliSystemParam.recordCount(), 3);
}

// Losing the active window and moving to another subwindow both take the focus from the form, but
// just the second may post. The edit is therefore followed through leaving the program, coming
// back and at last turning to the list.
TEST_F(RecordViewFormTest, SwitchingToAnotherApplicationKeepsTheEditPending)
{
    host->open(frame::win::TFaultekViewForm);
    TRecordViewForm *form = openForm();
    pick(form->ComboGroupNaimen(), "Насосы");
    // Picking a row in a box is enough to put the failure into Edit; if it did not, the checks
    // below would say nothing about a pending edit.
    ASSERT_EQ(f().state(), db::DataSetState::Edit);
    // the user turns to another program and comes back
    QApplication::setActiveWindow(nullptr);
    settle();
    EXPECT_EQ(f().state(), db::DataSetState::Edit);
    QApplication::setActiveWindow(host.get());
    settle();
    EXPECT_EQ(f().state(), db::DataSetState::Edit);
    EXPECT_EQ(dm->cliNaimen.masterSource(), &dm->srcFaultek) << "the form is still the one linked";
    // another window of the program: the edit is posted
    activate("TFaultekViewForm");
    EXPECT_EQ(f().state(), db::DataSetState::Browse);
    EXPECT_EQ(f().fieldByName("IGroupNaimen").asInteger(), 3);
    EXPECT_EQ(dm->cliNaimen.masterSource(), nullptr);
}

TEST_F(RecordViewFormTest, FailureEnteredFromInsertToPost)
{
    host->open(frame::win::TFaultekViewForm);
    TRecordViewForm *form = openForm();
    // The answer is queued before the click because the navigator asks its question while the
    // click is still running.
    dialogs.answerYes();
    form->failureNavigator()->click(B::Insert);
    EXPECT_EQ(dialogs.texts(), QStringList({"Ввести новую запись?"}));
    ASSERT_EQ(f().state(), db::DataSetState::Insert);
    // The highest key in the register is 6. The checks after this one are for values that the new
    // row has before anyone enters something.
    EXPECT_EQ(f().fieldByName("ID_Faultek").asInteger(), 7);
    EXPECT_EQ(f().fieldByName("NCount").asInteger(), 1);
    EXPECT_EQ(f().fieldByName("Action").asString(), "<нет>");
    EXPECT_EQ(form->ComboDateFrom()->date(), QDate::currentDate());

    // The group goes before the name, since the list of names holds those of the failure's group
    // and pick() finds no others.
    pick(form->reactorCombo(), "Блок 2");
    pick(form->ComboSystem(), "Первый контур");
    pick(form->ComboGroupNaimen(), "Арматура");
    EXPECT_EQ(offered(dm->cliNaimen, "Name_Naimen"), QStringList({"Течь по сальнику", "Заедание штока"}));
    pick(form->ComboNaimen(), "Заедание штока");
    // The boxes were given names; the failure has to hold the keys behind them, 3 for "Блок 2", 2
    // for "Первый контур" and 3 for "Заедание штока".
    EXPECT_EQ(f().fieldByName("IReactor").asInteger(), 3);
    EXPECT_EQ(f().fieldByName("ISystem").asInteger(), 2);
    EXPECT_EQ(f().fieldByName("INaimen").asInteger(), 3);
    // The box needs the focus first, because its typed text is written when the focus leaves it.
    // Selecting the old content makes the first letter replace it instead of adding to it.
    form->ComboExectNaimen()->setFocus();
    form->ComboExectNaimen()->lineEdit()->selectAll();
    typeText(form->ComboExectNaimen()->lineEdit(), QStringLiteral("Шток клапана"));
    form->ComboNCountFrom()->setFocus(); // leaving the box writes the typed text
    EXPECT_EQ(f().fieldByName("ExectNaimen").asString(), "Шток клапана");
    // The failure is still being inserted here; the 2 is looked up again after the post below.
    form->ComboNCountFrom()->setValue(2);

    // a parameter value: the failure is posted first and the list narrowed to its category
    dialogs.answerYes();
    form->paramNavigator()->click(B::Insert);
    // The new value refers to its failure by key, here 7, so the failure has to be stored before
    // the value can belong to it.
    EXPECT_EQ(f().state(), db::DataSetState::Browse);
    EXPECT_EQ(dm->cliFaultekParamValue.state(), db::DataSetState::Insert);
    EXPECT_EQ(dm->cliFaultekParamValue.fieldByName("IFaultek").asInteger(), 7);
    EXPECT_EQ(offered(dm->cliSystemParam, "LookParam"), QStringList({"Давление", "Температура"}));
    // The name typed above was in no list; once its failure is posted it is offered for the next
    // one.
    EXPECT_TRUE(offered(dm->cliExect, "ExectNaimen").contains(QStringLiteral("Шток клапана")));
    EXPECT_EQ(f().fieldByName("Reactor").asString(), "Блок 2");
    EXPECT_EQ(f().fieldByName("NCount").asInteger(), 2);
    // Drops the unfinished value row, so that the steps below deal with the failure's edit alone.
    dm->cliFaultekParamValue.cancel();

    // an edit pending when the list window is clicked is posted
    pick(form->ComboPodpis(), "Иванов");
    // The failure was in Browse after the earlier post, so this edit is a new one, begun by the
    // pick.
    EXPECT_EQ(f().state(), db::DataSetState::Edit);
    activate("TFaultekViewForm");
    EXPECT_EQ(f().state(), db::DataSetState::Browse);
    EXPECT_EQ(f().fieldByName("Podpis").asString(), "Иванов");
}

// Qt hands a parent's font down to children that have not set their own. The form takes the host's
// 13 pixels on opening and has to hold on to them when the host changes to 20, and its grid with
// it.
TEST_F(RecordViewFormTest, KeepsTheFontItOpenedWith)
{
    QFont big = host->font();
    big.setPixelSize(13);
    host->setFont(big);
    TRecordViewForm *form = openForm();
    EXPECT_EQ(form->font().pixelSize(), 13);
    EXPECT_EQ(form->paramGrid()->font().pixelSize(), 13);
    QFont other = big;
    other.setPixelSize(20);
    host->setFont(other);
    EXPECT_EQ(form->font().pixelSize(), 13);
    EXPECT_EQ(form->paramGrid()->font().pixelSize(), 13);
}

// No other window is open here, so none can be activated in its place: closing by itself has to
// undo what opening did to the two lists.
TEST_F(RecordViewFormTest, ClosingDropsTheNarrowing)
{
    openForm();
    EXPECT_EQ(dm->cliNaimen.masterSource(), &dm->srcFaultek);
    host->find(frame::win::TRecordViewForm)->close();
    settle();
    EXPECT_EQ(dm->cliNaimen.masterSource(), nullptr);
    EXPECT_EQ(dm->cliSystemParam.masterSource(), nullptr);
    EXPECT_EQ(dm->cliNaimen.recordCount(), 4);
    EXPECT_EQ(dm->cliSystemParam.recordCount(), 3);
}

TEST_F(RecordViewFormTest, DuplicateButtonRunsTheFramesCommand)
{
    TRecordViewForm *form = openForm();
    ASSERT_TRUE(f().locate("ID_Faultek", {I(2)}));
    // The answers are queued up front because the whole command runs inside the click.
    dialogs.enqueue({ui::Button::Yes, ui::Button::Yes, ui::Button::Yes, ui::Button::Yes});
    form->duplicateButton()->click();
    // The copy takes the next free key and becomes the current row. The values follow the current
    // failure, so the three counted below are the copy's own and match the three that failure 2
    // has.
    EXPECT_EQ(f().fieldByName("ID_Faultek").asInteger(), 7);
    EXPECT_EQ(dm->cliFaultekParamValue.recordCount(), 3);
    EXPECT_EQ(form->paramGrid()->model()->rowCount(), 3);
}

TEST_F(RecordViewFormTest, GridFollowsTheWindowHeightDownToAHundredPixels)
{
    TRecordViewForm *form = openForm();
    // The variable shares its name with the namespace, yet frame::win still compiles: a name
    // before :: is looked up among namespaces and types, not variables.
    QMdiSubWindow *frame = host->find(frame::win::TRecordViewForm);
    frame->resize(900, 800);
    settle();
    const int top = form->paramGrid()->y();
    EXPECT_TRUE(form->gridAnchoredBottom());
    // The grid fills the box down to 50 pixels above its bottom. With its top at 404, a box 700
    // high gives 246.
    EXPECT_EQ(form->paramGrid()->height(), form->scrollBox()->height() - top - 50);
    frame->resize(900, 400);
    settle();
    EXPECT_FALSE(form->gridAnchoredBottom());
    // In a window 400 high the same sum would be negative, so the grid stops at its least height
    // and is no longer tied to the bottom edge.
    EXPECT_EQ(form->paramGrid()->height(), 100);
    EXPECT_GT(form->scrollBox()->verticalScrollBar()->maximum(), 0); // the box scrolls to reach it
    // Growing again has to tie the grid back to the bottom, not leave it at 100 pixels.
    frame->resize(900, 850);
    settle();
    EXPECT_TRUE(form->gridAnchoredBottom());
    EXPECT_EQ(form->paramGrid()->height(), form->scrollBox()->height() - top - 50);
    EXPECT_EQ(form->ComboAction()->x() + form->ComboAction()->width(), form->scrollBox()->viewport()->width() - 30);
}

} // namespace

namespace {

// The parameter grid's columns side by side in its visible width, each wide
// enough for its title.
void expectParamColumnsFit(TRecordViewForm *form)
{
    QHeaderView *header = form->paramGrid()->horizontalHeader();
    // Each column has a lower bound, its title's width in the header's font, and their sum an
    // upper one, the viewport. Widths of 40, 150, 80 and 60 make 330 and fit a viewport of 340.
    int total = 0;
    for (int s = 0; s < header->count(); ++s) {
        const QString title = header->model()->headerData(s, Qt::Horizontal).toString();
        EXPECT_GE(header->sectionSize(s), header->fontMetrics().horizontalAdvance(title)) << title.toStdString();
        total += header->sectionSize(s);
    }
    EXPECT_LE(total, form->paramGrid()->viewport()->width());
}

} // namespace

// The editors follow the width the box shows, down to a least width below
// which the box scrolls sideways; the parameter columns share the grid's
// width, the parameter's name taking what the others leave.
TEST_F(RecordViewFormTest, EditorsAndParameterColumnsFollowTheVisibleWidth)
{
    TRecordViewForm *form = openForm();
    QMdiSubWindow *frame = host->find(frame::win::TRecordViewForm);
    // From wide to narrow, so both sides of the least width can be met; the step back to 1200
    // after the loop checks that the sideways scroll bar does not linger.
    for (int width : {1200, 900, 700, 420}) {
        SCOPED_TRACE(width);
        frame->resize(width, 700);
        settle();
        QWidget *content = form->scrollBox()->widget();
        const bool scrolls = form->scrollBox()->horizontalScrollBar()->isVisible();
        EXPECT_EQ(scrolls, content->width() > form->scrollBox()->viewport()->width());
        if (scrolls) {
            // Scrolling sideways is allowed once the content has shrunk as far as it can, not
            // before.
            EXPECT_EQ(content->width(), content->minimumWidth());
        }
        // The casts give the braced list one element type, without which the loop would not
        // compile.
        for (QWidget *box : {static_cast<QWidget *>(form->ComboSystem()), static_cast<QWidget *>(form->ComboPodpis()),
                             static_cast<QWidget *>(form->paramGrid())}) {
            // Measured against the content and not the viewport, as the two part once the box
            // scrolls: content 640 wide puts the right edges at 610, even where less of it is
            // visible.
            EXPECT_EQ(box->x() + box->width(), content->width() - 30);
        }
        // the navigator of the parameters stays whole at the least width
        EXPECT_LE(form->paramNavigator()->geometry().right(), content->width());
        expectParamColumnsFit(form);
    }
    frame->resize(1200, 700);
    settle();
    EXPECT_FALSE(form->scrollBox()->horizontalScrollBar()->isVisible());
}
