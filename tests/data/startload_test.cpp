// The start's tables made on several threads, large packets a stretch at a
// time, and the orders and names made fast: every result as one plain pass
// over the same snapshot gives it.

#include "dmfixture.h"

#include "data/newsnapshot.h"
#include "platform/db/collation.h"
#include "platform/db/packet.h"

#include <algorithm>
#include <map>

namespace {

class StartLoadTest : public DmTest {
protected:
    // Large enough that the parameter values (about five a failure) are read in stretches.
    static constexpr int kFailures = 20000;
};

bool sameValue(const db::Value &a, const db::Value &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.kind() == b.kind() && a == b;
}

// The rows of a dataset's table in the order its index gives, made the plain
// way: every key compared as a value, ties by row id.
std::vector<db::RowId> referenceOrder(db::DataSet &ds)
{
    const std::shared_ptr<db::Table> t = ds.table();
    std::vector<int> columns;
    std::string names = ds.indexFieldNames();
    for (size_t from = 0; from < names.size();) {
        const size_t end = std::min(names.find(';', from), names.size());
        columns.push_back(ds.fieldByName(names.substr(from, end - from)).column());
        from = end + 1;
    }
    std::vector<db::RowId> rows;
    for (db::RowId r = 0; r < t->rowSlots(); ++r)
        if (t->rowAlive(r))
            rows.push_back(r);
    std::stable_sort(rows.begin(), rows.end(), [&](db::RowId a, db::RowId b) {
        for (int c : columns) {
            const int x = db::Value::compare(t->value(a, c), t->value(b, c), false);
            if (x != 0)
                return x < 0;
        }
        return false;
    });
    return rows;
}

std::vector<db::RowId> viewOrder(db::DataSet &ds)
{
    std::vector<db::RowId> rows;
    for (int pos = 0; pos < ds.recordCount(); ++pos)
        rows.push_back(ds.rowAt(pos));
    return rows;
}

} // namespace

TEST_F(StartLoadTest, TablesOrdersAndNamesAreThoseOfOnePlainPass)
{
    const std::vector<std::string> states = data::demoSnapshotStates(kFailures);
    writeSnapshot(states);
    dm = std::make_unique<data::TDM>(dialogs, store, exePath());
    ASSERT_TRUE(dm->DataModuleCreate());
    const std::vector<db::DataSet *> tables = dm->dataSetsInComponentOrder();
    ASSERT_EQ(tables.size(), states.size());
    ASSERT_GT(dm->cliFaultekParamValue.recordCount(), 65536);

    // every stored cell as the one-pass reader reads it
    for (size_t k = 0; k < tables.size(); ++k) {
        SCOPED_TRACE(tables[k]->name());
        const db::Packet plain = db::readBinaryPacket(states[k]);
        const std::shared_ptr<db::Table> t = tables[k]->table();
        ASSERT_EQ(t->aliveCount(), plain.recordCount());
        ASSERT_EQ(t->storedColumnCount(), plain.fieldCount());
        size_t differing = 0;
        for (db::RowId r = 0; r < t->rowSlots(); ++r)
            for (size_t c = 0; c < plain.fieldCount(); ++c)
                if (!sameValue(t->value(r, int(c)), plain.cell(t->currentRecord(r), c)) && differing++ < 5)
                    ADD_FAILURE() << "row " << r << ", column " << c << ": " << t->value(r, int(c)).toText() << " / "
                                  << plain.cell(t->currentRecord(r), c).toText();
        EXPECT_EQ(differing, 0u);
        // and each dataset's order as a plain sort makes it
        EXPECT_TRUE(viewOrder(*tables[k]) == referenceOrder(*tables[k]));
    }

    // each failure's names from its keys, looked up the plain way
    const std::pair<const char *, std::tuple<db::DataSet *, const char *, const char *, const char *>> names[] = {
        {"Reactor", {&dm->cliReactor, "IReactor", "ID_Reactor", "Name_Reactor"}},
        {"System", {&dm->cliSystem, "ISystem", "ID_System", "Name_System"}},
        {"GroupNaimen", {&dm->cliGroupNaimen, "IGroupNaimen", "ID_GroupNaimen", "Name_GroupNaimen"}},
        {"Naimen", {&dm->cliNaimen, "INaimen", "ID_Naimen", "Name_Naimen"}},
        {"Document", {&dm->cliDocument, "IDocument", "ID_Document", "Name_Document"}},
        {"DocRegN", {&dm->cliDocument, "IDocument", "ID_Document", "RegNumber"}},
    };
    for (const auto &[target, source] : names) {
        SCOPED_TRACE(target);
        const auto &[ref, key, refKey, refName] = source;
        std::map<int64_t, std::string> byKey;
        for (int pos = 0; pos < ref->recordCount(); ++pos)
            byKey.emplace(ref->valueAt(pos, ref->fieldByName(refKey)).toInt(),
                          ref->valueAt(pos, ref->fieldByName(refName)).toText());
        const db::Field &t = dm->cliFaultek.fieldByName(target);
        const db::Field &k = dm->cliFaultek.fieldByName(key);
        size_t differing = 0;
        for (int pos = 0; pos < dm->cliFaultek.recordCount(); ++pos) {
            auto it = byKey.find(dm->cliFaultek.valueAt(pos, k).toInt());
            ASSERT_NE(it, byKey.end());
            const std::string shown = dm->cliFaultek.table()->value(dm->cliFaultek.rowAt(pos), t.column()).toText();
            if (shown != it->second && differing++ < 5)
                ADD_FAILURE() << "failure at " << pos << ": " << shown << " / " << it->second;
        }
        EXPECT_EQ(differing, 0u);
    }

    // linked, each failure's values in the order of their rows
    dm->linkParamValuesToFailures();
    std::map<int64_t, std::vector<int64_t>> valuesOf;
    {
        db::DataSet all;
        all.cloneCursor(dm->cliFaultekParamValue, true);
        for (int pos = 0; pos < all.recordCount(); ++pos)
            valuesOf[all.valueAt(pos, all.fieldByName("IFaultek")).toInt()].push_back(
                all.valueAt(pos, all.fieldByName("ID_FaultekParVal")).toInt());
    }
    for (int id = 1; id <= kFailures; id += 97) {
        ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", id));
        std::vector<int64_t> shown;
        for (int pos = 0; pos < dm->cliFaultekParamValue.recordCount(); ++pos)
            shown.push_back(
                dm->cliFaultekParamValue.valueAt(pos, dm->cliFaultekParamValue.fieldByName("ID_FaultekParVal"))
                    .toInt());
        EXPECT_EQ(shown, valuesOf[id]) << "failure " << id;
    }
}
