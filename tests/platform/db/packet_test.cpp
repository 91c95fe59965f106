/*
 * Checks the db packet reader and writers, and the cumulative block functions, against sample
 * files and packets built in memory. Most packet tests push a Packet through writeBinaryPacket or
 * writeXmlPacket and back through a reader, then compare fields, statuses and cells, or the raw
 * bytes. A second group feeds damaged binary and XML input through expectPacketError, which
 * accepts a PacketError and nothing else. The sample-based tests start with REQUIRE_FIXTURES,
 * while the others take their data from smallPacket, everyType or local values. The tests share no
 * mutable state, so they can run in any order.
 */
#include "fielddefs.h"
#include "platform/db/blockfile.h"
#include "platform/db/errors.h"
#include "platform/db/packet.h"

#include "samplepackets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace db;

using samples::kDir;
using samples::readFile;

// Base names of samples that exist both as .cds and as .xml, so a name added here needs both
// files. Products is read as .cds only and is added by hand where it is wanted.
const char *const kPairs[] = {"animals",  "country", "custoly",  "customer", "employee", "events", "holdings",
                              "industry", "items",   "nextcust", "orders",   "reservat", "vendors"};

// Compares one cell from two packets. With roughDoubles set, two Float cells may differ slightly;
// other kinds must still match exactly.
bool sameValue(const Value &a, const Value &b, bool roughDoubles)
{
    // Nulls are settled first, so a null matches another null whatever the kinds are, and never
    // matches a real value.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (roughDoubles && a.kind() == Value::Kind::Float && b.kind() == Value::Kind::Float) {
        const double x = a.rawDouble(), y = b.rawDouble();
        // The tolerance is relative: around 1234.5 it allows a difference of about 1.2e-9. The
        // plain equality test is needed for equal infinities, whose difference is NaN and would
        // fail the second comparison.
        return x == y || std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
    }
    return a.kind() == b.kind() && a == b;
}

TEST(PacketFixtures, BinaryLoadsAndWritesBackIdentically)
{
    REQUIRE_FIXTURES();
    std::vector<std::string> names(std::begin(kPairs), std::end(kPairs));
    // No XML twin is needed in this test, so the sample with the change log can take part.
    names.push_back("Products");
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::string bytes = readFile(kDir / (name + ".cds"));
        // An ASSERT leaves the whole test, so one empty sample also stops the names after it.
        ASSERT_FALSE(bytes.empty());
        Packet p = readBinaryPacket(bytes);
        // Cells lie in one flat array, record after record, with one cell per field; cell(r, k)
        // and the packets built below depend on that layout.
        EXPECT_EQ(p.cells.size(), p.recordCount() * p.fieldCount());
        EXPECT_TRUE(writeBinaryPacket(p) == bytes);
        // New-table writing: type words derived from type and size give the same bytes.
        Packet derived = p;
        // A zero typeWord makes the writer work the word out from type and size instead of copying
        // the one that was read.
        for (FieldDef &f : derived.fields)
            f.typeWord = 0;
        EXPECT_TRUE(writeBinaryPacket(derived) == bytes);
    }
}

TEST(PacketFixtures, BinaryAgreesWithXmlTwin)
{
    REQUIRE_FIXTURES();
    for (const char *name : kPairs) {
        SCOPED_TRACE(name);
        const std::string cds = readFile(kDir / (std::string(name) + ".cds"));
        const std::string xmlText = readFile(kDir / (std::string(name) + ".xml"));
        // readPacket is given both forms here and has to recognise by itself which one it got;
        // readBinaryPacket and readXmlPacket are for callers that already know.
        Packet b = readPacket(cds);
        Packet x = readPacket(xmlText);
        // Fatal on purpose: the loop below indexes both field lists with the same k.
        ASSERT_EQ(b.fieldCount(), x.fieldCount());
        for (size_t k = 0; k < b.fieldCount(); ++k) {
            const FieldDef &fb = b.fields[k], &fx = x.fields[k];
            if (std::string(name) == "custoly" && fb.name == "State/Prov")
                EXPECT_EQ(fx.name, "State_Prov"); // an older XML writer changed the name
            else
                EXPECT_EQ(fb.name, fx.name);
            EXPECT_EQ(fb.type, fx.type);
            EXPECT_EQ(fb.typeWord, fx.typeWord) << fb.name;
            EXPECT_EQ(fb.size, fx.size) << fb.name;
            EXPECT_EQ(fb.attributes, fx.attributes) << fb.name;
            EXPECT_EQ(fb.subtype, fx.subtype) << fb.name;
        }
        EXPECT_EQ(b.properties, x.properties);
        // Fatal for the same reason as the field count, since the cell loop walks both packets by
        // the binary one's record count.
        ASSERT_EQ(b.recordCount(), x.recordCount());
        EXPECT_EQ(b.status, x.status);
        // Only orders holds doubles that the XML text does not carry exactly, so only there are
        // Float cells compared with a tolerance.
        const bool rough = std::string(name) == "orders";
        for (size_t r = 0; r < b.recordCount(); ++r)
            for (size_t k = 0; k < b.fieldCount(); ++k)
                EXPECT_TRUE(sameValue(b.cell(r, k), x.cell(r, k), rough))
                    << "record " << r + 1 << " field " << b.fields[k].name << ": " << b.cell(r, k).toText() << " / "
                    << x.cell(r, k).toText();
    }
}

