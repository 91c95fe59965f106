// Packets as other writers make them: text that must be valid, names that
// must make well-formed XML, values and properties that must keep their type.

#include "platform/db/errors.h"
#include "platform/db/packet.h"

#include "samplepackets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace db;

using samples::kDir;
using samples::readFile;

// Runs readPacket and hands back the message of the PacketError it throws. An empty string means
// the bytes were accepted, so a test that expects a refusal has to look for text in the result. An
// exception of another type passes through and fails the test.
std::string errorOf(std::string_view bytes)
{
    try {
        readPacket(bytes);
    } catch (const PacketError &e) {
        return e.what();
    }
    return {};
}

// The value goes between the quotes as raw bytes, with no escaping, so a caller can put broken
// UTF-8 there and still know where it lies. A quote, < or & in the value would change the XML
// itself.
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
    // The match starts at the letter A, and A, = and the opening quote take three bytes, so this
    // is the offset of the value's first byte. It holds for any value, since the text before it
    // never changes.
    const size_t at = prefix.find("A=\"\"") + 3;
    const std::pair<const char *, std::string> cases[] = {
        {"encoded surrogate", "\xED\xA0\x80"}, {"encoded low surrogate", "ab\xED\xBF\xBF"},
        {"overlong slash", "\xC0\xAF"},        {"overlong three bytes", "\xE0\x80\xAF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"}, {"cut sequence", "\xD0"},
        {"lone continuation", "\x80"},
    };
    for (const auto &[what, bad] : cases) {
        SCOPED_TRACE(what);
        // This case alone has two good bytes before the bad sequence, so the offset expected is at
        // + 2: the error must point to the sequence itself, not to the start of the value.
        const std::string lead = std::string(what) == "encoded low surrogate" ? "ab" : "";
        const std::string message = errorOf(utf8Row(bad));
        ASSERT_FALSE(message.empty());
        EXPECT_NE(message.find("offset " + std::to_string(at + lead.size())), std::string::npos) << message;
    }
    // far into a long document, past the decoder's buffer
    std::string longText;
    // 30000 letters of two bytes put the bad sequence 60000 bytes into the value. The offset must
    // still count from the start of the document, not from the start of whatever piece was being
    // decoded.
    for (int i = 0; i < 30000; ++i)
        longText += "\xD0\xAF";
    const std::string longMessage = errorOf(utf8Row(longText + "\xED\xA0\x80"));
    EXPECT_NE(longMessage.find("offset " + std::to_string(at + longText.size())), std::string::npos) << longMessage;
    // Valid text of every length of sequence reads as it is.
    const std::string good = "a\xD0\xAF\xE2\x82\xAC\xF0\x9F\x98\x80";
    const Packet p = readPacket(utf8Row(good));
    ASSERT_EQ(p.recordCount(), 1u);
    EXPECT_EQ(p.cell(0, 0).toText(), good);
}

TEST(PacketText, LoneSurrogateInBinaryWideTextIsRefused)
{
    // The packet is written whole and then damaged in place, so that the surrogate is the one
    // thing wrong with it and the length in front of the text still fits.
    Packet p;
    FieldDef f;
    f.name = "W";
    f.type = DataType::WideString;
    f.size = 10;
    p.fields.push_back(f);
    p.status.push_back(0);
    p.cells.push_back(Value::fromText("ab"));
    std::string bytes = writeBinaryPacket(p);
    // "ab" as little-endian UTF-16 is 61 00 62 00. The length is given because a plain literal
    // would end at its first zero byte. Replacing the two bytes at at + 2 turns the b into the
    // unit D800.
    const std::string units("a\0b\0", 4);
    const size_t at = bytes.find(units);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 2, 2, std::string("\x00\xD8", 2)); // a high surrogate with nothing after it
    const std::string message = errorOf(bytes);
    EXPECT_NE(message.find("UTF-16"), std::string::npos) << message;
    EXPECT_NE(message.find("offset 2"), std::string::npos) << message;
}

} // namespace

