/*
 * Drives TSearchForm through its own controls and checks which record becomes current and which
 * messages the dialogs have recorded. SearchWindow sets up a child window with two grids, one over
 * the failures and one over their parameter values; open() puts the search on one of them,
 * choose() picks a column and search() enters a text and triggers the action. A hit shows as a
 * move in the shared data set, a miss as an unmoved record and a message. A column has to be
 * chosen before a text is entered, since changing the column empties the text.
 */
#include "fixture.h"

#include <selection/searchform.h>

#include <platform/db/dataset.h>
#include <platform/widgets/grids/dbgrid.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// A failure list stand-in: a child window holding a register grid.
class SearchWindow : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        m_list = new QWidget;
        m_list->setObjectName(QStringLiteral("FaultekViewForm"));
        auto *layout = new QVBoxLayout(m_list);
        // Both grids are children of m_list and are destroyed with it; the test that closes the
        // list while a search is open relies on this.
        m_grid = new widgets::DbGrid(m_dialogs, m_list);
        m_grid->setDataSource(&m_dm->srcFaultek);
        layout->addWidget(m_grid);
        m_paramGrid = new widgets::DbGrid(m_dialogs, m_list);
        m_paramGrid->setDataSource(&m_dm->srcFaultekParamValue);
        layout->addWidget(m_paramGrid);
        m_listFrame = addChild(m_list);
    }

    // The search opened on a grid, as the search command does.
    TSearchForm *open(widgets::DbGrid *grid)
    {
        grid->setFocus();
        auto *form = new TSearchForm(*m_dm, m_dialogs, grid);
        m_searchFrame = addChild(form);
        return form;
    }

    // Index 0 is refused along with the -1 of a title not found, because the form counts the first
    // entry as no column. ASSERT_GT leaves only this helper, so the calling test still runs on
    // after a failure.
    static void choose(TSearchForm *form, const QString &title)
    {
        const int index = form->ComboFieldList()->findText(title);
        ASSERT_GT(index, 0) << title.toStdString();
        form->ComboFieldList()->setCurrentIndex(index);
    }

    static void search(TSearchForm *form, const QString &text)
    {
        form->ComboSearch()->setEditText(text);
        form->Search()->trigger();
    }

    int currentFailure() const { return int(m_dm->cliFaultek.fieldByName("ID_Faultek").asInteger()); }

    static QStringList items(QComboBox *combo)
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out.append(combo->itemText(i));
        return out;
    }

    QWidget *m_list = nullptr;
    QMdiSubWindow *m_listFrame = nullptr;
    QMdiSubWindow *m_searchFrame = nullptr;
    widgets::DbGrid *m_grid = nullptr;
    widgets::DbGrid *m_paramGrid = nullptr;
};