TEST(PacketFixtures, XmlAndBinaryConvertByteForByte)
{
    REQUIRE_FIXTURES();
    for (const char *name : kPairs) {
        SCOPED_TRACE(name);
        const std::string cds = readFile(kDir / (std::string(name) + ".cds"));
        const std::string xmlText = readFile(kDir / (std::string(name) + ".xml"));
        // custoly is left out because its XML sample carries the changed name State_Prov, so
        // neither direction can reproduce the other file.
        if (std::string(name) != "custoly") {
            EXPECT_TRUE(writeXmlPacket(readBinaryPacket(cds)) == xmlText);
        }
        // orders drops out in this direction only: writing its doubles as text gives the sample's
        // digits, but reading those digits back does not give the same binary doubles.
        if (std::string(name) != "custoly" && std::string(name) != "orders") {
            EXPECT_TRUE(writeBinaryPacket(readXmlPacket(xmlText)) == cds);
        }
        // Our own XML reads back to the same binary packet, except where 16 digits lose a double.
        if (std::string(name) == "orders")
            continue;
        // custoly takes part again here, because the XML comes from our own writer and keeps the
        // name State/Prov.
        EXPECT_TRUE(writeBinaryPacket(readXmlPacket(writeXmlPacket(readBinaryPacket(cds)))) == cds);
        EXPECT_TRUE(writeBinaryPacket(readXmlPacket(writeXmlPacket(readBinaryPacket(cds), XmlEncoding::Utf8))) == cds);
    }
}

TEST(PacketFixtures, ProductsChangeLog)
{
    REQUIRE_FIXTURES();
    Packet p = readBinaryPacket(readFile(kDir / "Products.cds"));
    EXPECT_EQ(p.recordCount(), 206u);
    // The packet keeps old versions and deleted records beside the current ones, so only 8 of the
    // 206 stored records count as visible.
    size_t visible = 0;
    for (uint8_t s : p.status)
        visible += isVisibleStatus(s);
    EXPECT_EQ(visible, 8u);
    const std::vector<uint32_t> log = p.changeLog();
    // The log is a flat list of three numbers per entry. 215 entries for 206 records means that a
    // record can have more than one entry.
    ASSERT_EQ(log.size(), 215u * 3);
    // The first number of an entry is a record number counted from 1 and the second is the earlier
    // record it replaces, or 0 for none: here records 1 and 2, neither replacing another.
    EXPECT_EQ((std::vector<uint32_t>(log.begin(), log.begin() + 6)), (std::vector<uint32_t> {1, 0, 4, 2, 0, 4}));
    const PacketProperty *autoInc = p.property("AUTOINCVALUE");
    // Must be fatal, as the pointer is dereferenced just below.
    ASSERT_NE(autoInc, nullptr);
    int32_t v = 0;
    // The property value is raw bytes in a string, so it is copied into an integer rather than
    // read through a cast pointer, which could be misaligned.
    std::memcpy(&v, autoInc->value.data(), 4);
    EXPECT_EQ(v, 18);
    EXPECT_EQ(p.status[0], 5);
    EXPECT_EQ(p.cell(0, 1).toText(), "p1");
    EXPECT_TRUE(p.fields[0].isAutoInc());
    EXPECT_TRUE(p.fields[0].readOnly());

    // Compacting must leave exactly the visible records, with status 0 and no change log, while
    // other properties such as AUTOINCVALUE stay.
    Packet c = compactPacket(p);
    EXPECT_EQ(c.recordCount(), 8u);
    EXPECT_EQ(c.property("CHANGE_LOG"), nullptr);
    EXPECT_NE(c.property("AUTOINCVALUE"), nullptr);
    for (uint8_t s : c.status)
        EXPECT_EQ(s, 0);
    // Never-assigned cells have a meaning only next to an earlier version; once the versions are
    // gone each cell must be a value or a plain null.
    for (const Value &v2 : c.cells)
        EXPECT_FALSE(v2.isUnassigned());
    Packet again = readBinaryPacket(writeBinaryPacket(c));
    EXPECT_EQ(again.recordCount(), 8u);
}

