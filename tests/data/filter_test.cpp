/*
 * Checks how the data module narrows the failure list by a record expression, by conditions on
 * parameter values, or by both. SetUp() starts the module on three failures; a test then calls
 * ApplyRecordFilter() and compares the IDs still visible, often with the filter texts and switches
 * as well, since the two expressions are kept and dropped by different rules. The remaining tests
 * cover finding fields by caption and listing the distinct values of a column, with and without a
 * filter.
 */
#include "dmfixture.h"

#include <QGuiApplication>

// Failures 1 and 3 are at Реактор А and failure 2 at Реактор Б, dated 2, 3 and 4 January 2020. The
// apostrophe in the third action is there for the quoting cases.
class FilterTest : public DmTest {
protected:
    // failure 1: pressure 5 and temperature 7; failure 2: pressure 7;
    // failure 3: no values
    void SetUp() override
    {
        World w = World::small();
        w.failure(1, 2, 2, 2, 2, 2, "Замена");
        w.failure(2, 3, 2, 2, 2, 2, "Ремонт");
        w.failure(3, 2, 2, 2, 2, 2, "Д'Артаньян");
        w.value(1, 1, 2, "5");
        w.value(2, 1, 3, "7");
        w.value(3, 2, 2, "7");
        start(w);
    }
    std::vector<std::string> visible() { return column(dm->cliFaultek, "ID_Faultek"); }
};

TEST_F(FilterTest, ParameterConditionsMustHoldInOneRow)
{
    // Failure 1 has a pressure row and a row with 7, but they are different rows, so it must not
    // pass; failure 2 has both in one row.
    dm->ApplyRecordFilter("", "Param like 'Давление%' and Value like '7%'");
    EXPECT_EQ(visible(), (std::vector<std::string> {"2"}));
    dm->ApplyRecordFilter("", "Param like 'Темп%' and Value like '7%'");
    EXPECT_EQ(visible(), (std::vector<std::string> {"1"}));
    dm->ApplyRecordFilter("", "Value like '%'");
    EXPECT_EQ(visible(), (std::vector<std::string> {"1", "2"})); // a failure without values never passes
    EXPECT_TRUE(dm->cliFaultek.filtered());
    EXPECT_TRUE(dm->cliFaultekParamValue.filtered());
    EXPECT_TRUE(dm->paramMatchCursor()->active());
    EXPECT_EQ(dm->paramMatchCursor()->indexFieldNames(), "IFaultek");
    // With a master source the cursor would be held to the rows of one failure, while the match
    // has to look up rows for any failure by IFaultek.
    EXPECT_EQ(dm->paramMatchCursor()->masterSource(), nullptr);
}

TEST_F(FilterTest, ParameterGridShowsOnlyMatchingRowsUntilCancel)
{
    dm->ApplyRecordFilter("", "Value = '7'");
    ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 1));
    // Failure 1 stays visible through its temperature of 7, and its pressure of 5 is hidden from
    // the grid.
    EXPECT_EQ(column(dm->cliFaultekParamValue, "Value"), (std::vector<std::string> {"7"}));
    dm->CancelRecordFilter();
    EXPECT_EQ(visible(), (std::vector<std::string> {"1", "2", "3"}));
    ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 1));
    EXPECT_EQ(column(dm->cliFaultekParamValue, "Value"), (std::vector<std::string> {"5", "7"}));
    EXPECT_FALSE(dm->cliFaultek.filtered());
    EXPECT_FALSE(dm->cliFaultekParamValue.filtered());
    EXPECT_EQ(dm->cliFaultek.filterText(), "");
    EXPECT_EQ(dm->cliFaultekParamValue.filterText(), "");
}

TEST_F(FilterTest, RecordAndParameterConditionsTogether)
{
    dm->ApplyRecordFilter("Reactor like 'Реактор А%' ", "Value like '7%' ");
    EXPECT_EQ(visible(), (std::vector<std::string> {"1"}));
    // a parameter-only apply keeps the record expression in force
    dm->ApplyRecordFilter("", "Value = '5'");
    EXPECT_EQ(visible(), (std::vector<std::string> {"1"}));
    // Failure 1 is the only one with a 5, so the visible rows alone would not show whether the
    // record expression was kept; its text does.
    EXPECT_EQ(dm->cliFaultek.filterText(), "Reactor like 'Реактор А%' ");
    // a record-only apply ends the parameter test
    dm->ApplyRecordFilter("Reactor like 'Реактор Б%' ", "");
    // Failure 2 has no value 5, so it would be missing here if the parameter condition from the
    // previous call still applied.
    EXPECT_EQ(visible(), (std::vector<std::string> {"2"}));
    EXPECT_FALSE(dm->cliFaultekParamValue.filtered());
    // both empty: everything visible, both switches off
    dm->ApplyRecordFilter("", "");
    EXPECT_EQ(visible(), (std::vector<std::string> {"1", "2", "3"}));
    EXPECT_FALSE(dm->cliFaultek.filtered());
    EXPECT_FALSE(dm->cliFaultekParamValue.filtered());
}

