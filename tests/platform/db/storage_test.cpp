#include "fielddefs.h"
#include "platform/db/columnstore.h"
#include "platform/db/dataset.h"
#include "platform/db/errors.h"
#include "platform/db/packet.h"
#include "platform/db/table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

using namespace db;

const std::filesystem::path kDir = std::filesystem::path(FAULTEK_FIXTURES_DIR) / "datapacket";

std::string readFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool sameCell(const Value &a, const Value &b)
{
    if (a.isUnassigned() || b.isUnassigned())
        return a.isUnassigned() && b.isUnassigned();
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.kind() == b.kind() && a == b;
}

// Every sample packet goes through the table's typed store and back: the same
// bytes, and the same cells as the packet reader gives.
TEST(ColumnStorage, SamplePacketsSaveBackByteForByte)
{
    if (!std::filesystem::exists(kDir))
        GTEST_SKIP() << "sample packets not found in " << kDir.string();
    int seen = 0;
    for (const auto &entry : std::filesystem::directory_iterator(kDir)) {
        if (entry.path().extension() != ".cds")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = readFile(entry.path());
        const Packet read = readBinaryPacket(bytes);
        Table table(read);
        EXPECT_TRUE(table.binaryPacket() == bytes) << "an untouched packet saves to the same bytes";
        const Packet back = table.packet();
        ASSERT_EQ(back.cells.size(), read.cells.size());
        for (size_t i = 0; i < read.cells.size(); ++i)
            ASSERT_TRUE(sameCell(back.cells[i], read.cells[i])) << "cell " << i;
        EXPECT_TRUE(writeXmlPacket(back) == writeXmlPacket(read));
        // read straight into the store, text kept in its code page: the same
        // bytes, the same cells, and after an edit the same bytes as the
        // packet writer makes of the same cells
        Table direct;
        direct.loadBinary(bytes);
        EXPECT_TRUE(direct.binaryPacket() == bytes);
        const Packet cells = direct.packet();
        ASSERT_EQ(cells.cells.size(), read.cells.size());
        for (size_t i = 0; i < read.cells.size(); ++i)
            ASSERT_TRUE(sameCell(cells.cells[i], read.cells[i])) << "cell " << i;
        for (RowId r = 0; r < direct.rowSlots(); ++r) {
            if (!direct.rowAlive(r))
                continue;
            std::vector<Value> values;
            std::vector<bool> assigned;
            for (size_t c = 0; c < direct.storedColumnCount(); ++c) {
                const FieldDef &f = direct.fieldDefs()[c];
                const bool text = f.type == DataType::String && f.size >= 8;
                values.push_back(text ? Value::fromText("ёмкость") : Value());
                assigned.push_back(text);
            }
            direct.updateRow(r, values, assigned);
            break;
        }
        EXPECT_TRUE(direct.binaryPacket() == writeBinaryPacket(direct.packet()));
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

// One column of each kind the store types, and the ones it keeps as plain
// values, with a value, null and "not changed" in each.
TEST(ColumnStorage, EveryFieldTypeRoundTripsWithNullsAndUnchangedCells)
{
    struct Case {
        FieldDef field;
        Value value;
    };
    const std::vector<Case> cases = {
        {field("i8", DataType::Int8), Value::fromInt(-100)},
        {field("i16", DataType::Int16), Value::fromInt(-30000)},
        {field("i32", DataType::Int32), Value::fromInt(-2000000000)},
        {field("i64", DataType::Int64), Value::fromInt(-9000000000000000000ll)},
        {field("u8", DataType::UInt8), Value::fromUInt(200)},
        {field("u16", DataType::UInt16), Value::fromUInt(60000)},
        {field("u32", DataType::UInt32), Value::fromUInt(4000000000u)},
        {field("u64", DataType::UInt64), Value::fromUInt(18000000000000000000ull)},
        {field("b", DataType::Boolean), Value::fromBool(true)},
        {field("f", DataType::Float), Value::fromDouble(-1.25e300)},
        {field("s", DataType::Single), Value::fromDouble(0.5)},
        {field("d", DataType::Date), Value::fromDate(dayNumber(2026, 12, 20))},
        {field("t", DataType::Time), Value::fromTime(86399999)},
        {field("dt", DataType::DateTime), Value::fromDateTime(dayNumber(1899, 12, 30), 1000)},
        {field("str", DataType::String, 40), Value::fromText("Насос ёмкости № 2")},
        {field("wide", DataType::WideString, 40), Value::fromText("Задвижка")},
        {field("memo", DataType::Blob, 0, "Text"), Value::fromText(std::string(3000000, 'x'))},
        {field("bin", DataType::Blob, 0, "Binary"), Value::fromBytes(std::string("\0\1\2", 3))},
        {field("bcd", DataType::Bcd, 8), Value::fromBcd(std::string("\x08\x02\x12\x34\x00\x00\x00\x00", 8))},
        {field("bytes", DataType::Bytes, 3), Value::fromBytes("abc")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field.name);
        ColumnStore store;
        std::vector<Value> cells = {c.value, Value::null(), Value::unassigned(), c.value, Value::fromText("")};
        if (!c.field.holdsText())
            cells.back() = c.value;
        const std::vector<Value> expected = cells;
        store.load({c.field}, cells, expected.size());
        EXPECT_TRUE(cells.empty()) << "the packet's cells are freed once stored";
        ASSERT_EQ(store.recordCount(), expected.size());
        for (size_t r = 0; r < expected.size(); ++r)
            EXPECT_TRUE(sameCell(store.get(r, 0), expected[r])) << "record " << r;
        EXPECT_TRUE(store.isUnassigned(2, 0));
        EXPECT_FALSE(store.isUnassigned(1, 0));
        // appended records start "not changed", take values, and share cells
        const size_t r = store.appendRecord();
        EXPECT_TRUE(store.get(r, 0).isUnassigned());
        store.copyCell(0, r, 0);
        EXPECT_TRUE(sameCell(store.get(r, 0), c.value));
        store.set(r, 0, Value::null());
        EXPECT_TRUE(store.get(r, 0).isNull() && !store.get(r, 0).isUnassigned());
        EXPECT_TRUE(sameCell(store.get(0, 0), c.value)) << "a copy's change leaves its source alone";
    }
}

// The store writes its typed cells into a packet itself: the same bytes as
// the packet writer makes of the same values, at the edges of each type.
TEST(ColumnStorage, TypedCellsSaveAsThePacketWriterWritesThem)
{
    const std::vector<FieldDef> defs = {
        field("i8", DataType::Int8),
        field("i16", DataType::Int16),
        field("i32", DataType::Int32),
        field("i64", DataType::Int64),
        field("u8", DataType::UInt8),
        field("u16", DataType::UInt16),
        field("u32", DataType::UInt32),
        field("u64", DataType::UInt64),
        field("b", DataType::Boolean),
        field("f", DataType::Float),
        field("s", DataType::Single),
        field("d", DataType::Date),
        field("t", DataType::Time),
        field("dt", DataType::DateTime),
        field("str", DataType::String, 20),
        field("long", DataType::String, 300),
        field("memo", DataType::Blob, 0, "Text"),
    };
    std::string longText; // past a one-byte length
    for (int i = 0; i < 300; ++i)
        longText += "я";
    const std::vector<Value> low = {
        Value::fromInt(-128),
        Value::fromInt(-32768),
        Value::fromInt(INT32_MIN),
        Value::fromInt(INT64_MIN),
        Value::fromUInt(0),
        Value::fromUInt(65535),
        Value::fromUInt(UINT32_MAX),
        Value::fromUInt(UINT64_MAX),
        Value::fromBool(false),
        Value::fromDouble(-0.0),
        Value::fromDouble(0.1),
        Value::fromDate(1),
        Value::fromTime(0),
        Value::fromDateTimeMs(-1.5),
        Value::fromText(""),
        Value::fromText(longText),
        Value::fromText("ёмкость\r\nвторая строка"),
    };
    std::vector<Value> high = low;
    high[0] = Value::fromInt(127);
    high[2] = Value::fromInt(INT32_MAX);
    high[8] = Value::fromBool(true);
    high[14] = Value::fromText("Насос №1 «А»");
    Table table(defs);
    std::vector<Value> none(defs.size());
    table.insertRow(low, std::vector<bool>(defs.size(), true));
    table.insertRow(high, std::vector<bool>(defs.size(), true));
    table.insertRow(none, std::vector<bool>(defs.size(), true)); // nulls
    table.insertRow(high, std::vector<bool>(defs.size(), false)); // nothing assigned
    table.updateRow(0, high, std::vector<bool>(defs.size(), true));
    const std::string saved = table.binaryPacket();
    EXPECT_TRUE(saved == writeBinaryPacket(table.packet()));
    Table back;
    back.loadBinary(saved);
    EXPECT_TRUE(back.binaryPacket() == saved);
}

// Columns added at open time are typed like the stored ones: null until
// written, written by insert, update and directly, any text kept as it is,
// never saved.
TEST(ColumnStorage, TransientColumnsHoldTheirValues)
{
    Table table(std::vector<FieldDef> {field("id", DataType::Int32)});
    table.insertRow({Value::fromInt(1)}, {true});
    table.insertRow({Value::fromInt(2)}, {true});
    const int count = table.addTransientColumn(field("count", DataType::Int32));
    const int name = table.addTransientColumn(field("name", DataType::String, 40));
    EXPECT_TRUE(table.value(0, count).isNull() && !table.value(0, count).isUnassigned());
    EXPECT_TRUE(table.value(1, name).isNull());
    table.setTransientValue(0, count, Value::fromInt(7));
    table.setTransientValue(0, name, Value::fromText("Блок 1"));
    const Value earlier = table.value(0, name);
    table.setTransientValue(0, name, Value::fromText("Блок 2"));
    EXPECT_EQ(earlier.rawString(), "Блок 1") << "a value read before stays readable";
    const RowId third =
        table.insertRow({Value::fromInt(3), Value::fromInt(9), Value::fromText("Блок 2")}, {true, true, true});
    table.updateRow(1, {Value::fromInt(2), Value::fromInt(-1), Value::fromText("漢字")}, {true, true, true});
    EXPECT_EQ(table.value(0, count).rawInt(), 7);
    EXPECT_EQ(table.value(0, name).rawString(), "Блок 2");
    EXPECT_EQ(table.value(third, count).rawInt(), 9);
    EXPECT_TRUE(table.value(third, name) == table.value(0, name));
    EXPECT_EQ(table.value(1, count).rawInt(), -1);
    EXPECT_EQ(table.value(1, name).rawString(), "漢字") << "text beyond the code page is kept";
    EXPECT_EQ(table.value(0, name).rawString(), "Блок 2");
    table.setTransientValue(0, count, Value());
    EXPECT_TRUE(table.value(0, count).isNull());
    Table back;
    back.loadBinary(table.binaryPacket());
    EXPECT_EQ(back.columnCount(), 1u) << "transient values are not saved";
    EXPECT_EQ(back.aliveCount(), 3u);
}

// A value its column's type does not expect is kept exactly, never narrowed.
TEST(ColumnStorage, UnexpectedValuesAreKeptAsTheyAre)
{
    ColumnStore store;
    std::vector<Value> cells = {Value::fromInt(1), Value::fromInt(2)};
    store.load({field("n", DataType::Int32)}, cells, 2);
    const Value text = store.get(0, 0);
    store.set(1, 0, Value::fromInt(int64_t(1) << 40));
    EXPECT_EQ(store.get(1, 0).rawInt(), int64_t(1) << 40);
    store.set(0, 0, Value::fromText("семь"));
    EXPECT_EQ(store.get(0, 0).rawString(), "семь");
    EXPECT_EQ(text.rawInt(), 1);

    std::vector<Value> words = {Value::fromText("один"), Value::fromText("два")};
    store.load({field("s", DataType::String, 10)}, words, 2);
    const Value before = store.get(0, 0); // reads the text store in place
    store.set(1, 0, Value::fromInt(5)); // the column turns to plain values
    EXPECT_EQ(before.rawString(), "один") << "values read before stay readable";
    EXPECT_EQ(store.get(0, 0).rawString(), "один");
    EXPECT_EQ(store.get(1, 0).rawInt(), 5);
}

// Repeated texts are held once, and a text read stays valid while the table grows.
TEST(ColumnStorage, RepeatedTextsAreHeldOnceAndReadsOutliveLaterInserts)
{
    std::vector<Value> cells;
    for (int i = 0; i < 100000; ++i)
        cells.push_back(Value::fromText(i % 2 ? "Реактор ИР-8" : "Реактор ИВВ-2М"));
    ColumnStore store;
    store.load({field("r", DataType::String, 40)}, cells, 100000);
    EXPECT_LT(store.memoryBytes(), size_t(100000) * 8 + (size_t(2) << 20)) << "two texts, not a hundred thousand";

    Table table(std::vector<FieldDef> {field("name", DataType::String, 20)});
    table.insertRow({Value::fromText("первый")}, {true});
    const Value first = table.value(0, 0);
    for (int i = 0; i < 20000; ++i)
        table.insertRow({Value::fromText("строка " + std::to_string(i))}, {true});
    EXPECT_EQ(first.rawString(), "первый");
    EXPECT_EQ(table.value(20000, 0).rawString(), "строка 19999");
    Value copy = first; // a copy owns its bytes
    EXPECT_EQ(copy.rawString(), "первый");
    EXPECT_NE(copy.rawString().data(), first.rawString().data());
}

// Editing through a dataset keeps every version: the earlier version's cells
// are still there after an update, shared where unchanged.
TEST(ColumnStorage, UpdatesAppendVersionsAndKeepTheOldCells)
{
    DataSet ds("t");
    ds.setStoredDefinition(
        {field("id", DataType::Int32), field("name", DataType::String, 20), field("when", DataType::Date)});
    ds.createDataSet();
    ds.append();
    ds.fieldByName("id").setAsInteger(1);
    ds.fieldByName("name").setAsString("насос");
    ds.post();
    ds.edit();
    ds.fieldByName("id").setAsInteger(2);
    ds.post();
    const Packet p = ds.savePacket();
    ASSERT_EQ(p.recordCount(), 2u);
    EXPECT_EQ(p.cell(0, 0).rawInt(), 1);
    EXPECT_EQ(p.cell(1, 0).rawInt(), 2);
    EXPECT_EQ(p.cell(0, 1).rawString(), "насос");
    EXPECT_EQ(p.cell(1, 1).rawString(), "насос");
    EXPECT_TRUE(p.cell(0, 2).isUnassigned() || p.cell(0, 2).isNull());
    DataSet back("back");
    back.loadFromBytes(ds.saveToBytes());
    EXPECT_EQ(back.saveToBytes(), ds.saveToBytes());
    EXPECT_EQ(back.fieldByName("name").asString(), "насос");
}

} // namespace

namespace {

// The cells of a packet read one by one on the calling thread: the writer's
// plain path, the reference for the others.
class OneByOne : public CellSource {
public:
    explicit OneByOne(const Packet &p)
        : m_p(p)
    {
    }
    InPlaceValue cell(size_t record, size_t field) const override
    {
        return InPlaceValue::viewOf(m_p.cell(record, field));
    }

private:
    const Packet &m_p;
};

// Keeps every piece it is handed; throws once it has taken failAfter pieces.
class Pieces : public ByteSink {
public:
    void write(std::string_view bytes) override
    {
        if (pieces == failAfter)
            throw std::runtime_error("диск полон");
        ++pieces;
        all.append(bytes);
    }
    std::string all;
    size_t pieces = 0;
    size_t failAfter = SIZE_MAX;
};

std::string serialBytes(const Packet &p)
{
    return writeBinaryPacket(p, OneByOne(p));
}

} // namespace

// Large tables are packed in blocks of records, on several threads where the
// cells allow it, and handed over block by block: the same bytes as the
// one-by-one writer, for the sample packets and for a table of many blocks
// with edits, deletes, nulls, unchanged cells and transient columns.
TEST(ColumnStorage, BlockWritersGiveTheOneByOneBytes)
{
    std::vector<std::string> samples;
    if (std::filesystem::exists(kDir))
        for (const auto &entry : std::filesystem::directory_iterator(kDir))
            if (entry.path().extension() == ".cds")
                samples.push_back(readFile(entry.path()));

    const std::vector<FieldDef> defs = {field("id", DataType::Int32), field("name", DataType::String, 40),
                                        field("when", DataType::DateTime), field("note", DataType::Blob, 0, "Text"),
                                        field("wide", DataType::WideString, 20)};
    auto bigTable = std::make_unique<Table>(defs);
    Table &big = *bigTable;
    const std::vector<bool> all(defs.size(), true);
    for (int i = 0; i < 70000; ++i) {
        std::vector<Value> row = {Value::fromInt(i), Value::fromText("насос " + std::to_string(i % 977)),
                                  Value::fromDateTime(40000 + i % 300, i), Value(), Value::fromText("Ж")};
        if (i % 5 == 0)
            row[3] = Value::fromText("течь уплотнения " + std::to_string(i));
        big.insertRow(row, i % 11 == 0 ? std::vector<bool> {true, true, false, true, false} : all);
    }
    for (RowId r = 3; r < 70000; r += 7)
        big.updateRow(r, {Value(), Value::fromText("задвижка"), Value(), Value(), Value()},
                      {false, true, false, false, false});
    for (RowId r = 5; r < 70000; r += 13)
        big.deleteRow(r);
    const int extra = big.addTransientColumn(field("calc", DataType::String, 10));
    big.setTransientValue(0, extra, Value::fromText("не пишется"));

    std::vector<std::unique_ptr<Table>> tables;
    for (const std::string &bytes : samples) {
        tables.push_back(std::make_unique<Table>());
        tables.back()->loadBinary(bytes);
    }
    tables.push_back(std::move(bigTable));
    for (const auto &table : tables) {
        Table &t = *table;
        const Packet p = t.packet();
        SCOPED_TRACE(std::to_string(p.recordCount()) + " records");
        const std::string expected = serialBytes(p);
        EXPECT_TRUE(writeBinaryPacket(p) == expected);
        EXPECT_TRUE(t.binaryPacket() == expected);
        Pieces sink;
        t.writeBinaryPacket(sink);
        EXPECT_TRUE(sink.all == expected);
        if (p.recordCount() > 50000) {
            EXPECT_GT(sink.pieces, 3u) << "handed over a block at a time";
        }
    }
}

// A cell that cannot be written stops the save with the error the one-by-one
// writer gives, naming the first such record even when later blocks were
// packed first; a sink that fails stops it with its own error.
TEST(ColumnStorage, BlockWritersStopAtTheFirstError)
{
    Table t(std::vector<FieldDef> {field("id", DataType::Int32), field("name", DataType::String, 20)});
    for (int i = 0; i < 60000; ++i)
        t.insertRow({Value::fromInt(i), Value::fromText(i == 40001 || i == 55000 ? "漢字" : "насос")}, {true, true});
    const Packet p = t.packet();
    std::string expected;
    try {
        serialBytes(p);
    } catch (const PacketError &e) {
        expected = e.what();
    }
    ASSERT_NE(expected.find("40002"), std::string::npos) << expected;
    for (int round = 0; round < 3; ++round) {
        try {
            t.binaryPacket();
            ADD_FAILURE() << "no error";
        } catch (const PacketError &e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }

    Table ok(std::vector<FieldDef> {field("id", DataType::Int32)});
    for (int i = 0; i < 60000; ++i)
        ok.insertRow({Value::fromInt(i)}, {true});
    Pieces failing;
    failing.failAfter = 2;
    EXPECT_THROW(ok.writeBinaryPacket(failing), std::runtime_error);
    EXPECT_EQ(failing.pieces, 2u);
}
