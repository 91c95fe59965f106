/*
 * Checks the register's tables for repeated keys, missing "<нет>" records and references to rows
 * that do not exist. Two fixed lists, references() and keyColumns(), say what to check;
 * checkedTables() finds the open tables and the column numbers they need, and checkIntegrity()
 * works from those alone. It runs two passes in a fixed order: the first gathers the keys of each
 * table, the second looks every reference up among them. A table or column that is not available
 * is skipped, not reported.
 */
#include "integrity.h"

#include "fields.h"

#include "platform/db/dataset.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace data {

namespace {

using namespace fields;

Reference reference(FieldName column, FieldName targetKey, bool leftByDelete = false)
{
    return {column.table, column.name, targetKey.table, targetKey.name, leftByDelete};
}

KeyColumn keyColumn(FieldName key, const FieldName *nullName = nullptr)
{
    return {key.table, key.name, nullName ? nullName->name : nullptr};
}

} // namespace

// The second pass reports in this order. A target table must also be in keyColumns(), since its
// keys are gathered from there; otherwise its references are skipped without a message.
const std::vector<Reference> &references()
{
    static const std::vector<Reference> r = {
        reference(cliParam::IDimention, cliDimention::ID_Dimention),
        reference(cliSystemParam::IParam, cliParam::ID_Param),
        reference(cliSystemParam::ISystem, cliSystem::ID_System),
        reference(cliNaimen::IGroupNaimen, cliGroupNaimen::ID_GroupNaimen),
        reference(cliFaultekParamValue::IFaultek, cliFaultek::ID_Faultek, true),
        reference(cliFaultekParamValue::IParam, cliParam::ID_Param),
        reference(cliFaultek::IGroupNaimen, cliGroupNaimen::ID_GroupNaimen),
        reference(cliFaultek::INaimen, cliNaimen::ID_Naimen),
        reference(cliFaultek::ISystem, cliSystem::ID_System),
        reference(cliFaultek::IDocument, cliDocument::ID_Document),
        reference(cliFaultek::IReactor, cliReactor::ID_Reactor),
    };
    return r;
}

// The first pass reports in this order. Giving a name column makes the table require a record with
// key 1 named "<нет>"; tables without one are checked for repeated keys only.
const std::vector<KeyColumn> &keyColumns()
{
    static const std::vector<KeyColumn> k = {
        keyColumn(cliReactor::ID_Reactor, &cliReactor::Name_Reactor),
        keyColumn(cliSystem::ID_System, &cliSystem::Name_System),
        keyColumn(cliGroupNaimen::ID_GroupNaimen, &cliGroupNaimen::Name_GroupNaimen),
        keyColumn(cliDimention::ID_Dimention, &cliDimention::Name_Dimention),
        keyColumn(cliParam::ID_Param, &cliParam::Name_Param),
        keyColumn(cliSystemParam::ID_SystemParam),
        keyColumn(cliNaimen::ID_Naimen, &cliNaimen::Name_Naimen),
        keyColumn(cliDocument::ID_Document, &cliDocument::Name_Document),
        keyColumn(cliFaultekParamValue::ID_FaultekParVal),
        keyColumn(cliFilters::ID_Filter),
        keyColumn(cliFaultek::ID_Faultek),
    };
    return k;
}

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The keys of a table, asked for once per referencing row: a bit per key
// where the keys are dense (they count up from 1 as a rule), else a search.
class KeySet {
public:
    KeySet() = default;
    // The keys must come sorted: the span is taken from the first and last, and the fallback is a
    // binary search.
    explicit KeySet(std::vector<int64_t> sortedUnique)
        : m_sorted(std::move(sortedUnique))
    {
        if (m_sorted.empty())
            return;
        // Subtracted as unsigned, because the distance between a very low and a very high key can
        // overflow int64_t.
        const uint64_t span = uint64_t(m_sorted.back()) - uint64_t(m_sorted.front());
        // Limits the bitmap to about one word per key plus 1024. Keys 1 to 1000 span 999 and take
        // 16 words; the two keys 1 and 1000000 would need 15625 words against a limit of 1026, so
        // they are left to the search.
        if (span / 64 > m_sorted.size() + 1024)
            return;
        m_min = m_sorted.front();
        m_bits.assign(size_t(span / 64 + 1), 0);
        for (int64_t k : m_sorted) {
            const uint64_t at = uint64_t(k) - uint64_t(m_min);
            m_bits[size_t(at / 64)] |= uint64_t(1) << (at % 64);
        }
    }
    bool contains(int64_t key) const
    {
        if (!m_bits.empty()) {
            // A key below m_min wraps round to a huge offset, so the single upper bound check
            // rejects it as well. With m_min 1, key 0 gives the largest uint64_t value.
            const uint64_t at = uint64_t(key) - uint64_t(m_min);
            return at / 64 < m_bits.size() && (m_bits[size_t(at / 64)] >> (at % 64) & 1);
        }
        return std::binary_search(m_sorted.begin(), m_sorted.end(), key);
    }

private:
    std::vector<int64_t> m_sorted;
    int64_t m_min = 0;
    std::vector<uint64_t> m_bits;
};

} // namespace

CheckedTables checkedTables(const TableByName &table)
{
    CheckedTables out;
    // Called several times for the same table, adding one column each time. A null field adds
    // none, and a field without a stored column is left out, which columnOf() later reports as -1.
    auto take = [&](const char *name, const char *field) {
        db::DataSet *ds = table(name);
        if (!ds || !ds->active() || !ds->table())
            return;
        CheckedTable &t = out[name];
        t.rows = ds->table();
        if (field)
            if (const db::Field *f = ds->findField(field); f && f->column() >= 0)
                t.columns[field] = f->column();
    };
    for (const KeyColumn &k : keyColumns()) {
        take(k.table, k.key);
        take(k.table, k.nullName);
    }
    for (const Reference &r : references())
        take(r.table, r.column);
    return out;
}

