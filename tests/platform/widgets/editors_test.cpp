/*
 * Exercises the data-bound editors: text, spin, date and lookup or plain combo boxes, each
 * attached to a field of a small people table by setDataField(). A change made as a user would
 * make it puts the dataset into editing. Typed text stays in the editor until the record is posted
 * or the focus leaves, while an item picked in the plain combo box is written at once. Moving the
 * dataset's cursor makes the editor show the new record. The combo tests also need a list dataset,
 * either the groups of the people table or a shared list of three texts.
 */
#include "people.h"

#include <platform/widgets/grids/datasetmodel.h>
#include <platform/widgets/editors/dbcombobox.h>
#include <platform/widgets/editors/dbdateedit.h>
#include <platform/widgets/editors/dbedit.h>
#include <platform/widgets/editors/dblookupcombo.h>
#include <platform/widgets/editors/dbspinedit.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

using namespace widgets;
using widgets_test::boxes;
using widgets_test::People;

namespace {

// What a user's typing does: the text changes and the editor hears of it.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->clear();
    edit->insert(text); // emits textEdited, as typing does
}

// Returns one list shared by the tests of this process. It is filled on the first call with three
// rows, and later calls find it active and return it as it is, so a test that changed it would
// affect the ones after it.
db::DataSet &lists()
{
    static db::DataSet ds("Texts");
    if (!ds.active()) {
        ds.setStoredDefinition({db::FieldDef {.name = "Text", .type = db::DataType::String, .size = 20}});
        ds.createDataSet();
        for (const char *t : {"альфа", "бета", "гамма"}) {
            ds.append();
            ds.fieldByName("Text").setAsString(t);
            ds.post();
        }
    }
    return ds;
}

} // namespace

TEST(DbEditTest, ShowsTheFieldEditsAndWritesOnUpdateRecord)
{
    People p;
    DbEdit edit {boxes()};
    edit.setDataField(&p.source, "Name");
    EXPECT_EQ(edit.text(), QString("Имя 1"));
    EXPECT_EQ(edit.maxLength(), 20);
    typeInto(&edit, "Пётр");
    EXPECT_EQ(p.people.state(), db::DataSetState::Edit) << "the user's change puts the record into editing";
    EXPECT_EQ(p.name(), "Имя 1") << "nothing written before the post";
    // The test never tells the editor to save: the post itself must collect the pending text.
    p.people.post();
    EXPECT_EQ(p.name(), "Пётр");
    p.people.next();
    EXPECT_EQ(edit.text(), QString("Имя 2"));
}

TEST(DbEditTest, WritesWhenFocusLeaves)
{
    People p;
    QWidget window;
    // The window owns both editors through their parent, and it is declared after the table, so
    // they are destroyed while the table still exists.
    auto *edit = new DbEdit(boxes(), &window);
    auto *other = new QLineEdit(&window);
    edit->setDataField(&p.source, "Name");
    window.show();
    // Qt delivers focus changes to widgets of the active window, so without this the editor might
    // never see the focus leave.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    typeInto(edit, "Мария");
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(p.name(), "Мария");
    // Losing the focus writes the field but does not post, so the record can still be cancelled.
    EXPECT_EQ(p.people.state(), db::DataSetState::Edit);
}

TEST(DbEditTest, TypingIntoAnEmptyDataSetInsertsAndKeepsTheText)
{
    People p(0);
    DbEdit edit {boxes()};
    edit.setDataField(&p.source, "Name");
    // Starting the insert makes a new record with an empty name. Showing that record must not wipe
    // out the text that caused the insert.
    typeInto(&edit, "Первый");
    EXPECT_EQ(p.people.state(), db::DataSetState::Insert);
    EXPECT_EQ(edit.text(), QString("Первый"));
}

TEST(DbSpinEditTest, EditsAnInteger)
{
    People p;
    DbSpinEdit spin {boxes()};
    spin.setDataField(&p.source, "Grp");
    EXPECT_EQ(spin.value(), 10);
    // Raises 10 to 11 as the arrow would, and must start editing just as typing does.
    spin.stepUp();
    EXPECT_EQ(p.people.state(), db::DataSetState::Edit);
    p.people.post();
    EXPECT_EQ(p.people.fieldByName("Grp").asInteger(), 11);
    p.people.next();
    EXPECT_EQ(spin.value(), 20);
}