TEST(PacketFixtures, WorkedExamples)
{
    REQUIRE_FIXTURES();
    Packet ind = readBinaryPacket(readFile(kDir / "industry.cds"));
    ASSERT_EQ(ind.fieldCount(), 3u);
    EXPECT_EQ(ind.fields[0].type, DataType::Int16);
    EXPECT_EQ(ind.fields[1].size, 5);
    EXPECT_EQ(ind.fields[2].size, 20);
    EXPECT_EQ(ind.cell(0, 0).toInt(), 3579);
    EXPECT_EQ(ind.cell(1, 2).toText(), "Auto & Truck");

    Packet cust = readBinaryPacket(readFile(kDir / "customer.cds"));
    // Record 2: Addr2, State and Zip are null; the last invoice date has a time of day.
    EXPECT_EQ(cust.cell(1, 1).toText(), "Unisco");
    EXPECT_TRUE(cust.cell(1, 3).isNull());
    EXPECT_EQ(cust.cell(1, 12).kind(), Value::Kind::DateTime);
    // The number is milliseconds, with 1 January of year 1 as day 1: 728249 * 86400000 + 51033000
    // = 62920764633000, which is 17 November 1994, 14:10:33.
    EXPECT_EQ(cust.cell(1, 12).rawDouble(), 62920764633000.0);
}

// ---- hostile input ----

void expectPacketError(std::string_view bytes, const std::string &what)
{
    // Failures here are non-fatal, so a caller looping over many inputs reports each bad one, with
    // the text in what telling them apart.
    try {
        readPacket(bytes);
        ADD_FAILURE() << what << ": no error";
    } catch (const PacketError &e) {
        const std::string message = e.what();
        // The message must also be usable as it stands: not empty and on a single line.
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find('\n'), std::string::npos) << what << ": " << message;
    } catch (const std::exception &e) {
        // Another standard exception, such as one from a failed allocation or a string index out
        // of range, counts as a failure too: bad input has to surface as PacketError.
        ADD_FAILURE() << what << ": wrong exception " << e.what();
    }
}

TEST(PacketHostile, EveryTruncationOfASmallPacketFails)
{
    REQUIRE_FIXTURES();
    const std::string bytes = readFile(kDir / "industry.cds");
    // Runs from the empty input up to one byte short of the full file, so each possible cut in the
    // header, field descriptors and records is tried.
    for (size_t n = 0; n < bytes.size(); ++n)
        expectPacketError(std::string_view(bytes).substr(0, n), "truncated at " + std::to_string(n));
    const std::string xmlText = readFile(kDir / "industry.xml");
    // Starts at 1 because the empty input was already tried above, and steps by 7 to sample the
    // longer text instead of trying each length.
    for (size_t n = 1; n < xmlText.size(); n += 7)
        expectPacketError(std::string_view(xmlText).substr(0, n), "XML truncated at " + std::to_string(n));
}

TEST(PacketHostile, CorruptedBinaryFails)
{
    REQUIRE_FIXTURES();
    const std::string base = readFile(kDir / "industry.cds");
    // Overwrites bytes in place in a fresh copy, so the length stays the same and only the patched
    // value is wrong. Values with zero bytes are passed with an explicit length, because a bare
    // literal would end at its first zero.
    auto patch = [&](size_t at, std::string_view with) {
        std::string b = base;
        b.replace(at, with.size(), with);
        return b;
    };
    struct Case {
        const char *what;
        std::string bytes;
    };
    // The offsets hold for industry.cds only and must be worked out again if that sample changes.
    // The first field descriptor starts at 0x18 with its name length, and its type word is at
    // 0x21. Numbers are little-endian, so the low bytes of a type word hold the size and its third
    // byte holds the type code, hence 0x21 + 2.
    const Case cases[] = {
        {"bad signature", patch(0, "\x97")},
        {"major version 9", patch(4, "\x09")},
        {"header size past end", patch(8, std::string("\xff\xff\x00\x00", 4))},
        {"column count too big", patch(12, "\x09")},
        {"column count past end", patch(12, "\xff")},
        {"huge row count", patch(14, std::string("\xff\xff\xff\x7f", 4))},
        {"row count one too many", patch(14, "\x08")},
        {"data offset mismatch", patch(22, "\x74")},
        {"empty field name", patch(0x18, std::string("\x00", 1))},
        {"unknown type code", patch(0x21 + 2, "\x3a")},
        {"INT of size 3", patch(0x21, "\x03")},
        {"string prefix of 3 bytes", patch(0x32, "\x03")},
        {"field property count past end", patch(0x27, "\xff")},
        {"property name length past end", patch(0x3a, "\xff")},
        {"field state 3", patch(0x74, "\x03")},
        {"string length past end", patch(0x77, "\xf0")},
        {"trailing byte", base + "x"},
    };
    for (const Case &c : cases)
        expectPacketError(c.bytes, c.what);
}

Packet smallPacket()
{
    // One Int32 column and three records with the values 0, 1 and 2, all with status 0. Tests
    // below rely on the count of three, for example to name a fourth record that does not exist.
    Packet p;
    FieldDef id;
    id.name = "ID";
    id.type = DataType::Int32;
    p.fields.push_back(id);
    for (int i = 0; i < 3; ++i) {
        p.status.push_back(0);
        p.cells.push_back(Value::fromInt(i));
    }
    return p;
}