QStringList checkIntegrity(const TableByName &table, QStringList *leftBehind)
{
    return checkIntegrity(checkedTables(table), leftBehind);
}

namespace {

// Every live row of a table in the order of their ids, as a dataset without
// an order shows them.
struct AllRows {
    // Held by reference, so the table must outlive this object. Positions count live rows only and
    // are not row ids: with slot 1 deleted, position 1 is row 2.
    const db::Table &t;
    std::vector<db::RowId> rows;
    explicit AllRows(const db::Table &table)
        : t(table)
    {
        rows.reserve(t.aliveCount());
        for (db::RowId r = 0; r < t.rowSlots(); ++r)
            if (t.rowAlive(r))
                rows.push_back(r);
    }
    int count() const { return int(rows.size()); }
    db::InPlaceValue valueAt(int pos, int column) const { return t.value(rows[size_t(pos)], column); }
};

int columnOf(const CheckedTable &t, const char *field)
{
    if (!field)
        return -1;
    auto it = t.columns.find(std::string_view(field));
    return it == t.columns.end() ? -1 : it->second;
}

} // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one block per rule of the register, in the order the report lists them
QStringList checkIntegrity(const CheckedTables &tables, QStringList *leftBehind)
{
    QStringList out;
    // Filled by the first pass and read by the second. A table that was checked but has no rows
    // still gets an entry, so references to it are reported; a table that could not be read gets
    // none.
    std::map<std::string, KeySet> keys;
    for (const KeyColumn &k : keyColumns()) {
        auto found = tables.find(std::string_view(k.table));
        if (found == tables.end())
            continue;
        const int key = columnOf(found->second, k.key);
        if (key < 0)
            continue;
        const AllRows rows(*found->second.rows);
        const int name = columnOf(found->second, k.nullName);
        std::vector<int64_t> seen;
        seen.reserve(size_t(rows.count()));
        bool nullRecord = false;
        for (int pos = 0; pos < rows.count(); ++pos) {
            const db::InPlaceValue v = rows.valueAt(pos, key);
            // Rows with a null key are left out of both the repeat check and the set of targets.
            if (v.isNull())
                continue;
            seen.push_back(v.toInt());
            if (name >= 0 && v.toInt() == 1 && rows.valueAt(pos, name).toText() == "<нет>")
                nullRecord = true;
        }
        std::sort(seen.begin(), seen.end());
        std::vector<int64_t> unique;
        unique.reserve(seen.size());
        // Walks runs of equal keys. For 3, 5, 5, 5 the run of 5 starts at i = 1 and ends at j = 4,
        // so it is reported as 3 records, and the key goes into unique once.
        for (size_t i = 0; i < seen.size();) {
            size_t j = i + 1;
            while (j < seen.size() && seen[j] == seen[i])
                ++j;
            unique.push_back(seen[i]);
            if (j - i > 1)
                out << QStringLiteral("%1: ключ %2 = %3 повторяется (записей: %4)")
                           .arg(s(k.table), s(k.key))
                           .arg(seen[i])
                           .arg(j - i);
            i = j;
        }
        keys[k.table] = KeySet(std::move(unique));
        // An empty table is reported here too; if the name column could not be found, the rule is
        // not checked.
        if (k.nullName && name >= 0 && !nullRecord)
            out << QStringLiteral("%1: нет нулевой записи (%2 = 1, %3 = «<нет>»)")
                       .arg(s(k.table), s(k.key), s(k.nullName));
    }
    for (const Reference &r : references()) {
        auto found = tables.find(std::string_view(r.table));
        // Without the target's keys every reference would look broken, so the whole column is
        // passed over.
        if (found == tables.end() || !keys.count(r.target))
            continue;
        const int column = columnOf(found->second, r.column);
        if (column < 0)
            continue;
        const AllRows rows(*found->second.rows);
        // The table's own key names the row in messages. Where that column is not available, the
        // row is named by its position, counted from 1.
        int own = -1;
        const char *ownName = nullptr;
        for (const KeyColumn &k : keyColumns())
            if (std::string_view(k.table) == r.table) {
                own = columnOf(found->second, k.key);
                ownName = k.key;
            }
        const KeySet &targets = keys[r.target];
        for (int pos = 0; pos < rows.count(); ++pos) {
            const db::InPlaceValue v = rows.valueAt(pos, column);
            // A null reference points at nothing and is allowed.
            if (v.isNull() || targets.contains(v.toInt()))
                continue;
            const QString row = own >= 0
                ? QStringLiteral("%1 = %2").arg(s(ownName), QString::fromStdString(rows.valueAt(pos, own).toText()))
                : QStringLiteral("запись %1").arg(pos + 1);
            // Values left behind by a deleted record are kept apart from the errors: they go to
            // leftBehind if the caller gave a list and are otherwise dropped, never into the
            // returned list.
            if (r.leftByDelete) {
                if (leftBehind)
                    *leftBehind << QStringLiteral(
                                       "%1: запись %2 — значение, оставшееся от удалённой записи %3 (%4 = %5)")
                                       .arg(s(r.table), row, s(r.target), s(r.column))
                                       .arg(v.toInt());
                continue;
            }
            out << QStringLiteral("%1: запись %2 ссылается на несуществующую запись %3 (%4 = %5)")
                       .arg(s(r.table), row, s(r.target), s(r.column))
                       .arg(v.toInt());
        }
    }
    return out;
}

} // namespace data