TEST(DbTextTest, FollowsTheRecord)
{
    People p;
    DbText text {boxes()};
    text.setDataField(&p.source, "Name");
    EXPECT_EQ(text.text(), QString("Имя 1"));
    p.people.last();
    EXPECT_EQ(text.text(), QString("Имя 5"));
}

// Two-digit years below 50 belong to 2000 and the rest to 1900: 49 gives 2049 and 50 gives 1950.
// Four-digit years are kept as typed, and empty text stores null.
TEST(DbDateEditTest, TwoDigitYearsAndEmptyDates)
{
    struct Case {
        const char *typed;
        const char *stored; // empty: null
    };
    const Case cases[] {
        {"01.02.05", "01.02.2005"}, {"31.12.49", "31.12.2049"},   {"1.1.50", "01.01.1950"},
        {"15.06.99", "15.06.1999"}, {"03.04.1911", "03.04.1911"}, {"", ""},
    };
    People p;
    DbDateEdit edit {boxes()};
    edit.setDataField(&p.source, "Born");
    EXPECT_TRUE(edit.text().isEmpty());
    for (const Case &c : cases) {
        // The cases run on the same record, each replacing the date before it. The empty one
        // follows 03.04.1911, so it has to clear a stored date.
        typeInto(edit.lineEdit(), c.typed);
        p.people.post();
        EXPECT_EQ(QString::fromStdString(p.people.fieldByName("Born").asString()), QString(c.stored)) << c.typed;
        EXPECT_EQ(p.people.fieldByName("Born").isNull(), *c.stored == 0) << c.typed;
        EXPECT_EQ(edit.text(), QString(c.stored)) << "shown in the full format";
    }
    typeInto(edit.lineEdit(), "31.02.2020");
    // An impossible day is refused at the post, not while typing. The record is then still being
    // edited, which is why it is cancelled.
    EXPECT_THROW(p.people.post(), db::DataSetError);
    p.people.cancel();
}

TEST(DbDateEditTest, CalendarPickEditsTheRecord)
{
    People p;
    DbDateEdit edit {boxes()};
    edit.setDataField(&p.source, "Born");
    edit.show();
    edit.showCalendar();
    EXPECT_TRUE(edit.calendar()->isVisible());
    // Emits the calendar's signal by hand in place of a mouse click on the day.
    emit edit.calendar()->clicked(QDate(2024, 3, 8));
    EXPECT_FALSE(edit.calendar()->isVisible());
    EXPECT_EQ(p.people.state(), db::DataSetState::Edit);
    EXPECT_EQ(edit.text(), QString("08.03.2024"));
    p.people.post();
    EXPECT_EQ(p.people.fieldByName("Born").asString(), "08.03.2024");
}

// Two groups share the title "Вторая", with keys 20 and 30. The box must therefore follow the row
// and its key, since the text alone cannot tell them apart.
TEST(DbLookupComboTest, PickingARowSetsTheKey)
{
    People p;
    DbLookupCombo combo {boxes()};
    combo.setLookup(&p.groups, "ID_Grp");
    combo.setColumns({{"Title", 15, "Название"}, {"ID_Grp", 5, {}}});
    combo.setShowTitles(true);
    combo.setShowGridLines(true);
    combo.setDataField(&p.source, "Grp");
    EXPECT_EQ(combo.currentText(), QString("Первая"));
    EXPECT_EQ(combo.listModel()->columnCount(), 2);
    EXPECT_EQ(combo.listModel()->headerData(0, Qt::Horizontal).toString(), QString("Название"));
    EXPECT_TRUE(combo.listView()->showGrid());
    EXPECT_FALSE(combo.listView()->horizontalHeader()->isHidden());

    combo.pickRow(2); // the second "Вторая", key 30
    EXPECT_EQ(p.people.state(), db::DataSetState::Edit);
    p.people.post();
    EXPECT_EQ(p.people.fieldByName("Grp").asInteger(), 30);
    EXPECT_EQ(combo.currentIndex(), 2);
    p.people.next();
    EXPECT_EQ(combo.currentIndex(), 1) << "key 20";

    // the list narrowing keeps the box on the bound key
    p.groups.setFilterText("ID_Grp > 10");
    p.groups.setFiltered(true);
    // With key 10 filtered out, the row of key 20 moves from index 1 to index 0.
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.currentText(), QString("Вторая"));
}

