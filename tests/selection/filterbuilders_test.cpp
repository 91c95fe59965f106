/*
 * Checks the text of the filter expressions built from the two selection windows, then feeds the
 * same kind of expressions to real datasets to see which rows pass. The builders return a pair,
 * one expression for failure records and one for their parameters, and the tests follow the two
 * halves separately. The first tests compare strings down to the blanks, using a small caption
 * table in place of a dataset's labels. The later ones fill two in-memory datasets and compare the
 * keys left visible, so a change in the builders' spelling and a change in the evaluator's reading
 * show up in different tests.
 */
#include <selection/filterbuilders.h>

#include <platform/db/dataset.h>
#include <platform/db/errors.h>

#include <gtest/gtest.h>

#include <map>

using selection::BasicEntryTexts;
using selection::ExtendedFilterRow;
using selection::FilterExpressions;
using selection::MatchMode;
using selection::ResolvedColumn;

namespace {

// Converted so that a failed comparison prints as readable text in the test output.
std::string str(const QString &s)
{
    return s.toStdString();
}

// Places the texts by entry index, so the order of the list is lost and entries not named stay
// empty. If an entry is given twice, the later text wins. The literals are read as UTF-8, which
// the Cyrillic values need.
BasicEntryTexts entries(std::initializer_list<std::pair<int, const char *>> filled)
{
    BasicEntryTexts texts;
    for (const auto &[entry, text] : filled)
        texts[size_t(entry)] = QString::fromUtf8(text);
    return texts;
}

struct BasicCase {
    const char *name;
    BasicEntryTexts texts;
    MatchMode mode;
    const char *record;
    const char *param;
};

// Each clause ends with a blank and the joint is " AND " with its own, hence the two blanks before
// AND. With "A" for the reactor and 01.02.2005 as the first date, the record half is "Reactor like
// 'A%' ", the joint, then "NDate >= '01.02.2005' ", while "T" goes to the parameter half alone.
TEST(BasicFilterBuilder, WritesEachEntryAsTheWindowShowsIt)
{
    using namespace selection;
    // The mode decides the wildcards around a text: none for ExectPart, one after it for
    // BeginPart, one on both sides for MiddlePart. Dates and counts take >= and <= whatever the
    // mode. A count of "0" means no bound, so 0 to 5 writes just NCount <= '5'. Clauses come out
    // in the order of the entry table, not of the list: in the last case Podpis is filled first
    // and written last.
    const BasicCase cases[] = {
        {"nothing filled", entries({}), MatchMode::BeginPart, "", ""},
        {"from the start with a date and a parameter",
         entries({{EntryReactor, "A"}, {EntryDateFrom, "01.02.2005"}, {EntryParam, "T"}}), MatchMode::BeginPart,
         "Reactor like 'A%'  AND NDate >= '01.02.2005' ", "Param like 'T%' "},
        {"anywhere", entries({{EntryNaimen, "насос"}, {EntryPodpis, "Иванов"}}), MatchMode::MiddlePart,
         "Naimen like '%насос%'  AND Podpis like '%Иванов%' ", ""},
        {"exact", entries({{EntrySystem, "КИП"}, {EntryValue, "12"}}), MatchMode::ExectPart, "System like 'КИП' ",
         "Value like '12' "},
        {"date range with text",
         entries({{EntryDateFrom, "01.01.2005"}, {EntryDateTo, "31.12.2005"}, {EntryBriefCase, "износ"}}),
         MatchMode::MiddlePart, "NDate >= '01.01.2005'  AND NDate <= '31.12.2005'  AND BriefCase like '%износ%' ", ""},
        {"count bounds of zero write nothing", entries({{EntryNCountFrom, "0"}, {EntryNCountTo, "0"}}),
         MatchMode::BeginPart, "", ""},
        {"only the upper count bound", entries({{EntryNCountFrom, "0"}, {EntryNCountTo, "5"}}), MatchMode::BeginPart,
         "NCount <= '5' ", ""},
        {"both count bounds", entries({{EntryNCountFrom, "2"}, {EntryNCountTo, "5"}}), MatchMode::ExectPart,
         "NCount >= '2'  AND NCount <= '5' ", ""},
        {"apostrophe doubled", entries({{EntryExectNaimen, "клапан 'Б'"}, {EntryDimention, "кг/см'"}}),
         MatchMode::BeginPart, "ExectNaimen like 'клапан ''Б''%' ", "Dimention like 'кг/см''%' "},
        {"every parameter entry", entries({{EntryParam, "T"}, {EntryValue, "5"}, {EntryDimention, "C"}}),
         MatchMode::MiddlePart, "", "Param like '%T%'  AND Value like '%5%'  AND Dimention like '%C%' "},
        {"document and action in table order",
         entries({{EntryPodpis, "П"}, {EntryDocument, "12-"}, {EntryAction, "замена"}, {EntryGroupNaimen, "Г"}}),
         MatchMode::BeginPart,
         "GroupNaimen like 'Г%'  AND Action like 'замена%'  AND DocRegN like '12-%'  AND Podpis like 'П%' ", ""},
    };
    // The case name is added to the failure text, since the checks share one line for the whole
    // table.
    for (const BasicCase &c : cases) {
        const FilterExpressions e = buildBasicFilter(c.texts, c.mode);
        EXPECT_EQ(str(e.record), c.record) << c.name;
        EXPECT_EQ(str(e.param), c.param) << c.name;
    }
}

// Built on first use and shared by the tests. The first member of a value picks the half of the
// result a row is written to, the second is the field name that replaces the caption.
const std::map<QString, ResolvedColumn> &captions()
{
    static const std::map<QString, ResolvedColumn> map = {
        {"Дата", {ResolvedColumn::Record, "NDate"}},
        {"Наименование отказа", {ResolvedColumn::Record, "Naimen"}},
        {"Причина отказа", {ResolvedColumn::Record, "BriefCase"}},
        {"Количество", {ResolvedColumn::Record, "NCount"}},
        {"Наименование параметра", {ResolvedColumn::Param, "Param"}},
        {"Значение", {ResolvedColumn::Param, "Value"}},
    };
    return map;
}

// Looks for the exact caption. An empty result is how the builder learns that a caption is
// unknown, and it answers with an exception.
std::optional<ResolvedColumn> resolveCaption(const QString &caption)
{
    auto it = captions().find(caption);
    if (it == captions().end())
        return std::nullopt;
    return it->second;
}

struct ExtendedCase {
    const char *name;
    std::vector<ExtendedFilterRow> rows;
    const char *record;
    const char *param;
};

// Rows are joined by " and " in lower case, unlike the basic builder. Text columns are compared
// with like, and the criterion chooses the pieces set around the value: "=*" with "Насос" gives
// 'Насос%', "*=*" with "12" gives '%12%'. Dates and counts keep the criterion itself as the
// operator.
TEST(ExtendedFilterBuilder, WritesRowsWithTheirPieces)
{
    // The pieces around a value carry over from row to row. After "*=*" with "a", the criterion
    // "<>" brings no pieces of its own, so "b" becomes '%b%'. A date leaves a blank and a quote
    // before the value and a quote and a blank after it, so a following "x" is written as "like",
    // two blanks, 'x' and a blank. In a first row there is nothing to carry over and x stands
    // bare. Reordering rows can therefore change the text written for them.
    const ExtendedCase cases[] = {
        {"no rows", {}, "", ""},
        {"the three example rows",
         {{"Наименование отказа", "=*", "Насос"}, {"Дата", ">=", "01.02.2005"}, {"Значение", "*=*", "12"}},
         "Naimen like 'Насос%' and NDate >=  '01.02.2005' ",
         "Value like '%12%'"},
        {"date range",
         {{"Дата", ">=", "01.01.2005"}, {"Дата", "<=", "31.12.2005"}},
         "NDate >=  '01.01.2005'  and NDate <=  '31.12.2005' ",
         ""},
        {"count without quotes", {{"Количество", ">", "2"}}, "NCount >  2 ", ""},
        {"equal text", {{"Причина отказа", "=", "износ"}}, "BriefCase like 'износ'", ""},
        {"two parameter rows",
         {{"Наименование параметра", "=", "T"}, {"Значение", "=*", "5"}},
         "",
         "Param like 'T' and Value like '5%'"},
        {"apostrophe doubled", {{"Причина отказа", "*=*", "д'Артаньян"}}, "BriefCase like '%д''Артаньян%'", ""},
        {"a text criterion without pieces keeps the row before's",
         {{"Причина отказа", "*=*", "a"}, {"Наименование отказа", "<>", "b"}},
         "BriefCase like '%a%' and Naimen like '%b%'",
         ""},
        {"after a date the pieces stay quoted with blanks",
         {{"Дата", "=", "01.02.2005"}, {"Причина отказа", ">", "x"}},
         "NDate =  '01.02.2005'  and BriefCase like  'x' ",
         ""},
        {"first row without pieces has none", {{"Причина отказа", ">=", "x"}}, "BriefCase like x", ""},
        {"padded criterion read as its symbols", {{"Причина отказа", "=  ", "x"}}, "BriefCase like 'x'", ""},
    };
    for (const ExtendedCase &c : cases) {
        const FilterExpressions e = selection::buildExtendedFilter(c.rows, resolveCaption);
        EXPECT_EQ(str(e.record), c.record) << c.name;
        EXPECT_EQ(str(e.param), c.param) << c.name;
    }
}

TEST(ExtendedFilterBuilder, UnknownCaptionNamesIt)
{
    // The first row is good, but one unknown caption makes the whole build fail and no partial
    // expression is returned. FAIL is reached only if the builder did not throw.
    try {
        selection::buildExtendedFilter({{"Дата", ">=", "01.01.2005"}, {"Цвет", "=", "x"}}, resolveCaption);
        FAIL() << "no error";
    } catch (const db::DataSetError &e) {
        EXPECT_STREQ(e.what(), "Не найдено поле <Цвет>");
    }
}

// A small pair of datasets with the filtered fields, to show that the
// evaluator takes what the builders write.
class BuiltExpressionsFilter : public ::testing::Test {
protected:
    // The field definitions must be in place before createDataSet, which works from them, and the
    // rows can be added only after that.
    void SetUp() override
    {
        using db::DataType;
        m_faults.setStoredDefinition({
            {.name = "ID", .type = DataType::Int32},
            {.name = "Reactor", .type = DataType::String, .size = 25},
            {.name = "NDate", .type = DataType::DateTime},
            {.name = "Naimen", .type = DataType::String, .size = 50},
            {.name = "NCount", .type = DataType::Int32},
            {.name = "BriefCase", .type = DataType::String, .size = 50},
        });
        m_faults.createDataSet();
        // The rows are chosen so that near matches differ: "износ" and "Износ" differ in the case
        // of one letter, one name and one cause contain an apostrophe, and the counts 1, 3 and 0
        // lie on both sides of the bounds used below.
        addFault(1, "РБМК-1", "01.02.2005", "Насос ЦН", 1, "износ");
        addFault(2, "РБМК-2", "15.06.2005", "Насос 'Б'", 3, "д'Артаньян");
        addFault(3, "РБМК-1", "10.01.2006", "Клапан", 0, "Износ");

        m_params.setStoredDefinition({
            {.name = "IFaultek", .type = DataType::Int32},
            {.name = "Param", .type = DataType::String, .size = 25},
            {.name = "Value", .type = DataType::String, .size = 10},
        });
        m_params.createDataSet();
        addParam(1, "T", "120");
        addParam(2, "P", "12");
        addParam(3, "T", "5");
    }