TEST(PacketHostile, BadChangeLogFails)
{
    // In order: record 4 of three, record 0 although numbering starts at 1, an earlier version 9
    // that does not exist, and a list whose length is not a multiple of three.
    const std::vector<std::vector<uint32_t>> logs = {{4, 0, 4}, {0, 0, 4}, {1, 9, 8}, {1, 0}};
    for (const auto &log : logs) {
        Packet p = smallPacket();
        p.setChangeLog(log);
        // Writing happens outside expectPacketError, so the bad log has to pass through
        // setChangeLog and both writers, and the refusal has to come from the reader.
        const std::string bytes = writeBinaryPacket(p);
        expectPacketError(bytes, "binary change log");
        std::string xmlText = writeXmlPacket(p);
        expectPacketError(xmlText, "XML change log");
    }
    Packet ok = smallPacket();
    // The valid counterpart: record 3 replaces nothing and record 2 replaces record 1. Entries
    // need not be in record order.
    ok.setChangeLog({3, 0, 4, 2, 1, 8});
    EXPECT_NO_THROW(readPacket(writeBinaryPacket(ok)));
    EXPECT_NO_THROW(readPacket(writeXmlPacket(ok)));
}

TEST(PacketHostile, ArrayPropertyOfEmptyElements)
{
    // A huge element count of zero-size elements costs no bytes; nothing may loop over it.
    Packet p = smallPacket();
    // The low half of the type word is the element size, here 0, and the four value bytes are the
    // element count, 4294967295.
    p.properties.push_back({"ODD", 0x00800000, std::string("\xff\xff\xff\xff", 4)});
    Packet r = readBinaryPacket(writeBinaryPacket(p));
    ASSERT_EQ(r.properties.size(), 1u);
    EXPECT_NO_THROW(writeXmlPacket(r));
}

TEST(PacketHostile, BadXmlFails)
{
    // A valid start with a single integer column A. It stops inside ROWDATA, so most cases add one
    // faulty row and then the tail, which leaves that row as the only thing wrong.
    const std::string head =
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"A\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><ROWDATA>";
    const std::string tail = "</ROWDATA></DATAPACKET>";
    const std::pair<const char *, std::string> cases[] = {
        {"not xml", "hello"},
        {"unclosed root", head},
        {"mismatched tag", head + "<ROW A=\"1\"></ROWX>" + tail},
        {"bad integer", head + "<ROW A=\"x1\"/>" + tail},
        {"unknown entity", head + "<ROW A=\"&foo;\"/>" + tail},
        {"bad char ref", head + "<ROW A=\"&#0;\"/>" + tail},
        {"unquoted attribute", head + "<ROW A=1/>" + tail},
        {"duplicate attribute", head + "<ROW A=\"1\" A=\"2\"/>" + tail},
        {"wrong root", "<?xml version=\"1.0\"?><PACKET/>"},
        {"no metadata", "<DATAPACKET Version=\"2.0\"></DATAPACKET>"},
        {"unknown field type",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"zz\"/></FIELDS></METADATA></DATAPACKET>"},
        {"bad RowState", head + "<ROW RowState=\"999\" A=\"1\"/>" + tail},
        {"doctype", "<!DOCTYPE x [<!ENTITY a \"b\">]><DATAPACKET/>"},
        {"deep nesting", std::string(2000, '<')},
        {"trailing text", head + tail + "junk"},
    };
    for (const auto &[what, text] : cases)
        expectPacketError(text, what);
    // Empty rows cost a few bytes each but a cell per field: the reader bounds them.
    std::string wide = "<DATAPACKET><METADATA><FIELDS>";
    // 2000 columns and 2000 empty rows ask for 4,000,000 cells, although the rows take only 12,000
    // bytes of text.
    for (int i = 0; i < 2000; ++i)
        wide += "<FIELD attrname=\"F" + std::to_string(i) + "\" fieldtype=\"i4\"/>";
    wide += "</FIELDS></METADATA><ROWDATA>";
    for (int i = 0; i < 2000; ++i)
        wide += "<ROW/>";
    expectPacketError(wide + tail, "too many empty rows");
    std::string deep = "<DATAPACKET>";
    for (int i = 0; i < 200; ++i)
        deep += "<A>";
    expectPacketError(deep, "deep elements");
}

// ---- round trip of a packet built here ----

