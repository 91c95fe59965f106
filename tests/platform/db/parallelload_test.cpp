// A large packet is read a stretch of records at a time on several threads,
// and a sort first tries the order the rows are stored in: both must give
// exactly what one plain pass gives.

#include "fielddefs.h"
#include "platform/db/dataset.h"
#include "platform/db/errors.h"
#include "platform/db/packet.h"
#include "platform/db/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace db;

constexpr size_t kRecords = 150000; // several stretches of records, the last one short

bool sameCell(const Value &a, const Value &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() && a.isUnassigned() == b.isUnassigned();
    return a.kind() == b.kind() && a == b;
}

// Every kind of cell the reader meets: numbers, dates, repeated texts (held
// once), texts that never repeat (not worth the table), nulls and "not changed".
Packet largePacket()
{
    Packet p;
    p.fields = {field("ID", DataType::Int32),        field("Day", DataType::DateTime),
                field("Name", DataType::String, 40), field("Note", DataType::String, 40),
                field("Weight", DataType::Float),    field("Wide", DataType::WideString, 20)};
    const char *names[] = {"Насос", "Задвижка", "Реактор ИР-8", "Датчик давления", ""};
    std::mt19937 rng(7);
    for (size_t r = 0; r < kRecords; ++r) {
        p.status.push_back(0);
        p.cells.push_back(Value::fromInt(int64_t(r) + 1));
        p.cells.push_back(r % 13 == 0 ? Value() : Value::fromDateTime(int32_t(730000 + r / 50), int32_t(r % 1000)));
        p.cells.push_back(r % 17 == 0 ? Value() : Value::fromText(names[rng() % 5]));
        p.cells.push_back(r % 29 == 0 ? Value::unassigned() : Value::fromText("запись " + std::to_string(rng())));
        p.cells.push_back(Value::fromDouble(double(rng() % 100000) / 7));
        p.cells.push_back(Value::fromText(r % 3 ? "ёлка" : "Ω"));
    }
    return p;
}

TEST(ParallelLoad, LargePacketReadsAsOnePlainPass)
{
    const std::string bytes = writeBinaryPacket(largePacket());
    const Packet plain = readBinaryPacket(bytes); // the cells into the packet: one pass
    Table t;
    t.loadBinary(bytes);
    ASSERT_EQ(t.aliveCount(), kRecords);
    size_t differing = 0;
    for (RowId r = 0; r < t.rowSlots(); ++r)
        for (size_t c = 0; c < plain.fieldCount(); ++c)
            if (!sameCell(t.rawValue(r, int(c)), plain.cell(r, c)) && differing++ < 5)
                ADD_FAILURE() << "record " << r << ", field " << c << ": " << t.rawValue(r, int(c)).toText() << " / "
                              << plain.cell(r, c).toText();
    EXPECT_EQ(differing, 0u);
    // and it writes back the bytes it was read from
    EXPECT_TRUE(t.binaryPacket() == bytes);
}

// Stretches of any length, each filled from a thread of its own, share the
// bit words at their ends: the store is the one a single pass makes, for
// stretches that start on a word's edge or in the middle of one.
TEST(ParallelLoad, StretchesOfAnyLengthMakeTheStoreOfOnePass)
{
    const Packet packet = largePacket();
    Table plain(packet);
    const std::string want = plain.binaryPacket();
    const std::vector<std::vector<size_t>> cuts = {
        {kRecords}, {64, kRecords - 64}, {1, 2, 3, 61, 64, 7}, {63, 65, 127, 129, 1000, 33333, 1}};
    for (const std::vector<size_t> &lengths : cuts) {
        std::vector<size_t> stretches = lengths;
        size_t sum = 0;
        for (size_t n : stretches)
            sum += n;
        if (sum < kRecords)
            stretches.push_back(kRecords - sum);
        SCOPED_TRACE(::testing::PrintToString(stretches));
        ColumnStore cells;
        cells.beginLoad(packet.fields, kRecords);
        std::vector<std::unique_ptr<ColumnStore::Part>> parts;
        size_t first = 0;
        for (size_t n : stretches) {
            parts.push_back(cells.beginPart(first, n));
            first += n;
        }
        // each stretch fills its records backwards on its own thread, so neighbours meet in shared words
        std::vector<std::thread> threads;
        for (const auto &part : parts)
            threads.emplace_back([&cells, &packet, p = part.get()] {
                for (size_t k = p->count; k-- > 0;)
                    for (size_t c = 0; c < packet.fieldCount(); ++c)
                        cells.loadCell(*p, p->first + k, c, packet.cell(p->first + k, c));
            });
        for (std::thread &t : threads)
            t.join();
        ASSERT_TRUE(cells.joinParts(parts));
        cells.endLoad();
        Packet header;
        header.fields = packet.fields;
        header.status = packet.status;
        Table t;
        t.loadCells(std::move(header), std::move(cells));
        EXPECT_TRUE(t.binaryPacket() == want);
    }
}