namespace {

// A packet of one record: one status byte, and one cell for each field. Both arguments are taken
// by value and moved in, so a caller may pass temporaries or keep its own copy.
Packet oneField(FieldDef f, Value v)
{
    Packet p;
    p.fields.push_back(std::move(f));
    p.status.push_back(0);
    p.cells.push_back(std::move(v));
    return p;
}

FieldDef textField(const char *name, int size = 20)
{
    FieldDef f;
    f.name = name;
    f.type = DataType::String;
    f.size = size;
    return f;
}

// Gives the text after the first from, up to the next to. With no from the result is empty, and
// with no to it is the rest of the string, so a missing end mark shows up as a long wrong value.
std::string between(const std::string &s, const std::string &from, const std::string &to)
{
    const size_t a = s.find(from);
    if (a == std::string::npos)
        return {};
    const size_t b = s.find(to, a + from.size());
    return s.substr(a + from.size(), b == std::string::npos ? std::string::npos : b - a - from.size());
}

} // namespace

// Space ( ) # * ! $ % ? and / become _ in the XML name, and so does anything
// else an XML name cannot hold; the real name is kept in fieldname.
TEST(PacketXmlNames, FieldNamesMakeWellFormedAttributeNames)
{
    // Each unfit character becomes one underscore and runs are not joined: in "Length (cm)" the
    // space and the bracket give two. A leading digit is replaced, not prefixed, so "1st" gives
    // "_st". Cyrillic letters and № are allowed in XML names and stay, while the colon, though XML
    // permits it, is replaced too.
    const std::pair<const char *, const char *> cases[] = {
        {"Length (cm)", "Length__cm_"},
        {"State/Prov", "State_Prov"},
        {"A#*!$%?B", "A______B"},
        {"a&b<c>\"d'e=f", "a_b_c__d_e_f"},
        {"1st", "_st"},
        {"Цена, руб.", "Цена__руб."},
        {"№ п/п", "№_п_п"},
        {"Plain_Name-2.x", "Plain_Name-2.x"},
        {"Time:Start", "Time_Start"},
    };
    for (const auto &[name, xmlName] : cases) {
        SCOPED_TRACE(name);
        const Packet p = oneField(textField(name), Value::fromText("v"));
        // UTF-8 output lets the Cyrillic names be compared byte for byte with the literals above.
        const std::string xmlText = writeXmlPacket(p, XmlEncoding::Utf8);
        EXPECT_EQ(between(xmlText, "attrname=\"", "\""), xmlName);
        EXPECT_NE(xmlText.find(std::string(" ") + xmlName + "=\"v\""), std::string::npos) << xmlText;
        // Reading must bring back the real name, not the XML one, and must still find the cell,
        // which the row holds under the XML name.
        const Packet back = readXmlPacket(xmlText);
        ASSERT_EQ(back.fields.size(), 1u);
        EXPECT_EQ(back.fields[0].name, name);
        EXPECT_EQ(back.cell(0, 0).toText(), "v");
    }
}

TEST(PacketXmlNames, CustolyStateProvAsItsTwinNamesIt)
{
    REQUIRE_FIXTURES();
    const std::string xmlText = writeXmlPacket(readPacket(readFile(kDir / "custoly.cds")));
    EXPECT_NE(xmlText.find("fieldname=\"State/Prov\" attrname=\"State_Prov\""), std::string::npos);
    // The real name may stand as the value of fieldname, where a quote and a space follow it. With
    // =" right after it, it would be an attribute name, and the slash would make the XML
    // ill-formed.
    EXPECT_EQ(xmlText.find("State/Prov=\""), std::string::npos);
    // the twin's rows name the column the same way
    const Packet twin = readPacket(readFile(kDir / "custoly.xml"));
    const Packet mine = readXmlPacket(xmlText);
    ASSERT_EQ(twin.recordCount(), mine.recordCount());
    EXPECT_EQ(twin.cells, mine.cells);
}

namespace {

// Ends inside the open FIELDS element: each user goes on with its FIELD elements and then closes
// FIELDS, METADATA and DATAPACKET.
const std::string kHead = "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";

// Builds the 16 raw bytes of a stamp: six 16-bit parts, low byte first, then the milliseconds in
// 32 bits. The year 1995 is 0x07CB and gives CB 07. Nothing is checked, so the tests can also make
// a month 13.
std::string sqlStamp(int y, int mo, int d, int h, int mi, int s, uint32_t ms)
{
    std::string raw;
    for (int part : {y, mo, d, h, mi, s}) {
        raw += char(part & 0xFF);
        raw += char((part >> 8) & 0xFF);
    }
    for (int i = 0; i < 4; ++i)
        raw += char((ms >> (8 * i)) & 0xFF);
    return raw;
}

FieldDef stampField()
{
    FieldDef f;
    f.name = "Stamp";
    f.type = DataType::SqlTimeStamp;
    return f;
}

} // namespace