Packet everyType()
{
    // Three records over 18 columns: ordinary values, then nulls and never-assigned cells, then
    // limits. Tests refer to columns by position, such as 8 for bcd and 12 and 13 for the two
    // strings, so new columns belong at the end.
    Packet p;
    p.fields = {
        field("Код", DataType::Int32, 0, "Autoinc"),
        field("i1", DataType::Int8),
        field("i2", DataType::Int16),
        field("i8", DataType::Int64),
        field("u2", DataType::UInt16),
        field("u4", DataType::UInt32),
        field("Флаг", DataType::Boolean),
        field("Сумма", DataType::Float, 0, "Money"),
        field("bcd", DataType::Bcd, 10),
        field("Дата", DataType::Date),
        field("Время", DataType::Time),
        field("Момент", DataType::DateTime),
        field("Название", DataType::String, 253),
        field("Длинный текст", DataType::String, 254),
        field("Примечание", DataType::Blob, 0, "Text"),
        field("Картинка", DataType::Blob, 0, "Graphics"),
        field("fixed", DataType::Bytes, 4),
        field("var", DataType::VarBytes, 20),
    };
    // Has to agree with the second byte of the bcd value built below.
    p.fields[8].decimals = 2;
    p.fields[12].attributes = faRequired;
    // A precision byte, a decimals byte, then ten digits packed two to a byte: 0000012345 with two
    // decimals is 123.45. The length 5 is given because the digits begin with zero bytes.
    std::string bcd;
    bcd += char(10);
    bcd += char(2);
    bcd += std::string("\x00\x00\x01\x23\x45", 5);
    p.status = {0, 4, 0};
    // Each record must supply exactly 18 values in column order; one too many or too few shifts
    // all the cells after it.
    p.cells = {
        Value::fromInt(1),
        Value::fromInt(-5),
        Value::fromInt(-300),
        Value::fromInt(int64_t(1) << 40),
        Value::fromUInt(65535),
        Value::fromUInt(4000000000u),
        Value::fromBool(true),
        Value::fromDouble(1234.5),
        Value::fromBcd(bcd),
        Value::fromDate(dayNumber(2002, 12, 3)),
        Value::fromTime(36000000),
        Value::fromDateTime(dayNumber(1994, 11, 17), 51033000),
        Value::fromText("Насос «Н-1» & <клапан>"),
        Value::fromText([] {
            // 254 letters fill the column exactly. Each takes two bytes in UTF-8 but one in
            // Windows-1251, so a size check on the UTF-8 length would wrongly refuse this value.
            std::string s;
            for (int i = 0; i < 254; ++i)
                s += "ж";
            return s;
        }()),
        Value::fromText("Строка 1\r\nСтрока 2\t\\"),
        Value::fromBytes(std::string("\x00\x01\xff\x80", 4)),
        Value::fromBytes("abcd"),
        Value::fromBytes(std::string("\x00\x10", 2)),
        // second record: nulls and never-assigned fields
        Value::fromInt(2),
        Value::null(),
        Value::unassigned(),
        Value::null(),
        Value::unassigned(),
        Value::null(),
        Value::fromBool(false),
        Value::unassigned(),
        Value::null(),
        Value::unassigned(),
        Value::null(),
        Value::unassigned(),
        Value::fromText(""),
        Value::unassigned(),
        Value::null(),
        Value::unassigned(),
        Value::null(),
        Value::unassigned(),
        // third record: limits
        Value::fromInt(3),
        Value::fromInt(127),
        Value::fromInt(-32768),
        Value::fromInt(INT64_MIN),
        Value::fromUInt(0),
        Value::fromUInt(0),
        Value::fromBool(false),
        Value::fromDouble(-0.1),
        Value::null(),
        Value::fromDate(1),
        Value::fromTime(86399999),
        Value::fromDateTime(dayNumber(1899, 12, 30), 0),
        Value::fromText([] {
            // Fills the 253-wide column to its last character, the longest text tried with a
            // one-byte length prefix.
            std::string s;
            for (int i = 0; i < 253; ++i)
                s += "я";
            return s;
        }()),
        Value::fromText(""),
        Value::fromText("a"),
        Value::fromBytes("x"),
        Value::fromBytes(std::string(4, '\0')),
        Value::fromBytes(""),
    };
    return p;
}

TEST(PacketRoundTrip, EveryTypeInBinary)
{
    Packet p = everyType();
    const std::string bytes = writeBinaryPacket(p);
    Packet r = readBinaryPacket(bytes);
    // The counts are fatal checks because the loops below index r with positions taken from p.
    ASSERT_EQ(r.fieldCount(), p.fieldCount());
    ASSERT_EQ(r.recordCount(), p.recordCount());
    EXPECT_EQ(r.status, p.status);
    for (size_t k = 0; k < p.fieldCount(); ++k) {
        EXPECT_EQ(r.fields[k].name, p.fields[k].name);
        EXPECT_EQ(r.fields[k].type, p.fields[k].type) << p.fields[k].name;
        EXPECT_EQ(r.fields[k].size, p.fields[k].size) << p.fields[k].name;
        EXPECT_EQ(r.fields[k].subtype, p.fields[k].subtype);
    }
    EXPECT_TRUE(r.fields[0].readOnly()); // Autoinc is always read-only
    // The low half of the word is the width of the length prefix: size 254 gives 2, while size 253
    // in the next line gives 1.
    EXPECT_EQ(r.fields[13].typeWord, 0x00490002u); // WIDTH 254 needs a two-byte prefix
    EXPECT_EQ(r.fields[12].typeWord, 0x00490001u);
    for (size_t i = 0; i < p.cells.size(); ++i) {
        SCOPED_TRACE(i);
        // Checked apart from equality, so that a null read back as never-assigned, or the reverse,
        // is reported whatever operator== makes of the pair.
        EXPECT_EQ(r.cells[i].isUnassigned(), p.cells[i].isUnassigned());
        EXPECT_TRUE(r.cells[i] == p.cells[i]) << r.cells[i].toText() << " / " << p.cells[i].toText();
    }
    EXPECT_EQ(r.cell(1, 12).toText(), "");
    EXPECT_FALSE(r.cell(1, 12).isNull()); // empty, not null
    EXPECT_TRUE(writeBinaryPacket(r) == bytes);
}

