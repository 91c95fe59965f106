/*
 * Compiles filter texts into expressions and checks which rows of a small fixed table they match,
 * or which error they raise. The column list, the resolver and the rows form one fixture tied
 * together by column position: the resolver turns a name into a position and a type, and a row
 * hands back the value at that position. Most of the matching tests reduce an expression to a
 * string of digits, one per row, and compare it with the expected string. Bad texts are expected
 * to fail during compiling with a DataSetError, before a row is read.
 */
#include "platform/db/errors.h"
#include "platform/db/filterexpr.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace db;

namespace {

struct Column {
    std::string name;
    DataType type;
};

// The position in this list is the column's identity: the resolver returns it and the rows are
// indexed by it. A column added in the middle shifts the values in rows() as well, and Naimen has
// to stay first because the last test builds rows that hold that one value.
const std::vector<Column> kColumns = {
    {"Naimen", DataType::String},
    {"NCount", DataType::Int32},
    {"NDate", DataType::DateTime},
    {"DDay", DataType::Date},
    {"Flag", DataType::Boolean},
    {"Ratio", DataType::Float},
    {"ExectNaimen", DataType::WideString},
    {"Имя поля", DataType::String},
    {"Код", DataType::String},
    {"IFaultek", DataType::Int64},
    {"Reactor", DataType::String},
    {"Param", DataType::String},
    {"Value", DataType::String},
};

// Compares byte by byte, so in the default "C" locale only the letters A to Z are folded. "naimen"
// finds Naimen, but a Cyrillic column name has to be given with exactly the same bytes.
bool sameNoCase(std::string_view a, std::string_view b)
{
    // Equal lengths are settled first because the loop indexes b with a's bounds.
    if (a.size() != b.size())
        return false;
    // The cast matters for Cyrillic names: their UTF-8 bytes are negative where char is signed,
    // and tolower is undefined for such values.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

class Resolver : public FilterResolver {
public:
    // An empty result is how an unknown name is reported; the rejected case "Foo = 1" expects it
    // to come out as an unknown field error.
    std::optional<FilterColumn> resolve(std::string_view name) const override
    {
        for (size_t i = 0; i < kColumns.size(); ++i)
            if (sameNoCase(kColumns[i].name, name))
                return FilterColumn {int(i), kColumns[i].type};
        return std::nullopt;
    }
};

class Row : public FilterRow {
public:
    explicit Row(std::vector<Value> values)
        : m_values(std::move(values))
    {
    }
    // The reference points into the row's own vector, so it is good only as long as the row lives.
    // An index past the end throws std::out_of_range instead of reading stray memory.
    const Value &value(int index) const override { return m_values.at(size_t(index)); }

private:
    std::vector<Value> m_values;
};

Value text(const char *s)
{
    return Value::fromText(s);
}
Value day(int y, int m, int d)
{
    return Value::fromDate(dayNumber(y, m, d));
}
// The time part is in milliseconds since midnight: 10:30 gives (10 * 60 + 30) * 60 * 1000 =
// 37800000.
Value stamp(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    return Value::fromDateTime(dayNumber(y, m, d), ((hh * 60 + mm) * 60 + ss) * 1000);
}

// Columns in kColumns order.
const std::vector<Row> &rows()
{
    // Gaps are placed on purpose for the null cases. The third row has nulls from DDay through
    // Код, and the fourth has an unassigned Naimen, which "is null" must also accept, and a null
    // NCount. ExectNaimen is null in the third row but empty text in the fourth, so "ExectNaimen =
    // ''" selects the fourth alone.
    static const std::vector<Row> r = {
        Row({text("Насос питательный"), Value::fromInt(3), stamp(2005, 2, 1), day(2005, 2, 1), Value::fromBool(true),
             Value::fromDouble(2.5), text("O'Brien valve"), text("альфа"), text("5"), Value::fromInt(3), text("Блок 1"),
             text("Давление"), text("15")}),
        Row({text("насос"), Value::fromInt(5), stamp(2005, 12, 31), day(2005, 12, 31), Value::fromBool(false),
             Value::fromDouble(0.1), text("Блок 1"), text("Бета"), text("12"), Value::fromInt(1), text("Блок 2"),
             text("Расход"), text("5.5")}),
        Row({text("Блок управления"), Value::fromInt(17), stamp(2005, 12, 31, 10, 30), Value(), Value(), Value(),
             Value(), Value(), Value(), Value::fromInt(17), text("Склад"), text("Давление пара"), text("7")}),
        Row({Value::unassigned(), Value(), stamp(2005, 1, 31, 23, 59, 59), day(2005, 1, 31), Value::fromBool(true),
             Value::fromDouble(-1), text(""), text("Альфа"), text("abc"), Value::fromInt(4), Value(), Value(),
             text("5")}),
    };
    return r;
}

// The first digit belongs to the first row, so "0100" means that only the second row matched.
std::string matchMask(const FilterExpression &e)
{
    std::string mask;
    for (const Row &row : rows())
        mask += e.matches(row) ? '1' : '0';
    return mask;
}

struct Accepted {
    const char *text;
    const char *mask; // one digit per row: 1 = the row matches
};

TEST(FilterExpression, AcceptedExpressionsSelectTheRightRows)
{
    // Nulls act differently under the two kinds of negation. "Naimen not like 'Нас%'" leaves out
    // the fourth row, whose name is null, while "not (NCount > 3)" takes it in: the comparison
    // with a null fails and the outer not turns that into a match. "Код > 2" shows text order on
    // digits: "5" and "abc" come after "2", but "12" comes before it, giving 1001. In "A or B and
    // NCount = 17" the first row matches through A alone; grouping the or first would give 0000.
    const Accepted cases[] = {
        // Forms the filter windows build: blanks after operands, doubled blanks, AND / and.
        {"Reactor like 'Блок%' AND  NDate >= '01.02.2005'  AND NCount <= '3' ", "1000"},
        {"Param like '%Давл%'  and Value like '%5%' ", "1000"},
        {"Naimen like 'Нас%' and NDate >= '01.02.2005'", "1000"},
        {"NDate > '01.01.2000' and NCount =  5 ", "0100"},
        {"NDate >=  '01.02.2005' ", "1110"},
        {"(Value like '%5%') and IFaultek = 1", "0100"},
        {"(Value like '%5%') and IFaultek = 17", "0000"},
        {"ExectNaimen like '%O''Brien%' ", "1000"},
        // like: prefix, part, suffix, exact, _ on a Cyrillic letter, % inside; case-sensitive.
        {"Naimen like 'Нас%'", "1000"},
        {"Naimen like 'нас%'", "0100"},
        {"Naimen like '%нас%'", "0100"},
        {"Naimen like '%ос%'", "1100"},
        {"Naimen like '%ния'", "0010"},
        {"Naimen like '_асос%'", "0000"}, // _ is a plain letter: only % is a wildcard
        {"Naimen like 'Блок%ния'", "0010"},
        {"Naimen like 'Н%с%й'", "1000"},
        {"Naimen like 'насос'", "0100"},
        {"Naimen like '%'", "1110"},
        {"Naimen not like 'Нас%'", "0110"},
        {"'насос' like Naimen", "0100"},
        {"IFaultek like '1%'", "0110"}, // other types match by their display text
        {"NDate like '31.12%'", "0110"},
        // Text comparisons: exact equality, Russian order with case as tie-break, nulls never compare.
        {"Naimen = 'насос'", "0100"},
        {"Naimen = 'Насос'", "0000"},
        {"Naimen <> 'насос'", "1010"},
        {"Naimen > 'Насос'", "1000"},
        {"Naimen < 'В'", "0010"},
        {"'В' > Naimen", "0010"},
        {"ExectNaimen = ''", "0001"},
        {"Naimen is null", "0001"},
        {"Naimen IS NOT NULL", "1110"},
        // Numbers: bare, quoted, with blanks, decimals; literal on the left.
        {"NCount = 5", "0100"},
        {"NCount <= '3'", "1000"},
        {"NCount >= ' 5 '", "0110"},
        {"NCount > 4.5", "0110"},
        {"5 < NCount", "0010"},
        {"NCount <> 3", "0110"},
        {"Ratio > 0.2", "1000"},
        {"Ratio = '2,5'", "1000"},
        {"Ratio >= -1", "1101"},
        {"Ratio < 0", "0001"},
        // A number against a text column compares as text.
        {"Код = 5", "1000"},
        {"Код = '5'", "1000"},
        {"Код > 2", "1001"},
        // Date-time against a date: the date stands for its midnight.
        {"NDate >= '01.02.2005'", "1110"},
        {"NDate <= '31.12.2005'", "1101"},
        {"NDate > '31.01.2005'", "1111"},
        {"NDate = '31.12.2005'", "0100"},
        {"NDate >= '31.12.2005 10:30'", "0010"},
        {"'01.02.2005' <= NDate", "1110"},
        {"DDay >= '01.02.2005' and DDay <= '31.12.2005'", "1100"},
        {"DDay < '1.2.05'", "0001"},
        {"DDay = '31.12.49'", "0000"},
        // Booleans.
        {"Flag = 'True'", "1001"},
        {"Flag = false", "0100"},
        {"Flag <> TRUE", "0100"},
        // Column names: brackets, double quotes, Cyrillic, any letter case.
        {"[Имя поля] = 'альфа'", "1000"},
        {"\"Имя поля\" like '%льфа'", "1001"},
        {"naimen LIKE 'Нас%' AnD ncount=3", "1000"},
        {"Naimen like 'Нас%'\tand\n\n NCount   <=   '3'  ", "1000"},
        // Column against column.
        {"NCount = IFaultek", "1010"},
        {"IFaultek <> NCount", "0100"},
        // Precedence: not > and > or; parentheses.
        {"Naimen like 'Нас%' or Naimen like 'нас%' and NCount = 17", "1000"},
        {"(Naimen like 'Нас%' or Naimen like 'нас%') and NCount = 5", "0100"},
        {"(Naimen like 'Блок%' or NCount = 5) and not Flag = true", "0110"},
        {"not (NCount > 3)", "1001"},
        {"not not NCount = 3", "1000"},
        {"((NCount = 3))", "1000"},
        // Constants.
        {"1 = 1", "1111"},
        {"'a' = 'b'", "0000"},
        {"Naimen = null", "0000"},
    };
    Resolver resolver;
    FormatSettings settings; // dd.MM.yyyy, decimal comma
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // An exception from one case is turned into a failure here, so the remaining cases still
        // run.
        try {
            FilterExpression e = FilterExpression::compile(c.text, resolver, settings);
            EXPECT_FALSE(e.isEmpty());
            EXPECT_EQ(matchMask(e), c.mask);
        } catch (const DataSetError &err) {
            ADD_FAILURE() << err.what();
        }
    }
}

TEST(FilterExpression, BlankTextAcceptsEverything)
{
    Resolver resolver;
    for (const char *text : {"", "  \t\n "}) {
        FilterExpression e = FilterExpression::compile(text, resolver);
        EXPECT_TRUE(e.isEmpty());
        EXPECT_EQ(matchMask(e), "1111");
    }
    // An expression that was never compiled must accept rows just like one compiled from blank
    // text.
    FilterExpression none;
    EXPECT_TRUE(none.matches(rows()[0]));
}

TEST(FilterExpression, DatesFollowTheConfiguredFormat)
{
    Resolver resolver;
    FormatSettings settings;
    settings.shortDateFormat = "MM/dd/yyyy";
    EXPECT_EQ(matchMask(FilterExpression::compile("DDay = '12/31/2005'", resolver, settings)), "0100");
    // The literal is read with the configured format while compiling, so a date in another layout
    // fails here and not when a row is tested.
    EXPECT_THROW(FilterExpression::compile("DDay = '31.12.2005'", resolver, settings), DataSetError);
}

TEST(FilterExpression, MovedExpressionKeepsItsTree)
{
    Resolver resolver;
    FilterExpression a = FilterExpression::compile("NCount = 5", resolver);
    FilterExpression b(std::move(a));
    EXPECT_EQ(matchMask(b), "0100");
    // The target was moved from two lines earlier, so this also requires that a moved-from
    // expression can be assigned again.
    a = std::move(b);
    EXPECT_EQ(matchMask(a), "0100");
}

// The position counts from 1, and the problem is the message text that follows the position.
struct Rejected {
    const char *text;
    int position;
    const char *problem;
};

TEST(FilterExpression, RejectedExpressionsNameProblemAndPosition)
{
    // Errors at the end of the text point one past the last character: "Naimen" has six, so the
    // missing operator is at 7. Unclosed quotes and brackets are reported where they open. In the
    // case with Поле the name starts at character 20, though its UTF-8 byte offset would be 23,
    // since the three letters in the quotes take two bytes each.
    const Rejected cases[] = {
        {"Foo = 1", 1, "unknown field \"Foo\""},
        {"Naimen = 'ааа' and Поле = 1", 20, "unknown field \"Поле\""}, // position counts characters
        {"Naimen like Насос", 13, "unknown field \"Насос\""},
        {"Naimen = 'abc", 10, "unclosed quote"},
        {"[Naimen = 'a'", 1, "unclosed square bracket"},
        {"Naimen 'abc'", 8, "comparison operator expected"},
        {"Naimen", 7, "comparison operator expected"},
        {"Naimen = 'a' 'b'", 14, "unexpected text after the expression"},
        {"Naimen like 'a' )", 17, "unexpected text after the expression"},
        {"()", 1, "empty expression in parentheses"},
        {"NCount = 1 and ( )", 16, "empty expression in parentheses"},
        {"(Naimen = 'a'", 1, "unclosed parenthesis"},
        {"NDate >= '32.13.2005'", 10, "invalid date '32.13.2005'"},
        {"NDate >=  '' ", 11, "invalid date ''"},
        {"NDate > 5", 9, "quoted date expected"},
        {"NCount <= 'три'", 11, "invalid number 'три'"},
        {"NCount = 5x", 10, "invalid number"},
        {"NDate =* '01.02.2005'", 8, "invalid character \"*\""},
        {"NCount *=*  5 ", 8, "invalid character \"*\""},
        {"Naimen like 'a' and", 20, "value or field name expected"},
        {"Naimen = ", 10, "value or field name expected"},
        {"Flag = 'да'", 8, "invalid logical value 'да'"},
        {"Naimen is 5", 11, "null expected"},
        {"Naimen not = 'a'", 12, "like expected"},
    };
    Resolver resolver;
    FormatSettings settings;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            FilterExpression::compile(c.text, resolver, settings);
            ADD_FAILURE() << "accepted";
        } catch (const DataSetError &err) {
            // The whole message is compared, prefix included, so a change of wording in the
            // compiler has to be repeated here.
            EXPECT_EQ(std::string(err.what()),
                      "Error in filter expression (position " + std::to_string(c.position) + "): " + c.problem);
        }
    }
}

} // namespace