TEST(PacketSqlDateTime, XmlTextReadsAndBinaryRoundTripsThroughIt)
{
    const Packet fromXml = readPacket(kHead
                                      + "<FIELD attrname=\"Stamp\" fieldtype=\"SQLdateTime\"/></FIELDS><PARAMS/>"
                                        "</METADATA><ROWDATA><ROW Stamp=\"19950202T01:05:03000\"/>"
                                        "<ROW Stamp=\"19881228\"/></ROWDATA></DATAPACKET>");
    ASSERT_EQ(fromXml.recordCount(), 2u);
    EXPECT_EQ(fromXml.cell(0, 0).rawString(), sqlStamp(1995, 2, 2, 1, 5, 3, 0));
    // A date with no time part reads as midnight, with the same 16 bytes as a stamp whose time
    // fields are all zero.
    EXPECT_EQ(fromXml.cell(1, 0).rawString(), sqlStamp(1988, 12, 28, 0, 0, 0, 0));
    struct Case {
        std::string raw;
        const char *text; // nullptr: no date, so base64
    };
    // The last two have no text form: there is no month 13, and 5000 milliseconds do not fit the
    // three digits at the end. A stamp at midnight is written as the date alone.
    const Case cases[] = {
        {sqlStamp(1995, 2, 2, 1, 5, 3, 0), "19950202T01:05:03000"},
        {sqlStamp(2024, 2, 29, 23, 59, 59, 999), "20240229T23:59:59999"},
        {sqlStamp(1988, 12, 28, 0, 0, 0, 0), "19881228"},
        {sqlStamp(2001, 13, 1, 0, 0, 0, 0), nullptr},
        {sqlStamp(2001, 1, 1, 0, 0, 0, 5000), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "base64");
        const Packet p = oneField(stampField(), Value::fromBytes(c.raw));
        const std::string binary = writeBinaryPacket(p);
        // Each stamp goes from binary to XML and back to binary, and the last check wants the very
        // same bytes. The base64 cases thus keep even a value that is no date.
        const std::string xmlText = writeXmlPacket(readBinaryPacket(binary));
        EXPECT_NE(xmlText.find("fieldtype=\"SQLdateTime\""), std::string::npos);
        if (c.text) {
            EXPECT_NE(xmlText.find(std::string("Stamp=\"") + c.text + "\""), std::string::npos) << xmlText;
        } else {
            // As a date both of these stamps would start with 2001. Their base64 starts with 0Q,
            // from the bytes D1 07 of the year, so the search cannot hit it by chance.
            EXPECT_EQ(xmlText.find("Stamp=\"20"), std::string::npos) << xmlText;
        }
        EXPECT_EQ(writeBinaryPacket(readXmlPacket(xmlText)), binary);
    }
}

TEST(PacketFieldProperties, ParamChildrenKeepTheirTypeAndRoundTripFlag)
{
    const std::string text = kHead
        + "<FIELD attrname=\"A\" fieldtype=\"i4\" ORIGIN=\"T.A\"><PARAM Name=\"PROVFLAGS\" Value=\"3\" Type=\"ui2\""
          " Roundtrip=\"True\"/><PARAM Name=\"MAXV\" Value=\"-12\" Type=\"i4\"/>"
          "<PARAM Name=\"SHOWN\" Value=\"TRUE\" Type=\"boolean\"/></FIELD></FIELDS><PARAMS/></METADATA>"
          "<ROWDATA><ROW A=\"1\"/></ROWDATA></DATAPACKET>";
    const Packet p = readPacket(text);
    ASSERT_EQ(p.fields.size(), 1u);
    const std::vector<PacketProperty> &props = p.fields[0].otherProperties;
    // The ORIGIN attribute comes first, then the three PARAM children in the order they are
    // written. The checks below go by position, so this order is part of what is tested.
    ASSERT_EQ(props.size(), 4u);
    EXPECT_EQ(props[0].name, "ORIGIN");
    EXPECT_EQ(props[1].name, "PROVFLAGS");
    EXPECT_EQ(props[1].typeWord, 0x80020002u); // UINT16 with the round-trip flag
    EXPECT_EQ(props[1].value, std::string("\x03\x00", 2));
    // The low half of the type word is the size of the value in bytes, 4 here and 2 above, and
    // without Roundtrip the top bit stays clear. The value is little-endian two's complement, so
    // -12 is F4 FF FF FF.
    EXPECT_EQ(props[2].typeWord, 0x00010004u);
    EXPECT_EQ(props[2].value, std::string("\xF4\xFF\xFF\xFF", 4));
    EXPECT_EQ(props[3].name, "SHOWN");
    // Through XML and through binary they stay what they are.
    const Packet viaXml = readPacket(writeXmlPacket(p));
    EXPECT_EQ(viaXml.fields[0].otherProperties, props);
    const Packet viaBinary = readPacket(writeBinaryPacket(p));
    EXPECT_EQ(viaBinary.fields[0].otherProperties, props);
    // The detour through binary must not change the XML at all, which also covers what the
    // comparison of properties leaves out.
    EXPECT_EQ(writeXmlPacket(viaBinary), writeXmlPacket(p));
    // A plain string property stays an attribute.
    EXPECT_NE(writeXmlPacket(p).find("fieldtype=\"i4\" ORIGIN=\"T.A\">"), std::string::npos) << writeXmlPacket(p);
}