// A fault deep in a large packet is told exactly as one pass tells it.
TEST(ParallelLoad, FaultDeepInALargePacketIsToldAsOnePassTellsIt)
{
    const std::string good = writeBinaryPacket(largePacket());
    struct Case {
        const char *what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"cut short", good.substr(0, good.size() - 1000)});
    cases.push_back({"extra bytes", good + std::string(3, '\x01')});
    {
        std::string b = good;
        b[b.size() * 3 / 4] = '\xFF'; // somewhere in a late stretch: a length or a field state goes wrong
        cases.push_back({"a damaged byte", b});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string plainError, tableError;
        try {
            readBinaryPacket(c.bytes);
        } catch (const PacketError &e) {
            plainError = e.what();
        }
        try {
            Table t;
            t.loadBinary(c.bytes);
        } catch (const PacketError &e) {
            tableError = e.what();
        }
        EXPECT_EQ(tableError, plainError);
        if (std::string(c.what) != "a damaged byte") {
            EXPECT_FALSE(plainError.empty());
        }
    }
}

// Rows stored in the order of the index take the quick way, rows out of it
// the sort; both as a plain stable sort orders them.
TEST(ParallelLoad, OrderIsThatOfAPlainSortWhetherRowsComeInOrderOrNot)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, std::string>> rows;
    };
    std::vector<Case> cases(4);
    cases[0].what = "stored in order";
    cases[1].what = "reversed";
    cases[2].what = "one out of place at the end";
    cases[3].what = "case and ё decide ties";
    const char *words[] = {"Давление", "Температура", "Расход", "давление", "Ёмкость", "Емкость"};
    for (int k = 0; k < 3000; ++k)
        for (int w = 0; w < 3; ++w)
            cases[0].rows.push_back({k, words[w == 0 ? 0 : w == 1 ? 2 : 1]});
    cases[1].rows.assign(cases[0].rows.rbegin(), cases[0].rows.rend());
    cases[2].rows = cases[0].rows;
    cases[2].rows.push_back({5, "Давление"});
    for (int k = 0; k < 500; ++k)
        cases[3].rows.push_back({k % 7, words[k % 6]});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Packet p;
        p.fields = {field("K", DataType::Int32), field("T", DataType::String, 30)};
        for (const auto &[k, t] : c.rows) {
            p.status.push_back(0);
            p.cells.push_back(Value::fromInt(k));
            p.cells.push_back(Value::fromText(t));
        }
        DataSet ds("t");
        ds.loadFromPacket(p);
        ds.setIndexFieldNames("K;T");
        std::vector<RowId> expected(c.rows.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = RowId(i);
        const std::shared_ptr<Table> t = ds.table();
        std::stable_sort(expected.begin(), expected.end(), [&](RowId a, RowId b) {
            for (int col : {0, 1}) {
                const int x = Value::compare(t->value(a, col), t->value(b, col), false);
                if (x != 0)
                    return x < 0;
            }
            return false;
        });
        std::vector<RowId> shown;
        for (int pos = 0; pos < ds.recordCount(); ++pos)
            shown.push_back(ds.rowAt(pos));
        EXPECT_TRUE(shown == expected);
        // the same key alone again: ties by the order the rows were stored in
        ds.setIndexFieldNames("K");
        std::stable_sort(expected.begin(), expected.end(), [&](RowId a, RowId b) {
            return t->value(a, 0).toInt() != t->value(b, 0).toInt() ? t->value(a, 0).toInt() < t->value(b, 0).toInt()
                                                                    : a < b;
        });
        shown.clear();
        for (int pos = 0; pos < ds.recordCount(); ++pos)
            shown.push_back(ds.rowAt(pos));
        EXPECT_TRUE(shown == expected);
    }
}

} // namespace