// Only % is a wildcard; a backslash makes the % or backslash after it a
// letter, and is itself before anything else.
TEST(FilterExpression, LikeHasPercentAsItsOnlyWildcard)
{
    struct Case {
        const char *text;
        const char *pattern;
        bool matches;
    };
    // C++ halves the backslashes before the filter sees them: "50\\% %" is the pattern 50\% %, a
    // literal percent sign, a blank and then a wildcard. In "a%bc%c" against "abc" the piece "bc"
    // uses up the text and nothing is left for the final "c", so there is no match.
    const Case cases[] = {
        {"Иванов", "Иван_в", false},
        {"Иван_в", "Иван_в", true},
        {"Иван_вич", "Иван_в%", true},
        {"Иванович", "Иван_в%", false},
        {"a_b", "%_%", true},
        {"ab", "%_%", false},
        {"50% воды", "50\\% %", true},
        {"500 воды", "50\\%%", false},
        {"5000", "50%", true},
        {"50%", "%\\%", true},
        {"50", "%\\%", false},
        {"10%_x", "%\\%\\_x", false}, // \_ is a backslash and a letter
        {"10%\\_x", "%\\%\\_x", true},
        {"C:\\temp", "C:\\temp", true}, // a lone backslash is itself
        {"C:\\temp", "C:\\\\temp", true},
        {"C:\\\\temp", "C:\\\\temp", false},
        {"%_%", "\\%\\_\\%", false},
        {"%\\_%", "\\%\\_\\%", true},
        {"abcabc", "a%c%c", true},
        {"abc", "a%bc%c", false},
        {"aXbXc", "a%b%c", true},
        {"ac", "a%c%", true},
        {"", "%", true},
        {"", "", true},
        {"x", "", false},
        {"оборудование", "обо%ование", true},
        {"обование", "обо%ование", false}, // the pieces may not overlap
    };
    for (const Case &c : cases) {
        std::string literal;
        // A quote inside a filter literal is written twice; a single one would end the literal
        // early.
        for (const char *p = c.pattern; *p; ++p)
            literal += *p == '\'' ? std::string("''") : std::string(1, *p);
        // The temporary resolver is gone once this statement ends, so the compiled expression must
        // work without it when matches() is called below.
        FilterExpression e = FilterExpression::compile("Naimen like '" + literal + "'", Resolver());
        // One value is enough, because the filter names only Naimen and that is column 0.
        const Row row({Value::fromText(c.text)});
        EXPECT_EQ(e.matches(row), c.matches) << c.text << " like " << c.pattern;
    }
}