TEST(DbLookupComboTest, TheListIsAsHighAsItsRowsUpToTheMostAndHighlightsWholeRows)
{
    struct Case {
        int extraGroups;
        int shownRows;
    };
    // three groups to begin with; the most shown at once is maxVisibleItems
    const Case cases[] = {{0, 3}, {40, 15}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extraGroups);
        People p;
        for (int i = 0; i < c.extraGroups; ++i)
            p.addGroup(100 + i, "Группа " + std::to_string(i));
        QWidget window;
        window.resize(400, 300);
        auto *combo = new DbLookupCombo(boxes(), &window);
        combo->setGeometry(10, 10, 200, combo->sizeHint().height());
        combo->setLookup(&p.groups, "ID_Grp");
        combo->setColumns({{"Title", 15, "Название группы людей"}, {"ID_Grp", 3, {}}});
        combo->setShowTitles(true);
        combo->setDataField(&p.source, "Grp");
        window.show();
        // Sizes are measured below, so the window has to be really on the screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        p.people.edit();
        combo->showPopup();
        QTableView *list = combo->listView();
        ASSERT_TRUE(list->isVisible());
        const int row = list->verticalHeader()->defaultSectionSize();
        EXPECT_LE(row, list->fontMetrics().height() + 6);
        const int rowsRoom = list->viewport()->height();
        EXPECT_GE(rowsRoom, c.shownRows * row);
        // The room must hold the expected rows but not one more. With rows 20 pixels high, 15 rows
        // need 300 to 319 pixels.
        EXPECT_LT(rowsRoom, (c.shownRows + 1) * row);
        // the titles are whole
        EXPECT_GE(list->columnWidth(0),
                  list->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Название группы людей")));
        // the row under the pointer is highlighted across every column
        list->setCurrentIndex(combo->listModel()->index(1, 0));
        // One current cell must select both cells of its row, one for each column.
        EXPECT_EQ(list->selectionModel()->selectedIndexes().size(), 2);
        // the last column reaches the list's right edge
        EXPECT_GE(list->columnViewportPosition(1) + list->columnWidth(1), list->viewport()->width());
        combo->hidePopup();
        p.people.cancel();
    }
}

TEST(DbLookupComboTest, TextListStoresTheTextAndTakesATypedOne)
{
    People p;
    DbLookupCombo combo {boxes()};
    // The key is the shown text itself, so the field receives the text. The bound name "Имя 1" is
    // not in the list and must still be shown.
    combo.setLookup(&lists(), "Text");
    combo.setColumns({{"Text", 20, {}}});
    combo.setAcceptTypedText(true);
    combo.setDataField(&p.source, "Name");
    EXPECT_EQ(combo.currentText(), QString("Имя 1"));
    combo.pickRow(1);
    p.people.post();
    EXPECT_EQ(p.name(), "бета");
    // This text is not in the list either, and is stored because typed text is accepted.
    typeInto(combo.lineEdit(), "дельта");
    p.people.post();
    EXPECT_EQ(p.name(), "дельта");
}

TEST(DbComboBoxTest, ItemsFromAColumnAndTypedText)
{
    People p;
    DbComboBox combo {boxes()};
    combo.setListSource(&lists(), "Text");
    combo.setDataField(&p.source, "Name");
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), QString("Имя 1"));
    typeInto(combo.lineEdit(), "эпсилон");
    EXPECT_EQ(p.people.state(), db::DataSetState::Edit);
    p.people.post();
    EXPECT_EQ(p.name(), "эпсилон");
    combo.setCurrentIndex(2);
    // Changing the index from code does not emit activated, which Qt keeps for the user's choice,
    // so the test emits it.
    emit combo.activated(2);
    // No post has happened since the pick, unlike the typed text above.
    EXPECT_EQ(p.name(), "гамма") << "a pick is written at once";
}