    // Goes through append and post as an edit would. The date is given as text in day, month, year
    // order, the form the filter expressions use.
    void addFault(int id, const char *reactor, const char *date, const char *naimen, int count, const char *cause)
    {
        m_faults.append();
        m_faults.fieldByName("ID").setAsInteger(id);
        m_faults.fieldByName("Reactor").setAsString(reactor);
        m_faults.fieldByName("NDate").setAsString(date);
        m_faults.fieldByName("Naimen").setAsString(naimen);
        m_faults.fieldByName("NCount").setAsInteger(count);
        m_faults.fieldByName("BriefCase").setAsString(cause);
        m_faults.post();
    }

    // The first argument is a failure's ID. Nothing here links the two datasets, so a parameter
    // expression does not narrow the failures, nor the other way round.
    void addParam(int fault, const char *param, const char *value)
    {
        m_params.append();
        m_params.fieldByName("IFaultek").setAsInteger(fault);
        m_params.fieldByName("Param").setAsString(param);
        m_params.fieldByName("Value").setAsString(value);
        m_params.post();
    }

    // An empty expression switches filtering off, so all rows come back. The filter stays on the
    // dataset after the call, and the next call replaces both text and switch. Keys are listed in
    // the dataset's own order, which the expected lists must follow.
    static std::vector<int> ids(db::DataSet &ds, const char *key, const QString &filter)
    {
        ds.setFilterText(filter.toStdString());
        ds.setFiltered(!filter.isEmpty());
        std::vector<int> out;
        for (ds.first(); !ds.eof(); ds.next())
            out.push_back(int(ds.fieldByName(key).asInteger()));
        return out;
    }