// A packet built a record at a time gives the writer's bytes exactly: every
// type, nulls, never-assigned cells, statuses, properties and a transient
// column that is left out; the header's record count reads back alone.
TEST(PacketRoundTrip, BuilderWritesWhatTheWriterWrites)
{
    Packet p = everyType();
    // The transient column goes last, which keeps the positions of the other columns.
    p.fields.push_back(field("Calc", DataType::Int32));
    p.fields.back().transient = true;
    std::vector<Value> cells;
    for (size_t rec = 0; rec < p.recordCount(); ++rec) {
        // The old rows are one cell narrower than the new field list, hence fieldCount() - 1:
        // record 1, field 0 comes from cell 18, not 19. Each copied row then gets a value for the
        // added column.
        for (size_t f = 0; f + 1 < p.fieldCount(); ++f)
            cells.push_back(p.cells[rec * (p.fieldCount() - 1) + f]);
        cells.push_back(Value::fromInt(int64_t(rec)));
    }
    p.cells = cells;
    p.properties = {{"AUTOINCVALUE", 0x00010004u, std::string("\x04\0\0\0", 4)}};
    // Covers a packet without records, one with a single record and the full one. The same p is
    // cut down each time, so status and cells are resized together.
    for (size_t records : {size_t(0), size_t(1), p.recordCount()}) {
        SCOPED_TRACE(records);
        Packet part = p;
        part.status.resize(records);
        part.cells.resize(records * p.fieldCount());
        PacketBuilder built(part.fields);
        for (size_t rec = 0; rec < records; ++rec)
            built.addRecord(part.status[rec],
                            std::vector<Value>(part.cells.begin() + long(rec * p.fieldCount()),
                                               part.cells.begin() + long((rec + 1) * p.fieldCount())));
        EXPECT_EQ(built.recordCount(), records);
        // take hands over the finished bytes and leaves the builder with no records, as the last
        // check in the loop confirms.
        const std::string bytes = built.take(part.properties);
        EXPECT_TRUE(bytes == writeBinaryPacket(part));
        EXPECT_EQ(binaryPacketRecordCount(bytes), records);
        EXPECT_EQ(built.recordCount(), 0u);
    }
    // missing values are null; a value that does not fit is refused as the writer refuses it
    PacketBuilder shortRows(smallPacket().fields);
    shortRows.addRecord(0, {});
    EXPECT_TRUE(readBinaryPacket(shortRows.take({})).cell(0, 0).isNull());
    std::vector<FieldDef> text = {field("S", DataType::String, 10)};
    PacketBuilder tooLong(text);
    // A column of size 10 has a one-byte length prefix, which cannot express 300. The refusal
    // comes from addRecord itself, before take is called.
    EXPECT_THROW(tooLong.addRecord(0, {Value::fromText(std::string(300, 'x'))}), PacketError);
    EXPECT_THROW(binaryPacketRecordCount("not a packet"), PacketError);
}

TEST(PacketRoundTrip, EveryTypeInXml)
{
    Packet p = everyType();
    for (XmlEncoding enc : {XmlEncoding::Ansi, XmlEncoding::Utf8}) {
        const std::string text = writeXmlPacket(p, enc);
        // The two sides are compared as booleans, so this also checks that the plain form does not
        // declare UTF-8.
        EXPECT_EQ(text.find("encoding=\"UTF-8\"") != std::string::npos, enc == XmlEncoding::Utf8);
        Packet r = readXmlPacket(text);
        ASSERT_EQ(r.cells.size(), p.cells.size());
        for (size_t i = 0; i < p.cells.size(); ++i) {
            SCOPED_TRACE(i);
            // The remainder gives the column of a flat cell index: cell 34 belongs to column 34 %
            // 18 = 16, the fixed bytes column that is skipped.
            const FieldDef &f = p.fields[i % p.fieldCount()];
            if (f.type == DataType::Bytes)
                continue; // XML does not keep the size of fixed bytes
            EXPECT_TRUE(r.cells[i] == p.cells[i])
                << f.name << ": " << r.cells[i].toText() << " / " << p.cells[i].toText();
        }
    }
    // The plain form holds Windows-1251 bytes.
    const std::string ansi = writeXmlPacket(p);
    // These five bytes are the word Насос from the first record.
    EXPECT_NE(ansi.find("\xcd\xe0\xf1\xee\xf1"), std::string::npos);
    // Line breaks have to be written as character references, because an XML parser turns raw ones
    // inside an attribute into spaces.
    EXPECT_NE(ansi.find("&#013;&#010;"), std::string::npos);
}