TEST(PacketBcd, FixedPointKeepsItsDeclaredDecimals)
{
    const std::string text = kHead
        + "<FIELD attrname=\"Price\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"8\"/></FIELDS><PARAMS/></METADATA>"
          "<ROWDATA><ROW Price=\"646.00\"/><ROW Price=\"646.5\"/><ROW Price=\"-0.25\"/><ROW Price=\"12\"/></ROWDATA>"
          "</DATAPACKET>";
    const Packet p = readPacket(text);
    // Checked on the packet as read and again after a trip through binary, so the two decimals
    // have to survive in both. 646.5 comes out as 646.50 and 12 as 12.00.
    for (const Packet &q : {p, readBinaryPacket(writeBinaryPacket(p))}) {
        const std::string out = writeXmlPacket(q);
        for (const char *v : {"\"646.00\"", "\"646.50\"", "\"-0.25\"", "\"12.00\""})
            EXPECT_NE(out.find(std::string("Price=") + v), std::string::npos) << v << "\n" << out;
        // and the text gives back the same value bytes
        EXPECT_EQ(writeBinaryPacket(readXmlPacket(out)), writeBinaryPacket(q));
    }
}

// Without a change log the rows go in the default order: key order when the
// packet's DEFAULT_ORDER asks for it.
TEST(PacketCompact, RowsFollowTheDefaultOrder)
{
    Packet p;
    FieldDef id, name;
    id.name = "ID";
    id.type = DataType::Int32;
    name.name = "Name";
    name.type = DataType::String;
    name.size = 10;
    p.fields = {id, name};
    // The two rows with ID 1 are stored with б before а, so an order by ID alone, which keeps ties
    // as stored, differs from one by ID and then name.
    const std::pair<int, const char *> rows[] = {{3, "в"}, {1, "б"}, {2, "а"}, {1, "а"}};
    for (const auto &[k, n] : rows) {
        p.status.push_back(0);
        p.cells.push_back(Value::fromInt(k));
        p.cells.push_back(Value::fromText(n));
    }
    // Makes a copy of the packet with a DEFAULT_ORDER: a count in four bytes, then a 16-bit number
    // for each key, low byte first. Fields are numbered from 1 and the bit 0x8000 means
    // descending, so {0x8001, 2} is 02 00 00 00 01 80 02 00. Only the first count byte is filled,
    // enough for these short lists.
    auto withOrder = [&](std::vector<uint16_t> fields) {
        Packet q = p;
        std::string v(4, '\0');
        v[0] = char(fields.size());
        for (uint16_t f : fields) {
            v += char(f & 0xFF);
            v += char(f >> 8);
        }
        q.properties.push_back({"DEFAULT_ORDER", 0x00820002, v});
        return q;
    };
    auto order = [](const Packet &q) {
        std::string s;
        for (size_t r = 0; r < q.recordCount(); ++r)
            s += std::to_string(q.cell(r, 0).toInt()) + q.cell(r, 1).toText() + " ";
        return s;
    };
    EXPECT_EQ(order(compactPacket(p)), "3в 1б 2а 1а ");
    EXPECT_EQ(order(compactPacket(withOrder({1}))), "1б 1а 2а 3в ");
    EXPECT_EQ(order(compactPacket(withOrder({1, 2}))), "1а 1б 2а 3в ");
    // ID descending puts 3 and 2 first. The second key stays ascending, so а comes before б among
    // the two rows with ID 1.
    EXPECT_EQ(order(compactPacket(withOrder({0x8001, 2}))), "3в 2а 1а 1б ");
    EXPECT_EQ(order(compactPacket(withOrder({2, 1}))), "1а 2а 1б 3в ");
    EXPECT_EQ(order(compactPacket(withOrder({9}))), "3в 1б 2а 1а "); // no such field: as they are
}

