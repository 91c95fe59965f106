/*
 * Checks DataSetModel, which presents a dataset as a Qt table, in both directions: changes to the
 * dataset must show in the model's rows, cells and current row, and setData or setCurrentRow must
 * act on the dataset. setData leaves the record in edit, so tests post before they read a stored
 * value. Model rows count from 0 and record numbers from 1, hence record 3 is row 2.
 */
#include "people.h"

#include <platform/widgets/grids/datasetmodel.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace widgets;
using widgets_test::People;

TEST(DataSetModel, PassesTheModelTesterThroughEveryKindOfChange)
{
    People p;
    DataSetModel model(&p.source);
    // Follows the model's signals from here on; in Fatal mode an inconsistency, such as rows that
    // change without the matching signals, aborts the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(model.rowCount(), 5);
    ASSERT_EQ(model.columnCount(), 3) << "the visible fields: Name, GrpTitle, Born";
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString("Имя"));
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), QString("Имя 3"));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QString("Вторая"));

    p.addPerson(6, "Новый", 10);
    EXPECT_EQ(model.rowCount(), 6);
    p.people.setIndexFieldNames("Name");
    // Six records go down to the four of group 10, the new one among them. The order by name stays
    // on, so first() below means the first by name.
    p.people.setFilterText("Grp = 10");
    p.people.setFiltered(true);
    EXPECT_EQ(model.rowCount(), 4);
    p.people.setFiltered(false);
    p.people.first();
    p.people.deleteRecord();
    EXPECT_EQ(model.rowCount(), 5);
    // A closed dataset gives no rows; reopened it has five again, the six less the one deleted.
    p.people.close();
    EXPECT_EQ(model.rowCount(), 0);
    p.people.open();
    EXPECT_EQ(model.rowCount(), 5);
}

TEST(DataSetModel, ShowsTheRecordBeingInsertedOrEdited)
{
    People p;
    DataSetModel model(&p.source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    p.people.setRecNo(3);
    // The new record opens in front of record 3, so it takes row 2 and "Имя 3" moves down to row 3
    // until the cancel.
    p.people.insert();
    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_TRUE(model.isInsertRow(2));
    EXPECT_EQ(model.currentRow(), 2);
    p.people.fieldByName("Name").setAsString("Вставка");
    EXPECT_EQ(model.text(2, 0), QString("Вставка"));
    EXPECT_EQ(model.text(3, 0), QString("Имя 3"));
    p.people.cancel();
    EXPECT_EQ(model.rowCount(), 5);

    p.people.setRecNo(2);
    p.people.edit();
    p.people.fieldByName("Name").setAsString("Правка");
    EXPECT_EQ(model.text(1, 0), QString("Правка")) << "the pending value, before the post";
}

TEST(DataSetModel, CellValuesReadTogetherEachKeepTheirOwn)
{
    People p;
    p.people.setRecNo(4);
    p.people.insert();
    p.people.fieldByName("Name").setAsString("Вставка");
    DataSetModel model(&p.source);
    // row 3 is the record being inserted: its value comes from the edit buffer
    const struct {
        int row, column;
        const char *text;
    } cells[] = {{0, 0, "Имя 1"},  {1, 0, "Имя 2"},   {0, 1, "Первая"},
                 {1, 1, "Вторая"}, {3, 0, "Вставка"}, {4, 0, "Имя 4"}};
    // All values are held together before the first is compared: if cellValue reused one buffer,
    // earlier entries would turn into the last one read.
    std::vector<decltype(model.cellValue(0, 0))> held;
    for (const auto &c : cells)
        held.push_back(model.cellValue(c.row, c.column));
    for (size_t i = 0; i < held.size(); ++i) {
        ASSERT_TRUE(held[i]) << "row " << cells[i].row << ", column " << cells[i].column;
        EXPECT_EQ(held[i]->toText(), cells[i].text) << "row " << cells[i].row << ", column " << cells[i].column;
    }
    // a held value is the cell as it was read: later typing does not change it
    p.people.fieldByName("Name").setAsString("Другое");
    // Entry 4 is the cell at row 3, read while the name was still "Вставка"; a new read gives the
    // later text.
    EXPECT_EQ(held[4]->toText(), "Вставка");
    EXPECT_EQ(model.cellValue(3, 0)->toText(), "Другое");
    EXPECT_FALSE(model.cellValue(99, 0)) << "a row past the end has no value";
}

TEST(DataSetModel, FollowsTheCursorAndMovesIt)
{
    People p;
    DataSetModel model(&p.source);
    QSignalSpy moved(&model, &DataSetModel::currentRowChanged);
    p.people.setRecNo(4);
    ASSERT_FALSE(moved.isEmpty());
    // Record 4 is row 3. Only the last signal is compared, so further ones before it are allowed.
    EXPECT_EQ(moved.last().at(0).toInt(), 3);
    model.setCurrentRow(1);
    EXPECT_EQ(p.currentId(), 2);
}

TEST(DataSetModel, SetDataEditsTheRowAndSetsLookupKeys)
{
    People p;
    DataSetModel model(&p.source);
    // The row written to need not be current: setData moves the dataset to record 4 and leaves it
    // in Edit until the post.
    ASSERT_TRUE(model.setData(model.index(3, 0), "Пётр"));
    EXPECT_EQ(p.currentId(), 4);
    EXPECT_EQ(p.people.state(), db::DataSetState::Edit);
    p.people.post();
    EXPECT_EQ(p.name(), "Пётр");

    // by the lookup dataset's row: the third group shares its text with the second
    ASSERT_TRUE(model.setData(model.index(0, 1), 2, DataSetModel::LookupRowRole));
    p.people.post();
    EXPECT_EQ(p.people.fieldByName("Grp").asInteger(), 30);
    // by the text
    ASSERT_TRUE(model.setData(model.index(0, 1), "Первая"));
    p.people.post();
    EXPECT_EQ(p.people.fieldByName("Grp").asInteger(), 10);
    // A text that no group has is refused by returning false, not by an exception.
    EXPECT_FALSE(model.setData(model.index(0, 1), "Нет такой"));
}

TEST(DataSetModel, ConversionErrorsReachTheCaller)
{
    People p;
    DataSetModel model(&p.source);
    // Column 2 is Born, and February has no 31st. Unlike an unknown lookup text, a value that
    // cannot be converted throws, so callers must handle both ways of failing.
    EXPECT_THROW(model.setData(model.index(0, 2), "31.02.2020"), db::DataSetError);
}

TEST(DataSetModel, ChosenFieldsAndTitles)
{
    People p;
    DataSetModel model(&p.source);
    // A name the dataset lacks still takes up a column, so the ones after it keep their places;
    // its field is null and its cells are empty.
    model.setFieldNames({"ID", "Missing", "Name"});
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.field(1), nullptr);
    EXPECT_EQ(model.text(0, 0), QString("1"));
    EXPECT_TRUE(model.data(model.index(0, 1)).isNull());
    model.setHeaderData(2, Qt::Horizontal, "Фамилия");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QString("Фамилия"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString("ID"));
}