TEST(PacketRoundTrip, WriterErrors)
{
    Packet p = smallPacket();
    // This character does not exist in Windows-1251, so the name cannot be written.
    p.fields[0].name = "漢";
    EXPECT_THROW(writeBinaryPacket(p), PacketError);
    Packet q = smallPacket();
    // Leaves two cells for three records of one field, which breaks the rule that there are
    // records times fields cells.
    q.cells.pop_back();
    EXPECT_THROW(writeBinaryPacket(q), PacketError);
    Packet s = smallPacket();
    s.fields.push_back(field("S", DataType::String, 10));
    // Status and cells are replaced together to keep one record of two cells; otherwise the packet
    // would be refused for its shape and not for the long text.
    s.cells = {Value::fromInt(1), Value::fromText(std::string(300, 'x'))};
    s.status = {0};
    EXPECT_THROW(writeBinaryPacket(s), PacketError);
}

TEST(PacketRoundTrip, TransientColumnsAreNotSaved)
{
    Packet p = smallPacket();
    p.fields.push_back(field("Calc", DataType::Int32));
    p.fields.back().transient = true;
    // A transient column still needs its cell in memory. The writer has to skip both the
    // descriptor and the value, or the record would read back shifted.
    p.cells = {Value::fromInt(1), Value::fromInt(10)};
    p.status = {0};
    Packet r = readBinaryPacket(writeBinaryPacket(p));
    ASSERT_EQ(r.fieldCount(), 1u);
    EXPECT_EQ(r.cell(0, 0).toInt(), 1);
}

TEST(PacketRoundTrip, AdtChildren)
{
    Packet p;
    FieldDef adt = field("ADDR", DataType::Adt);
    // Children are not nested in memory: they are simply the next childCount entries of the field
    // list, here CITY and ZIP.
    adt.childCount = 2;
    p.fields = {field("ID", DataType::Int32), adt, field("CITY", DataType::String, 20),
                field("ZIP", DataType::String, 6)};
    p.status = {0};
    // The parent column has a cell of its own, left never-assigned, while the values sit in the
    // children's cells.
    p.cells = {Value::fromInt(7), Value::unassigned(), Value::fromText("Тула"), Value::null()};
    const std::string bytes = writeBinaryPacket(p);
    EXPECT_EQ(uint8_t(bytes[4]), 2); // composite types raise the major version
    Packet r = readBinaryPacket(bytes);
    ASSERT_EQ(r.fieldCount(), 4u);
    EXPECT_EQ(r.fields[1].type, DataType::Adt);
    EXPECT_EQ(r.fields[1].childCount, 2);
    EXPECT_TRUE(r.cell(0, 1).isUnassigned());
    EXPECT_EQ(r.cell(0, 2).toText(), "Тула");
    EXPECT_TRUE(writeBinaryPacket(r) == bytes);
    // The composite column must survive a pass through XML as well, ending in the same binary
    // bytes.
    Packet x = readXmlPacket(writeXmlPacket(r));
    EXPECT_TRUE(writeBinaryPacket(x) == bytes);
}

TEST(PacketRoundTrip, NestedTableDescriptorsWithoutRows)
{
    Packet p;
    FieldDef nested = field("LINES", DataType::NestedTable);
    nested.childCount = 1;
    // These properties belong to the nested table and are kept on its field, apart from the
    // properties of the packet itself.
    nested.nestedProperties.push_back({"LCID", 0x00010004, std::string("\x19\x04\x00\x00", 4)});
    p.fields = {field("ID", DataType::Int32), nested, field("QTY", DataType::Int16)};
    const std::string bytes = writeBinaryPacket(p);
    Packet r = readBinaryPacket(bytes);
    ASSERT_EQ(r.fieldCount(), 3u);
    EXPECT_EQ(r.fields[1].nestedProperties, nested.nestedProperties);
    EXPECT_TRUE(writeBinaryPacket(r) == bytes);
    // One record with three cells is a consistent shape, so the refusal is due to the nested table
    // column: its descriptor can be written, but not rows that contain it.
    p.status = {0};
    p.cells = {Value::fromInt(1), Value::null(), Value::null()};
    EXPECT_THROW(writeBinaryPacket(p), PacketError);
}