    db::DataSet m_faults;
    db::DataSet m_params;
};

TEST_F(BuiltExpressionsFilter, BasicExpressionsSelect)
{
    using namespace selection;
    struct Case {
        const char *name;
        BasicEntryTexts texts;
        MatchMode mode;
        std::vector<int> faults;
        std::vector<int> params;
    };
    // In the last case the record half is empty, so all three failures remain. Of the parameters,
    // T with 120 passes "T%" and "12%", P with 12 fails on the name and T with 5 on the value,
    // which leaves failure 1. The case called "anywhere" searches for "знос" and so finds both
    // spellings, while the exact "износ" finds one.
    const Case cases[] = {
        {"from the start", entries({{EntryNaimen, "Насос"}}), MatchMode::BeginPart, {1, 2}, {}},
        {"anywhere, case kept", entries({{EntryBriefCase, "знос"}}), MatchMode::MiddlePart, {1, 3}, {}},
        {"exact", entries({{EntryBriefCase, "износ"}}), MatchMode::ExectPart, {1}, {}},
        {"exact needs the whole text", entries({{EntryNaimen, "Насос"}}), MatchMode::ExectPart, {}, {}},
        {"date range and text",
         entries({{EntryDateFrom, "01.02.2005"}, {EntryDateTo, "31.12.2005"}, {EntryReactor, "РБМК-1"}}),
         MatchMode::BeginPart,
         {1},
         {}},
        {"counts compare as numbers",
         entries({{EntryNCountFrom, "1"}, {EntryNCountTo, "10"}}),
         MatchMode::BeginPart,
         {1, 2},
         {}},
        {"apostrophe", entries({{EntryNaimen, "Насос 'Б'"}}), MatchMode::ExectPart, {2}, {}},
        {"parameters", entries({{EntryParam, "T"}, {EntryValue, "12"}}), MatchMode::BeginPart, {1, 2, 3}, {1}},
    };
    for (const Case &c : cases) {
        const FilterExpressions e = buildBasicFilter(c.texts, c.mode);
        EXPECT_EQ(ids(m_faults, "ID", e.record), c.faults) << c.name;
        // Parameter keys are compared only when there is a parameter expression; otherwise the
        // empty list in the case says nothing about them.
        if (!e.param.isEmpty()) {
            EXPECT_EQ(ids(m_params, "IFaultek", e.param), c.params) << c.name;
        }
    }
}

TEST_F(BuiltExpressionsFilter, ExtendedExpressionsSelect)
{
    struct Case {
        const char *name;
        std::vector<ExtendedFilterRow> rows;
        std::vector<int> faults;
        std::vector<int> params;
    };
    // In the first case "Насос%" and the date bound, which includes its own day, keep failures 1
    // and 2, and "%12%" is found in both 120 and 12. With > instead of >= the failure of that day
    // drops out. The count rows ask for at least 1 and less than 3, so of 1, 3 and 0 only the
    // first passes.
    const Case cases[] = {
        {"the three example rows",
         {{"Наименование отказа", "=*", "Насос"}, {"Дата", ">=", "01.02.2005"}, {"Значение", "*=*", "12"}},
         {1, 2},
         {1, 2}},
        {"date after", {{"Дата", ">", "01.02.2005"}}, {2, 3}, {}},
        {"count bare", {{"Количество", ">=", "1"}, {"Количество", "<", "3"}}, {1}, {}},
        {"count unequal", {{"Количество", "<>", "3"}}, {1, 3}, {}},
        {"apostrophe", {{"Причина отказа", "=", "д'Артаньян"}}, {2}, {}},
    };
    for (const Case &c : cases) {
        const FilterExpressions e = selection::buildExtendedFilter(c.rows, resolveCaption);
        EXPECT_EQ(ids(m_faults, "ID", e.record), c.faults) << c.name;
        if (!e.param.isEmpty()) {
            EXPECT_EQ(ids(m_params, "IFaultek", e.param), c.params) << c.name;
        }
    }
}

// The builder writes a wildcard criterion on a date as it stands and reports nothing; it is the
// dataset that refuses the expression.
TEST_F(BuiltExpressionsFilter, EvaluatorRejectsWildcardCriteriaOnADate)
{
    const FilterExpressions e = selection::buildExtendedFilter({{"Дата", "=*", "01.02.2005"}}, resolveCaption);
    EXPECT_EQ(str(e.record), "NDate =*  '01.02.2005' ");
    // Both calls are inside the check, so it holds whether the text is refused when it is set or
    // when filtering is switched on.
    EXPECT_THROW(
        {
            m_faults.setFilterText(e.record.toStdString());
            m_faults.setFiltered(true);
        },
        db::DataSetError);
}

} // namespace