TEST_F(SearchWindow, ListsTheVisibleColumnsOfItsGridInOrder)
{
    m_grid->setColumnVisible(m_grid->columnIndex(QStringLiteral("Action")), false);
    TSearchForm *form = open(m_grid);
    QStringList expected;
    for (int i = 0; i < m_grid->columnCount(); ++i) {
        if (m_grid->column(i).visible)
            expected.append(m_grid->columnTitle(i));
    }
    EXPECT_EQ(items(form->ComboFieldList()), expected);
    EXPECT_FALSE(expected.contains(QStringLiteral("Мероприятия по устранению")));
    EXPECT_TRUE(expected.contains(QStringLiteral("Наименование отказа")));
    EXPECT_EQ(form->objectName(), QStringLiteral("SearchForm"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Поиск"));
    EXPECT_TRUE(form->sbBeginPart()->isChecked());
    EXPECT_FALSE(form->sbExectPart()->isChecked());
    EXPECT_EQ(form->BeginPart()->toolTip(), QStringLiteral("Искать совпадения от начала строки"));
    EXPECT_EQ(form->ExectPart()->toolTip(), QStringLiteral("Искать точные совпадения"));
    EXPECT_EQ(form->SearchButton()->text(), QStringLiteral("Искать"));
    EXPECT_EQ(form->SearchButton()->toolTip(), QStringLiteral("Найти совпадение"));
    EXPECT_EQ(form->CloseButton()->toolTip(), QStringLiteral("Закрыть окно поиска"));
    EXPECT_FALSE(m_searchFrame->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(SearchWindow, FindsFromTheStartOrExactlyWithLetterCase)
{
    TSearchForm *form = open(m_grid);
    choose(form, QStringLiteral("Наименование отказа"));
    gotoFailure(4);

    struct Case {
        bool exact;
        const char *text;
        int found; // 0: nothing found
    };
    // Failures 1 and 2 both begin with "Насос", and 1 is found although the search is started from
    // failure 4. The same text as an exact match finds nothing, nor does lower case, and the
    // apostrophe in the last text is matched like a letter and singles out failure 2.
    const Case cases[] = {
        {false, "Насос", 1}, {true, "Насос", 0},  {true, "Клапан", 3},
        {false, "насос", 0}, {true, "клапан", 0}, {false, "Насос '", 2},
    };
    for (const Case &c : cases) {
        // No case expects failure 4, so a hit has to move the record, and 4 still being current
        // means a miss. The messages are cleared too, as they would otherwise pile up from case to
        // case.
        gotoFailure(4);
        m_dialogs.clear();
        (c.exact ? form->sbExectPart() : form->sbBeginPart())->click();
        EXPECT_EQ(form->ExectPart()->isChecked(), c.exact);
        search(form, QString::fromUtf8(c.text));
        if (c.found) {
            EXPECT_EQ(currentFailure(), c.found) << c.text;
            EXPECT_TRUE(m_dialogs.texts().isEmpty()) << c.text;
        } else {
            EXPECT_EQ(currentFailure(), 4) << c.text;
            EXPECT_EQ(m_dialogs.texts(),
                      QStringList {QStringLiteral("Ничего не найдено.\rПоле: Наименование отказа\rСтрока: ")
                                   + QString::fromUtf8(c.text)})
                << c.text;
        }
    }
}

TEST_F(SearchWindow, SearchesOnlyTheVisibleRecordsUnderAFilter)
{
    m_dm->ApplyRecordFilter(QStringLiteral("Reactor like 'РБМК-1%' "), QString());
    TSearchForm *form = open(m_grid);
    choose(form, QStringLiteral("Причина отказа"));
    // The list tells values apart by letter case, so both spellings are entries of their own, and
    // the search for the capitalised one below must not settle for the other.
    EXPECT_EQ(items(form->ComboSearch()), (QStringList {QStringLiteral("износ"), QStringLiteral("Износ")}));
    search(form, QStringLiteral("д'Арт"));
    EXPECT_EQ(m_dialogs.texts().size(), 1);
    search(form, QStringLiteral("Износ"));
    EXPECT_EQ(currentFailure(), 3);
}

TEST_F(SearchWindow, ParameterGridSearchIsLimitedToTheCurrentFailure)
{
    gotoFailure(1);
    TSearchForm *form = open(m_paramGrid);
    choose(form, QStringLiteral("Значение"));
    QStringList values = items(form->ComboSearch());
    values.sort();
    EXPECT_EQ(values, (QStringList {QStringLiteral("120"), QStringLiteral("5")}));
    search(form, QStringLiteral("7"));
    EXPECT_EQ(m_dialogs.texts(), QStringList {QStringLiteral("Ничего не найдено.\rПоле: Значение\rСтрока: 7")});
    EXPECT_EQ(currentFailure(), 1);
    // Matching from the start is the mode the form opens with, so 12 is enough to reach 120; the 7
    // above begins neither 120 nor 5 and gives the message.
    search(form, QStringLiteral("12"));
    EXPECT_EQ(m_dm->cliFaultekParamValue.fieldByName("Value").asString(), "120");
}

TEST_F(SearchWindow, AsksForCriteriaWithoutAColumnOrAText)
{
    TSearchForm *form = open(m_grid);
    const QString message = QStringLiteral("Не заданы критерии поиска");
    // Three ways to lack a criterion, each giving the same message: nothing chosen since the form
    // opened, the first entry chosen, and a column with an empty text.
    search(form, QStringLiteral("1"));
    form->ComboFieldList()->setCurrentIndex(0); // the first entry counts as none
    search(form, QStringLiteral("1"));
    choose(form, QStringLiteral("Подпись"));
    search(form, QString());
    EXPECT_EQ(m_dialogs.texts(), (QStringList {message, message, message}));

    auto *noGrid = new TSearchForm(*m_dm, m_dialogs, nullptr);
    addChild(noGrid);
    EXPECT_EQ(noGrid->ComboFieldList()->count(), 0);
}

TEST_F(SearchWindow, ValueListWalksWithTheFailureControlsSuspended)
{
    gotoFailure(3);
    int scrolls = 0;
    // The listener holds a reference to the local counter, so it must be removed before the
    // counter goes out of scope. It is attached only while the form opens and the list is filled,
    // so it counts just the moves that walking the records would send.
    const int listener = m_dm->srcFaultek.addListener([&scrolls](db::DataEvent e, db::Field *) {
        if (e == db::DataEvent::Scrolled)
            ++scrolls;
    });
    TSearchForm *form = open(m_grid);
    choose(form, QStringLiteral("Подпись"));
    m_dm->srcFaultek.removeListener(listener);
    EXPECT_EQ(items(form->ComboSearch()),
              (QStringList {QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("Сидоров")}));
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(currentFailure(), 3);
    EXPECT_TRUE(m_dm->srcFaultek.enabled());
}

TEST_F(SearchWindow, ValueListHoldsTheFirstHundredDistinctValues)
{
    db::DataSet &ds = m_dm->cliFaultek;
    for (int i = 0; i < 150; ++i)
        m_dialogs.answerYes();
    for (int i = 0; i < 150; ++i) {
        ds.append();
        ds.fieldByName("Podpis").setAsString(QStringLiteral("П%1").arg(i, 3, 10, QLatin1Char('0')).toStdString());
        ds.post();
    }
    TSearchForm *form = open(m_grid);
    choose(form, QStringLiteral("Подпись"));
    const QStringList values = items(form->ComboSearch());
    // The three values already there come first, then 97 of the new ones: 3 + 97 = 100, so the
    // last is П096. The entries are not in alphabetical order, or П000 would stand second instead
    // of fourth.
    ASSERT_EQ(values.size(), 100);
    EXPECT_EQ(values.first(), QStringLiteral("Иванов"));
    EXPECT_EQ(values[3], QStringLiteral("П000"));
    EXPECT_EQ(values.last(), QStringLiteral("П096"));
}

TEST_F(SearchWindow, ChangingTheColumnEmptiesTheTextAndReopeningRestoresBoth)
{
    TSearchForm *form = open(m_grid);
    choose(form, QStringLiteral("Подпись"));
    form->ComboSearch()->setEditText(QStringLiteral("Пет"));
    choose(form, QStringLiteral("Причина отказа"));
    EXPECT_EQ(form->ComboSearch()->currentText(), QString());
    // Entered after the column change, which would have wiped it; this text and the column index
    // are what the closed form has to hand on to the next one.
    form->ComboSearch()->setEditText(QStringLiteral("Изн"));
    const int index = form->ComboFieldList()->currentIndex();
    ASSERT_TRUE(closeChild(m_searchFrame));

    TSearchForm *again = open(m_grid);
    EXPECT_EQ(again->ComboFieldList()->currentIndex(), index);
    EXPECT_EQ(again->ComboSearch()->currentText(), QStringLiteral("Изн"));
    EXPECT_TRUE(items(again->ComboSearch()).contains(QStringLiteral("Износ")));
    // Searching at once shows that the restored column is really in force, not just displayed; Изн
    // matches Износ but not износ.
    search(again, again->ComboSearch()->currentText());
    EXPECT_EQ(currentFailure(), 3);
}

TEST_F(SearchWindow, ComboBoxesKeepEqualMarginsWhenResized)
{
    TSearchForm *form = open(m_grid);
    for (int width : {260, 500}) {
        m_searchFrame->resize(width, 220);
        // The right margin is what the combo box's x and width leave over, so this holds only when
        // it equals x: at x = 10 in a panel 240 wide, the width must be 220.
        for (QComboBox *combo : {form->ComboFieldList(), form->ComboSearch()})
            EXPECT_EQ(combo->width(), form->panel()->width() - 2 * combo->x()) << width;
    }
}

// Key presses carrying letters outside ASCII, one after another.
void typeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        // Key_unknown leaves only the event's text to say what was typed. sendEvent does not take
        // the event over, so it can live on the stack, and it returns after the widget has handled
        // it, which keeps the letters in order.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The typed text is completed only from a value with the same letters, case
// included, as the search compares them; Enter searches.
TEST_F(SearchWindow, CompletesWithTheTypedLetterCaseAndEnterSearches)
{
    TSearchForm *form = open(m_grid);
    choose(form, QStringLiteral("Наименование отказа"));
    m_area->activateWindow();
    QApplication::setActiveWindow(m_area.get());
    QLineEdit *edit = form->ComboSearch()->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    typeText(edit, QStringLiteral("кла"));
    EXPECT_EQ(form->ComboSearch()->currentText(), QStringLiteral("кла"));
    edit->clear();
    typeText(edit, QStringLiteral("Кла"));
    EXPECT_EQ(form->ComboSearch()->currentText(), QStringLiteral("Клапан"));
    // Moves off the failure that the text matches, so that arriving at 3 later proves that Enter
    // searched.
    gotoFailure(1);
    // the first Enter takes the completion, the next one searches
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form->ComboSearch()->currentText(), QStringLiteral("Клапан"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(currentFailure(), 3);
    EXPECT_TRUE(m_dialogs.texts().isEmpty());
}

// At the size it opens with and at the least its layout allows, every
// control is inside the window and none covers another.
TEST_F(SearchWindow, ControlsStayInsideAndApart)
{
    TSearchForm *form = open(m_grid);
    const QList<QWidget *> controls = {form->findChild<QWidget *>(QStringLiteral("Label1")),
                                       form->ComboFieldList(),
                                       form->findChild<QWidget *>(QStringLiteral("Label2")),
                                       form->ComboSearch(),
                                       form->sbBeginPart(),
                                       form->sbExectPart(),
                                       form->SearchButton(),
                                       form->CloseButton()};
    for (QSize size : {m_searchFrame->sizeHint(), m_searchFrame->minimumSizeHint()}) {
        m_searchFrame->resize(size);
        // Lets pending layout work finish, so the geometry read below belongs to the new size.
        QCoreApplication::processEvents();
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(form->width()).arg(form->height()).toStdString());
        QList<QRect> rects;
        for (QWidget *w : controls) {
            ASSERT_NE(w, nullptr);
            const QRect r(w->mapTo(form, QPoint(0, 0)), w->size());
            EXPECT_TRUE(form->rect().contains(r)) << w->objectName().toStdString();
            rects.append(r);
        }
        // Starting j after i compares each pair once, 8 * 7 / 2 = 28 pairs for the eight controls.
        // Controls that only touch do not count as intersecting.
        for (qsizetype i = 0; i < rects.size(); ++i) {
            for (qsizetype j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(rects[i].intersects(rects[j]))
                    << controls[i]->objectName().toStdString() << " covers " << controls[j]->objectName().toStdString();
        }
    }
}

TEST_F(SearchWindow, KeepsSearchingTheDataSetWhenItsGridIsGone)
{
    TSearchForm *form = open(m_grid);
    choose(form, QStringLiteral("Наименование отказа"));
    ASSERT_TRUE(closeChild(m_listFrame));
    // The form must drop its pointer to the destroyed grid, yet it keeps the data set: both the
    // search and the refilled value list work without the grid.
    EXPECT_EQ(form->grid(), nullptr);
    gotoFailure(4);
    search(form, QStringLiteral("Клапан"));
    EXPECT_EQ(currentFailure(), 3);
    choose(form, QStringLiteral("Подпись"));
    EXPECT_EQ(items(form->ComboSearch()).size(), 3);
}

} // namespace

// The search has no wildcards at all: a typed % or _ is a letter.
TEST_F(SearchWindow, PercentAndUnderscoreAreLetters)
{
    setCauses({{1, "износ 50%"}, {2, "Иван_в"}, {3, "износ 500"}});
    TSearchForm *form = open(m_grid);
    choose(form, QStringLiteral("Причина отказа"));
    struct Case {
        bool exact;
        const char *text;
        int found; // 0: nothing found
    };
    // Read as patterns, some of the misses would hit: "Ива_" would fit "Иван_в", and "износ %"
    // would fit "износ 50%". The exact "износ 50" misses because both similar values are one
    // character longer.
    const Case cases[] = {
        {false, "Иван_", 2},   {true, "Иван_в", 2},   {false, "Ива_", 0}, {false, "износ 50%", 1},
        {false, "износ %", 0}, {true, "износ 50", 0}, {false, "%", 0},
    };
    for (const Case &c : cases) {
        gotoFailure(4);
        m_dialogs.clear();
        (c.exact ? form->sbExectPart() : form->sbBeginPart())->click();
        search(form, QString::fromUtf8(c.text));
        EXPECT_EQ(currentFailure(), c.found ? c.found : 4) << c.text;
        EXPECT_EQ(m_dialogs.texts().isEmpty(), c.found != 0) << c.text;
    }
}