TEST(PacketRoundTrip, ChangeLogProperty)
{
    Packet p = smallPacket();
    p.properties.push_back({"LCID", 0x00010004, std::string("\x19\x04\x00\x00", 4)});
    // The log is kept as a property and goes in front of those already there. Setting an empty log
    // removes the property instead of storing an empty one.
    p.setChangeLog({1, 0, 4});
    ASSERT_EQ(p.properties.size(), 2u);
    EXPECT_EQ(p.properties[0].name, "CHANGE_LOG");
    EXPECT_EQ(p.changeLog(), (std::vector<uint32_t> {1, 0, 4}));
    p.setChangeLog({});
    EXPECT_EQ(p.property("CHANGE_LOG"), nullptr);
}

TEST(PacketRoundTrip, CompactTakesUnchangedBlobsFromThePreviousVersion)
{
    Packet p = smallPacket();
    p.fields.push_back(field("Фото", DataType::Blob, 0, "Graphics"));
    p.fields.push_back(field("Имя", DataType::String, 10));
    // Records 1, 2 and 3 are successive versions of one row, and record 4 was added and then
    // deleted, so only record 3 survives compacting.
    p.status = {rsOriginal, rsOriginal | rsModified, rsModified, rsNew | rsDeleted};
    p.cells = {Value::fromInt(1),   Value::fromBytes("abc"), Value::fromText("a"), Value::fromInt(1),
               Value::unassigned(), Value::fromText("b"),    Value::fromInt(1),    Value::unassigned(),
               Value::unassigned(), Value::fromInt(2),       Value::null(),        Value::null()};
    // Entries link record 3 to 2 and 2 to 1; record 4 has two entries, one for being added and one
    // for being deleted.
    p.setChangeLog({2, 1, 8, 3, 2, 8, 4, 0, 4, 4, 0, 2});
    Packet c = compactPacket(readBinaryPacket(writeBinaryPacket(p)));
    ASSERT_EQ(c.recordCount(), 1u);
    EXPECT_EQ(c.status[0], 0);
    // Record 3 and record 2 both leave the blob never-assigned, so the search has to go back two
    // versions to reach abc in record 1.
    EXPECT_EQ(c.cell(0, 1).rawString(), "abc");
    // Only blobs are inherited. The text column is never-assigned in record 3 as well, yet it
    // becomes null and does not take b from record 2.
    EXPECT_TRUE(c.cell(0, 2).isNull());
    EXPECT_FALSE(c.cell(0, 2).isUnassigned());
    EXPECT_TRUE(c.changeLog().empty());
}

// ---- snapshot blocks ----

TEST(BlockFile, JoinAndSplit)
{
    const std::vector<std::string> states = {"abc", "", "defg", std::string(1, '\0')};
    const std::string file = joinCumulativeBlocks(states);
    // Each block is a four-byte length followed by all the text so far: abc, abc, abcdefg, and
    // abcdefg with a zero byte. That gives 16 bytes of lengths and 3 + 3 + 7 + 8 bytes of content.
    EXPECT_EQ(file.size(), 4 * 4 + 3 + 3 + 7 + 8u);
    EXPECT_EQ(splitCumulativeBlocks(file, states.size()), states);
    // A count of 0 means all blocks, while a smaller count than the file holds returns just the
    // first ones.
    EXPECT_EQ(splitCumulativeBlocks(file, 0), states);
    EXPECT_EQ(splitCumulativeBlocks(file, 2), std::vector<std::string>(states.begin(), states.begin() + 2));
    // The prefix is not compared with the previous block.
    std::string changed = file;
    // Index 11 is the first content byte of the second block, after its length and the whole first
    // block. The split uses only the previous block's length, so the second state is still empty.
    changed[4 + 3 + 4] = 'X';
    EXPECT_EQ(splitCumulativeBlocks(changed, 2)[1], "");
}

TEST(BlockFile, MalformedBlocksFail)
{
    const std::string file = joinCumulativeBlocks({"abc", "de"});
    // Both blocks are asked for, so each cut fails, including the one right after the first
    // complete block.
    for (size_t n = 0; n < file.size(); ++n)
        EXPECT_THROW(splitCumulativeBlocks(std::string_view(file).substr(0, n), 2), PacketError) << n;
    std::string negative = file;
    // Byte 3 is the top byte of the first little-endian length, so this sets the sign bit.
    negative[3] = '\x80';
    EXPECT_THROW(splitCumulativeBlocks(negative, 2), PacketError);
    std::string smaller = file;
    // Changes the second length from 5 to 1, below the 3 of the first block; a cumulative block
    // can never shrink.
    smaller[7] = '\x01'; // second block shorter than the first
    EXPECT_THROW(splitCumulativeBlocks(smaller, 2), PacketError);
    // Asking for more blocks than the file holds is an error, not a shorter result.
    EXPECT_THROW(splitCumulativeBlocks(file, 3), PacketError);
}

} // namespace
