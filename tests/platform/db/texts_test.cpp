// The engine's messages are made from the table of texts a program sets, the
// parts of a message put in by number.
#include <platform/db/errors.h>
#include <platform/db/filterexpr.h>
#include <platform/db/packet.h>
#include <platform/db/texts.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using namespace db;

TEST(Texts, FillInPutsThePartsInByNumber)
{
    const struct {
        const char *pattern;
        std::string filled;
    } cases[] = {
        {"%1 and %2", "a and b"},
        {"%2 before %1", "b before a"},
        {"%1%1", "aa"},
        {"100% of %1", "100% of a"}, // a % not before a number stays
        {"%3 is not given", "%3 is not given"},
        {"ends in %", "ends in %"},
        {"%10", "a0"}, // one digit only
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(fillIn(c.pattern, std::string("a"), "b"), c.filled);
    }
    // a part holding a placeholder is not filled again
    EXPECT_EQ(fillIn("%1 %2", "%2", "x"), "%2 x");
}

class OneColumn : public FilterResolver {
public:
    std::optional<FilterColumn> resolve(std::string_view name) const override
    {
        if (name == "A")
            return FilterColumn {0, DataType::Int32};
        return std::nullopt;
    }
};

std::string errorOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &e) {
        return e.what();
    }
    return {};
}

// The words a program sets are the words of every message after it; the
// layers of a reader's message (frame, what was read, where) each come from
// the table.
TEST(Texts, MessagesAreMadeOfTheTableSet)
{
    const Texts defaults = texts();
    const auto filter = [] { FilterExpression::compile("B = 1", OneColumn()); };
    const auto cutPacket = [] {
        Packet p;
        FieldDef f;
        f.name = "N";
        f.type = DataType::String;
        f.size = 10;
        p.fields = {f};
        p.status = {0};
        p.cells = {Value::fromText("abc")};
        const std::string bytes = writeBinaryPacket(p);
        readPacket(bytes.substr(0, bytes.size() - 1));
    };
    EXPECT_EQ(errorOf(filter), "Error in filter expression (position 1): unknown field \"B\"");
    const std::string cutDefault = errorOf(cutPacket);
    EXPECT_EQ(cutDefault.rfind("Damaged data packet: value, record 1, field \"N\": 3 bytes needed, 2 left (offset ", 0),
              0u)
        << cutDefault;

    Texts own = defaults;
    own.filterError = "[%2 @%1]";
    own.filterUnknownField = "?%1";
    own.damagedPacket = "<%1|%2>";
    own.bytesNeeded = "%1/%2/%3";
    own.valueAt = "v(%1)";
    own.recordFieldWhere = "r%1:%2";
    own.fieldWhere = "f%1";
    setTexts(own);
    EXPECT_EQ(errorOf(filter), "[?B @1]");
    const std::string cutOwn = errorOf(cutPacket);
    setTexts(defaults);
    EXPECT_EQ(cutOwn.rfind("<v(r1:fN)/3/2|", 0), 0u) << cutOwn;
    EXPECT_EQ(errorOf(filter), "Error in filter expression (position 1): unknown field \"B\"");
}

} // namespace
