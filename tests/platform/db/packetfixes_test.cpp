// Packets as other writers make them: text that must be valid, names that
// must make well-formed XML, values and properties that must keep their type.

#include "platform/db/errors.h"
#include "platform/db/packet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace db;

const std::filesystem::path kDir = std::filesystem::path(FAULTEK_FIXTURES_DIR) / "datapacket";

[[maybe_unused]] std::string readFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

#define REQUIRE_FIXTURES()                                                                          \
    if (!std::filesystem::exists(kDir))                                                            \
    GTEST_SKIP() << "sample packets not found in " << kDir.string()

std::string errorOf(std::string_view bytes)
{
    try {
        readPacket(bytes);
    } catch (const PacketError &e) {
        return e.what();
    }
    return {};
}

std::string utf8Row(const std::string &value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA>"
           "<FIELDS><FIELD attrname=\"A\" fieldtype=\"string.uni\" WIDTH=\"20\"/></FIELDS><PARAMS/></METADATA>"
           "<ROWDATA><ROW A=\""
        + value + "\"/></ROWDATA></DATAPACKET>";
}

// The fuzzer's four crashes had one cause: an encoded surrogate read from
// UTF-8 XML came back from the binary writer as another character.
TEST(PacketText, MalformedUtf8InXmlIsRefusedWithItsOffset)
{
    const std::string prefix = utf8Row("");
    const size_t at = prefix.find("A=\"\"") + 3;
    const std::pair<const char *, std::string> cases[] = {
        {"encoded surrogate", "\xED\xA0\x80"},
        {"encoded low surrogate", "ab\xED\xBF\xBF"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"cut sequence", "\xD0"},
        {"lone continuation", "\x80"},
    };
    for (const auto &[what, bad] : cases) {
        SCOPED_TRACE(what);
        const std::string lead = std::string(what) == "encoded low surrogate" ? "ab" : "";
        const std::string message = errorOf(utf8Row(bad));
        ASSERT_FALSE(message.empty());
        EXPECT_NE(message.find("смещение " + std::to_string(at + lead.size())), std::string::npos) << message;
    }
    // Valid text of every length of sequence reads as it is.
    const std::string good = "a\xD0\xAF\xE2\x82\xAC\xF0\x9F\x98\x80";
    const Packet p = readPacket(utf8Row(good));
    ASSERT_EQ(p.recordCount(), 1u);
    EXPECT_EQ(p.cell(0, 0).toText(), good);
}

TEST(PacketText, LoneSurrogateInBinaryWideTextIsRefused)
{
    Packet p;
    FieldDef f;
    f.name = "W";
    f.type = DataType::WideString;
    f.size = 10;
    p.fields.push_back(f);
    p.status.push_back(0);
    p.cells.push_back(Value::fromText("ab"));
    std::string bytes = writeBinaryPacket(p);
    const std::string units("a\0b\0", 4);
    const size_t at = bytes.find(units);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 2, 2, std::string("\x00\xD8", 2)); // a high surrogate with nothing after it
    const std::string message = errorOf(bytes);
    EXPECT_NE(message.find("UTF-16"), std::string::npos) << message;
    EXPECT_NE(message.find("смещение 2"), std::string::npos) << message;
}

} // namespace