TEST_F(FilterTest, ExpressionsOfBothFilterWindows)
{
    // A doubled apostrophe inside a literal stands for one. Dates are written day first, so
    // '03.01.2020' drops failure 1 of 2 January. Reactor, System, Naimen and DocRegN compare text,
    // although the failure row stores keys for them.
    const std::pair<const char *, std::vector<std::string>> cases[] = {
        {"Action like 'Д''Артаньян%' ", {"3"}},
        {"Action = 'Д''Артаньян'", {"3"}},
        {"NDate >= '02.01.2020'  AND NCount <= '1' ", {"1", "2", "3"}},
        {"NDate >= '03.01.2020' ", {"2", "3"}},
        {"NCount  >=  1  and Action like '%емон%'", {"2"}},
        {"Naimen like 'Течь%' AND System like 'Первый%' ", {"1", "2", "3"}},
        {"DocRegN = 'ОБ-101' and Reactor <> 'Реактор А'", {"2"}},
    };
    for (const auto &[expression, expected] : cases) {
        dm->ApplyRecordFilter(expression, "");
        EXPECT_EQ(visible(), expected) << expression;
    }
}

TEST_F(FilterTest, RejectedExpressionRaisesTheEvaluatorsError)
{
    EXPECT_THROW(dm->ApplyRecordFilter("Nothing = 'x'", ""), db::DataSetError);
    // An override cursor left behind by the exception would stay on the whole application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // with parameter conditions: the steps done stay done, the old record text stays in force
    dm->ApplyRecordFilter("Reactor = 'Реактор А'", "");
    EXPECT_THROW(dm->ApplyRecordFilter("Nothing = 'x'", "Value = '5'"), db::DataSetError);
    EXPECT_EQ(dm->cliFaultek.filterText(), "Reactor = 'Реактор А'");
    EXPECT_TRUE(dm->cliFaultek.filtered());
    // The record text alone would show 1 and 3. That 3 is gone proves the parameter condition took
    // effect before the record expression was rejected.
    EXPECT_EQ(visible(), (std::vector<std::string> {"1"}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(FilterTest, CaptionsResolveToTheFirstFieldWithThatLabel)
{
    EXPECT_EQ(data::TDM::FieldByCaption(dm->cliFaultek, "Документ").fieldName(), "Document");
    EXPECT_EQ(data::TDM::FieldByCaption(dm->cliFaultekParamValue, "Наименование параметра").fieldName(), "Param");
    EXPECT_EQ(data::TDM::FieldByCaption(dm->cliFaultek, "ID_Faultek").fieldName(), "ID_Faultek");
    EXPECT_EQ(data::TDM::FieldByCaption(dm->cliFaultek, "№").fieldName(), "RecN");
    EXPECT_THROW(data::TDM::FieldByCaption(dm->cliFaultek, "дата"), db::DataSetError); // letter case counts
    EXPECT_EQ(dm->FieldTypeByCaption("Дата"), db::DataType::DateTime);
    EXPECT_EQ(dm->FieldTypeByCaption("Значение"), db::DataType::String);
    EXPECT_EQ(dm->FieldTypeByCaption("Количество"), db::DataType::Int32);
    try {
        dm->FieldTypeByCaption("Нет такого");
        FAIL();
    } catch (const db::DataSetError &e) {
        EXPECT_STREQ(e.what(), "Не найдено поле <Нет такого>");
    }
}

TEST_F(FilterTest, DistinctValuesAtMostAHundred)
{
    World w;
    w["cliReactor"].addRow({I(1), T("<нет>")});
    // Each number is stored twice in a row under different keys, giving 300 rows with 150 distinct
    // values. A limit counted in rows would stop at Р-1049; counted in distinct values it reaches
    // Р-1099.
    for (int i = 0; i < 150; ++i) {
        w["cliDocument"].addRow({I(i + 1), T("Документ"), T(("Р-" + std::to_string(1000 + i)).c_str())});
        w["cliDocument"].addRow({I(i + 1000), T("Документ"), T(("Р-" + std::to_string(1000 + i)).c_str())});
    }
    start(w);
    // A row away from both ends, so that a scan which failed to restore the position would show.
    dm->cliDocument.setRecNo(7);
    const db::Bookmark here = dm->cliDocument.bookmark();
    std::optional<QStringList> values = dm->DistinctFieldValues(dm->cliDocument, "RegNumber");
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 100);
    EXPECT_EQ(values->front(), "Р-1000");
    EXPECT_EQ(values->back(), "Р-1099"); // each once, in the table's order
    EXPECT_EQ(dm->cliDocument.bookmark(), here);
    // An unknown field gives an empty optional here, not an exception.
    EXPECT_FALSE(dm->DistinctFieldValues(dm->cliDocument, "Nothing"));
}

TEST_F(FilterTest, DistinctValuesUnderTheFilterInForce)
{
    dm->ApplyRecordFilter("Reactor = 'Реактор А'", "");
    std::optional<QStringList> values = dm->DistinctFieldValues(dm->cliFaultek, "Action");
    ASSERT_TRUE(values);
    // Ремонт belongs to the hidden failure 2. The values come in row order, not sorted, or
    // Д'Артаньян would be first.
    EXPECT_EQ(*values, (QStringList {"Замена", "Д'Артаньян"}));
    EXPECT_EQ(*dm->DistinctFieldValues(dm->cliFaultek, "Reactor"), QStringList {"Реактор А"});
}