TEST(PacketCompact, SampleWithADefaultOrderComesOutInKeyOrder)
{
    REQUIRE_FIXTURES();
    for (const char *name : {"country.cds", "customer.cds", "employee.cds"}) {
        SCOPED_TRACE(name);
        const Packet p = readPacket(readFile(kDir / name));
        const PacketProperty *order = p.property("DEFAULT_ORDER");
        ASSERT_NE(order, nullptr);
        // The byte at 4 is the low byte of the first key, just after the four-byte count. Fields
        // are numbered from 1 there and from 0 in cell(), hence the minus one. Only this first key
        // is checked, and equal neighbours are allowed.
        const size_t key = size_t(uint8_t(order->value[4])) - 1;
        const Packet c = compactPacket(p);
        for (size_t r = 1; r < c.recordCount(); ++r)
            EXPECT_LE(Value::compare(c.cell(r - 1, key), c.cell(r, key)), 0) << r;
    }
}

TEST(PacketUnsupported, NestedTablesAndReferencesSayNotSupportedAndNameTheField)
{
    const std::string nested = kHead
        + "<FIELD attrname=\"Orders\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"N\" fieldtype=\"i4\"/></FIELDS>"
          "<PARAMS/></FIELD></FIELDS><PARAMS/></METADATA><ROWDATA><ROW><Orders><ROWOrders N=\"1\"/></Orders></ROW>"
          "</ROWDATA></DATAPACKET>";
    const std::string message = errorOf(nested);
    EXPECT_NE(message.find("not supported"), std::string::npos) << message;
    EXPECT_NE(message.find("\"Orders\""), std::string::npos) << message;
    // An intact packet of an unsupported kind must not be reported as a broken one, or a user
    // would go looking for damage that is not there.
    EXPECT_EQ(message.find("Damaged"), std::string::npos) << message;

    // the same in the binary form: a nested table with a record
    Packet withNested;
    FieldDef lines;
    lines.name = "Lines";
    lines.type = DataType::NestedTable;
    // Fields lie in one flat list and childCount says how many of those that follow belong inside
    // this one, so Qty is a column of Lines and not of the packet.
    lines.childCount = 1;
    FieldDef qty = textField("Qty");
    withNested.fields = {lines, qty};
    std::string binary = writeBinaryPacket(withNested);
    // The packet is written without rows and its record count is then patched from 0 to 1. No row
    // bytes follow, so the reader has to refuse the nested table before it misses the data.
    binary[14] = 1; // one record
    const std::string binaryMessage = errorOf(binary);
    EXPECT_NE(binaryMessage.find("not supported"), std::string::npos) << binaryMessage;
    EXPECT_NE(binaryMessage.find("\"Lines\""), std::string::npos) << binaryMessage;
    EXPECT_EQ(binaryMessage.find("Damaged"), std::string::npos) << binaryMessage;

    FieldDef ref;
    ref.name = "Owner";
    ref.type = DataType::Reference;
    ref.typeWord = 0x000F0008;
    const Packet p = oneField(ref, Value::fromBytes(std::string(8, '\1')));
    // The error comes from the writer here, so errorOf, which only reads, cannot be used.
    // ADD_FAILURE is reached only when nothing was thrown.
    try {
        writeXmlPacket(p);
        ADD_FAILURE() << "a reference written to XML";
    } catch (const PacketError &e) {
        EXPECT_NE(std::string(e.what()).find("not supported"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("\"Owner\""), std::string::npos) << e.what();
    }
}

namespace {

FieldDef blobField(const char *name)
{
    FieldDef f;
    f.name = name;
    f.type = DataType::Blob;
    f.subtype = "Graphics";
    return f;
}

FieldDef intField(const char *name)
{
    FieldDef f;
    f.name = name;
    f.type = DataType::Int32;
    return f;
}

} // namespace

// An edited record keeps its picture as "not changed": the version it
// replaced holds the bytes. The XML form has no such state, so the picture
// is written in full, through a chain of edits too.
TEST(PacketXmlBlobs, EditedVersionsKeepTheBlobTheyInherit)
{
    Packet p;
    p.fields = {intField("ID"), blobField("Picture")};
    // The length is given because the bytes include a zero, at which a plain literal would stop. A
    // picture cut at a zero byte would show in the comparisons below.
    const std::string picture("\x89PNG\r\n\x1a\n picture bytes \x00\x01\x02", 24);
    // 1: the original, 2: an edit of it, 3: an edit of the edit, 4: another record
    p.status = {uint8_t(rsOriginal), uint8_t(rsModified | rsOriginal), uint8_t(rsModified), 0};
    // Unassigned means "as in the version before", while null means there is no picture. Record 4
    // is null and must stay so, and not pick up the bytes of the records above it.
    p.cells = {Value::fromInt(1), Value::fromBytes(picture), Value::fromInt(1), Value::unassigned(),
               Value::fromInt(1), Value::unassigned(),       Value::fromInt(2), Value::null()};
    // The log holds triples: a record, the one it replaces and the kind of change, with records
    // counted from 1. Here 3 replaces 2 and 2 replaces 1, so the picture of record 3 is found only
    // by going back two steps.
    p.setChangeLog({2, 1, rsModified, 3, 2, rsModified});
    for (XmlEncoding encoding : {XmlEncoding::Ansi, XmlEncoding::Utf8}) {
        const Packet back = readXmlPacket(writeXmlPacket(p, encoding));
        ASSERT_EQ(back.recordCount(), 4u);
        EXPECT_EQ(back.cell(0, 1).rawString(), picture);
        EXPECT_EQ(back.cell(1, 1).rawString(), picture);
        EXPECT_EQ(back.cell(2, 1).rawString(), picture);
        EXPECT_TRUE(back.cell(3, 1).isNull());
        // and the visible data is the binary packet's
        EXPECT_EQ(writeBinaryPacket(compactPacket(back)), writeBinaryPacket(compactPacket(p)));
    }
}

// "Species No" and "Species_No" both make the XML name Species_No: the
// second gets a number, keeps its real name, and no attribute repeats.
TEST(PacketXmlNames, NamesMeetingInOneXmlNameStayApart)
{
    Packet p;
    // The third name is what the second would become with a plain _2 after it, so a number may be
    // used only if no other field already has the name it makes.
    p.fields = {textField("Species No"), textField("Species_No"), textField("Species_No_2")};
    p.status = {0};
    p.cells = {Value::fromText("a"), Value::fromText("b"), Value::fromText("c")};
    const std::string xmlText = writeXmlPacket(p, XmlEncoding::Utf8);
    const Packet back = readXmlPacket(xmlText);
    ASSERT_EQ(back.fields.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(back.fields[k].name, p.fields[k].name);
        EXPECT_EQ(back.cell(0, k).toText(), p.cell(0, k).toText()) << xmlText;
    }
}

// A row of many attributes (most of them naming no field) is read whole; a
// repeat far into it is still refused, and one among the first few too.
TEST(PacketXmlWide, ManyAttributesOnOneRow)
{
    const int fieldCount = 2000;
    // Only F0 to F1999 name fields. The other 148000 attributes are skipped as data but still
    // count when repeats are looked for.
    const int attributeCount = 150000;
    std::string fields, row;
    for (int i = 0; i < fieldCount; ++i)
        fields += "<FIELD attrname=\"F" + std::to_string(i) + "\" fieldtype=\"i4\"/>";
    for (int i = 0; i < attributeCount; ++i)
        row += " F" + std::to_string(i) + "=\"" + std::to_string(i * 3) + "\"";
    auto packetText = [&](const std::string &rowAttributes) {
        return "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields
            + "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW" + rowAttributes + "/></ROWDATA></DATAPACKET>";
    };
    const Packet p = readXmlPacket(packetText(row));
    ASSERT_EQ(p.fields.size(), size_t(fieldCount));
    for (int i : {0, 15, 16, 17, fieldCount / 2, fieldCount - 1})
        EXPECT_EQ(p.cell(0, size_t(i)).toInt(), i * 3);
    // Each repeat is put at the very end of the row, and its first use lies far in and names no
    // field, at the last real field, or near the start. The check must therefore remember every
    // name of the row.
    for (const char *repeat : {" F149000=\"1\"", " F1999=\"1\"", " F3=\"1\""}) {
        SCOPED_TRACE(repeat);
        const std::string message = errorOf(packetText(row + repeat));
        EXPECT_NE(message.find("repeated"), std::string::npos) << message;
    }
}
