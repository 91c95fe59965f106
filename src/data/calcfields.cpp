// The name columns computed from the keys a row stores.

#include "dm.h"

#include "platform/db/errors.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>

namespace data {

namespace {

bool isInserting(const db::DataSet &ds)
{
    return ds.state() == db::DataSetState::Insert;
}

db::Value keyOf(const db::DataSet &ds, const char *field)
{
    const db::Value &v = ds.fieldByName(field).value();
    return db::Value::fromInt(v.isNull() ? 0 : v.toInt());
}

// Looks the key up in ref and puts the result into target as text. False
// when no row has the key; true also when ref is closed (nothing to do).
bool resolveName(db::DataSet &ref, const char *keyField, const db::Value &key, const char *resultField, db::DataSet &ds,
                 const char *target)
{
    if (!ref.active())
        return true;
    std::optional<db::RowId> row = ref.findRow(keyField, {key});
    if (!row)
        return false;
    const db::Field &result = ref.fieldByName(resultField);
    const db::InPlaceValue v = result.kind() == db::FieldKind::Data ? ref.table()->value(*row, result.column())
                                                                    : ref.valueAt(ref.positionOf(*row), result);
    ds.fieldByName(target).setAsString(v.toText());
    return true;
}

// Key -> first visible row's value, as a dataset's own look-up finds it.
class NameMap {
public:
    NameMap(db::DataSet &ds, const char *keyField, const char *nameField)
    {
        m_open = ds.active();
        if (!m_open)
            return;
        const db::Field &k = ds.fieldByName(keyField);
        const db::Field &n = ds.fieldByName(nameField);
        std::unordered_map<int64_t, int> byKey;
        for (int pos = 0, count = ds.recordCount(); pos < count; ++pos) {
            const db::Value &key = ds.valueAt(pos, k);
            if (key.isNull())
                continue;
            if (byKey.emplace(key.toInt(), int(m_names.size())).second)
                m_names.push_back(db::Value::fromText(ds.valueAt(pos, n).toText()));
        }
        // keys count up from 1 as a rule: a table by key then
        int64_t high = 0;
        bool dense = true;
        for (const auto &[key, index] : byKey) {
            dense = dense && key >= 0 && key <= int64_t(4 * byKey.size() + 1024);
            high = std::max(high, key);
        }
        if (dense) {
            m_dense.assign(size_t(high) + 1, -1);
            for (const auto &[key, index] : byKey)
                m_dense[size_t(key)] = index;
        } else {
            m_sparse = std::move(byKey);
        }
    }
    bool open() const { return m_open; }
    // The name's place in names(); -1 when no row has the key.
    int find(const db::Value &key) const
    {
        const int64_t k = key.isNull() ? 0 : key.toInt();
        if (!m_sparse.empty() || m_dense.empty()) {
            auto it = m_sparse.find(k);
            return it == m_sparse.end() ? -1 : it->second;
        }
        return k >= 0 && k < int64_t(m_dense.size()) ? m_dense[size_t(k)] : -1;
    }
    // as UTF-8 text, the form the calculation assigns
    const std::vector<db::Value> &names() const { return m_names; }

private:
    bool m_open = false;
    std::vector<db::Value> m_names;
    std::vector<int> m_dense;
    std::unordered_map<int64_t, int> m_sparse;
};

struct Target {
    int column = -1; // transient table column, -1 when the row's saved state carries it
};

Target transientTarget(db::DataSet &ds, const char *field)
{
    const db::Field *f = ds.findField(field);
    if (!f || f->column() < 0)
        return {};
    const db::FieldDef &d = ds.table()->fieldDefs()[size_t(f->column())];
    return {d.transient ? f->column() : -1};
}

} // namespace

void TDM::prepareCalc()
{
    auto name = [](db::DataSet &ds, const char *target, const char *key, db::DataSet &ref, const char *refKey,
                   const char *refName) {
        return NameCalc {&ds.fieldByName(target),  &ds.fieldByName(key),      &ref, refKey,
                         &ref.fieldByName(refKey), &ref.fieldByName(refName), {}};
    };
    FaultekCalc &c = m_faultekCalc;
    c.recN = &cliFaultek.fieldByName("RecN");
    c.names = {
        name(cliFaultek, "Reactor", "IReactor", cliReactor, "ID_Reactor", "Name_Reactor"),
        name(cliFaultek, "System", "ISystem", cliSystem, "ID_System", "Name_System"),
        name(cliFaultek, "GroupNaimen", "IGroupNaimen", cliGroupNaimen, "ID_GroupNaimen", "Name_GroupNaimen"),
        name(cliFaultek, "Naimen", "INaimen", cliNaimen, "ID_Naimen", "Name_Naimen"),
        name(cliFaultek, "Document", "IDocument", cliDocument, "ID_Document", "Name_Document"),
        name(cliFaultek, "DocRegN", "IDocument", cliDocument, "ID_Document", "RegNumber"),
    };
    ParamValueCalc &p = m_paramValueCalc;
    p.recN = &cliFaultekParamValue.fieldByName("RecN");
    p.param = name(cliFaultekParamValue, "Param", "IParam", cliParam, "ID_Param", "Name_Param");
    p.dimention = name(cliFaultekParamValue, "Dimention", "IParam", cliParam, "ID_Param", "Dimention");
}

std::optional<db::RowId> TDM::findName(const NameCalc &n, db::Table &table, int64_t key, bool &exact)
{
    // A reference table's view holds all its rows as a rule: the one row with
    // the key is then what the search finds, without asking where the view
    // has it (an ordered search by name for every read).
    const int column = n.refKeyField->column();
    exact = false;
    if (n.refKeyField->kind() == db::FieldKind::Data && column >= 0
        && size_t(n.ref->recordCount()) == table.aliveCount()) {
        m_found.clear();
        if (table.findRows(column, n.refKeyField->coerce(db::Value::fromInt(key)), false, m_found)
            && m_found.size() <= 1) {
            exact = true;
            return m_found.empty() ? std::nullopt : std::optional<db::RowId>(m_found.front());
        }
    }
    return n.ref->findRow(n.refKey, {db::Value::fromInt(key)});
}

TDM::NameResult TDM::computeName(NameCalc &n, bool browsing)
{
    if (!n.ref->active())
        return NameResult::Skipped;
    const db::InPlaceValue k = n.key->value();
    const int64_t key = k.isNull() ? 0 : k.toInt();
    const std::shared_ptr<db::Table> table = n.ref->table();
    NameCalc::Memo &memo = n.memo;
    const bool stored = n.refName->kind() == db::FieldKind::Data;
    const bool whole = size_t(n.ref->recordCount()) == table->aliveCount();
    if (stored && whole) {
        if (memo.raw != table.get() || memo.table.expired() || memo.changes != table->changeCount()) {
            memo.names.clear();
            memo.table = table;
            memo.raw = table.get();
            memo.changes = table->changeCount();
        }
        auto it = memo.names.find(key);
        if (it == memo.names.end()) {
            bool exact = false;
            const std::optional<db::RowId> row = findName(n, *table, key, exact);
            std::optional<NameCalc::Memo::Name> name;
            if (row) {
                name.emplace();
                name->utf8 = table->value(*row, n.refName->column()).toText();
                name->inCp1251 = db::utf8ToCp1251(name->utf8, name->cp1251);
            }
            if (!exact) { // duplicate keys: the view decides, every time
                if (!name)
                    return NameResult::Missing;
                n.target->setAsString(name->utf8);
                return NameResult::Found;
            }
            it = memo.names.emplace(key, std::move(name)).first;
        }
        if (!it->second)
            return NameResult::Missing;
        const NameCalc::Memo::Name &name = *it->second;
        if (browsing && !name.utf8.empty()) {
            const db::InPlaceValue held = n.target->value();
            if (held.isText()
                && (held.textForm() == db::TextForm::Utf8 ? held.storedBytes() == name.utf8
                                                          : name.inCp1251 && held.storedBytes() == name.cp1251))
                return NameResult::Found;
        }
        n.target->setAsString(name.utf8);
        return NameResult::Found;
    }
    bool exact = false;
    const std::optional<db::RowId> row = findName(n, *table, key, exact);
    if (!row)
        return NameResult::Missing;
    const db::InPlaceValue v =
        stored ? table->value(*row, n.refName->column()) : n.ref->valueAt(n.ref->positionOf(*row), *n.refName);
    if (browsing && !v.isNull() && n.target->value() == v)
        return NameResult::Found;
    n.target->setAsString(v.toText());
    return NameResult::Found;
}

void TDM::cliFaultekCalcFields(db::DataSet &ds)
{
    FaultekCalc &c = m_faultekCalc;
    if (&ds != &cliFaultek)
        return;
    try {
        // Browsing, a stored row's values start as what it holds: a result
        // equal to that is left in place (an assignment checks the text
        // again). Names are stored with the rows, so most reads assign nothing.
        const bool browsing = ds.state() == db::DataSetState::Browse;
        const int recNo = ds.recNo();
        const db::InPlaceValue held = c.recN->value();
        if (!browsing || held.isNull() || held.toInt() != recNo)
            c.recN->setAsInteger(recNo);
        if (isInserting(ds))
            return;
        // each name only when its table is open; the first key without a row
        // ends the pass
        for (NameCalc &n : c.names)
            if (computeName(n, browsing) == NameResult::Missing)
                return;
    } catch (const std::exception &) {
        // the remaining columns keep what the row holds
    }
}

void TDM::cliFaultekParamValueCalcFields(db::DataSet &ds)
{
    if (!cliParam.active() || isInserting(ds))
        return;
    try {
        if (&ds != &cliFaultekParamValue) { // another cursor's own fields
            const db::Value key = keyOf(ds, "IParam");
            if (!resolveName(cliParam, "ID_Param", key, "Name_Param", ds, "Param"))
                return;
            if (!resolveName(cliParam, "ID_Param", key, "Dimention", ds, "Dimention"))
                return;
            ds.fieldByName("RecN").setAsInteger(ds.recNo());
            return;
        }
        ParamValueCalc &p = m_paramValueCalc;
        const bool browsing = ds.state() == db::DataSetState::Browse;
        if (computeName(p.param, browsing) == NameResult::Missing
            || computeName(p.dimention, browsing) == NameResult::Missing)
            return;
        const int recNo = ds.recNo();
        const db::InPlaceValue held = p.recN->value();
        if (!browsing || held.isNull() || held.toInt() != recNo)
            p.recN->setAsInteger(recNo);
    } catch (const std::exception &) {
        // a name that cannot be read now leaves the shown one; nothing stored changes
    }
}

void TDM::cliSystemParamCalcFields(db::DataSet &ds)
{
    if (!cliParam.active() || isInserting(ds))
        return;
    try {
        resolveName(cliParam, "ID_Param", keyOf(ds, "IParam"), "Name_Param", ds, "LookParam");
    } catch (const std::exception &) {
        // a calculated name only: the row's stored values are untouched
    }
}

void TDM::computeTransientColumns()
{
    for (db::DataSet *ds : {&cliFaultek, &cliFaultekParamValue, &cliSystemParam})
        refreshTransientColumns(*ds, {});
}

// The same computation as the calculation handlers, for many rows at once:
// names come from maps built once, and values go into the columns that live
// only in memory, so no row gets a new version. Empty rows: every row.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass computing each stored name of a row, in the order they depend on each other
void TDM::refreshTransientColumns(db::DataSet &ds, const std::vector<db::RowId> &rows)
{
    if (!ds.active())
        return;
    std::shared_ptr<db::Table> table = ds.table();
    struct Step {
        const char *target;
        const NameMap *map;
        const char *key;
        Target column;
    };
    std::vector<Step> steps;
    std::vector<std::unique_ptr<NameMap>> maps;
    Target recN;
    auto map = [&maps](db::DataSet &ref, const char *key, const char *name) {
        maps.push_back(std::make_unique<NameMap>(ref, key, name));
        return maps.back().get();
    };
    bool recNLast = false;
    if (&ds == &cliFaultek) {
        recN = transientTarget(ds, "RecN");
        const std::tuple<const char *, db::DataSet *, const char *, const char *, const char *> chain[] = {
            {"Reactor", &cliReactor, "ID_Reactor", "Name_Reactor", "IReactor"},
            {"System", &cliSystem, "ID_System", "Name_System", "ISystem"},
            {"GroupNaimen", &cliGroupNaimen, "ID_GroupNaimen", "Name_GroupNaimen", "IGroupNaimen"},
            {"Naimen", &cliNaimen, "ID_Naimen", "Name_Naimen", "INaimen"},
            {"Document", &cliDocument, "ID_Document", "Name_Document", "IDocument"},
            {"DocRegN", &cliDocument, "ID_Document", "RegNumber", "IDocument"},
        };
        for (const auto &[target, ref, refKey, refName, key] : chain)
            steps.push_back({target, map(*ref, refKey, refName), key, transientTarget(ds, target)});
    } else if (&ds == &cliFaultekParamValue) {
        if (!cliParam.active())
            return;
        steps.push_back({"Param", map(cliParam, "ID_Param", "Name_Param"), "IParam", transientTarget(ds, "Param")});
        steps.push_back(
            {"Dimention", map(cliParam, "ID_Param", "Dimention"), "IParam", transientTarget(ds, "Dimention")});
        recN = transientTarget(ds, "RecN");
        recNLast = true;
    } else if (&ds == &cliSystemParam) {
        if (!cliParam.active())
            return;
        steps.push_back(
            {"LookParam", map(cliParam, "ID_Param", "Name_Param"), "IParam", transientTarget(ds, "LookParam")});
    } else {
        return;
    }
    bool any = recN.column >= 0;
    for (const Step &s : steps)
        any = any || s.column.column >= 0;
    if (!any)
        return;
    std::vector<int> keyColumns;
    keyColumns.reserve(steps.size());
    for (const Step &s : steps)
        keyColumns.push_back(ds.fieldByName(s.key).column());
    // For many rows each name is stored once in its column and given to the
    // rows by its handle; a column that cannot take it so gets each row's value.
    std::vector<std::vector<uint32_t>> handles(steps.size());
    const bool many = rows.empty() || rows.size() >= 256;
    for (size_t i = 0; i < steps.size() && many; ++i) {
        const Step &s = steps[i];
        if (!s.map->open() || s.column.column < 0)
            continue;
        for (const db::Value &name : s.map->names()) {
            uint32_t handle = 0;
            if (!table->transientTextHandle(s.column.column, name, handle)) {
                handles[i].clear();
                break;
            }
            handles[i].push_back(handle);
        }
    }

    auto computeRow = [&](db::RowId row, int pos) {
        if (recN.column >= 0 && !recNLast)
            table->setTransientValue(row, recN.column, pos >= 0 ? db::Value::fromInt(pos + 1) : db::Value());
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step &s = steps[i];
            if (!s.map->open())
                continue;
            const int name = s.map->find(table->value(row, keyColumns[i]));
            if (name < 0)
                return;
            if (s.column.column < 0)
                continue;
            if (!handles[i].empty())
                table->setTransientText(row, s.column.column, handles[i][size_t(name)]);
            else
                table->setTransientValue(row, s.column.column, s.map->names()[size_t(name)]);
        }
        if (recN.column >= 0 && recNLast)
            table->setTransientValue(row, recN.column, pos >= 0 ? db::Value::fromInt(pos + 1) : db::Value());
    };
    db::ControlsDisabler quiet(ds);
    // Every row of a large table on a few threads, each a stretch of row ids
    // (whose cells no other stretch shares), when every value goes in by its
    // handle or as a number: nothing then changes a column's form.
    bool byHandles = table->orderedIndexCount() == 0;
    for (size_t i = 0; i < steps.size(); ++i)
        byHandles = byHandles && (steps[i].column.column < 0 || !steps[i].map->open() || !handles[i].empty());
    const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
    if (rows.empty() && byHandles && threads > 1 && ds.recordCount() >= 16384) {
        std::vector<int> posOf(table->rowSlots(), -1);
        for (int pos = 0, n = ds.recordCount(); pos < n; ++pos)
            posOf[ds.rowAt(pos)] = pos;
        constexpr size_t kStretch = 8192;
        const size_t stretches = (posOf.size() + kStretch - 1) / kStretch;
        std::atomic<size_t> next = 0;
        auto work = [&] {
            for (size_t st = next++; st < stretches; st = next++)
                for (size_t r = st * kStretch; r < std::min(posOf.size(), (st + 1) * kStretch); ++r)
                    if (posOf[r] >= 0)
                        computeRow(db::RowId(r), posOf[r]);
        };
        std::vector<std::thread> pool;
        for (size_t i = 1; i < std::min(threads, stretches); ++i)
            pool.emplace_back(work);
        work();
        for (std::thread &t : pool)
            t.join();
    } else if (rows.empty()) {
        for (int pos = 0, n = ds.recordCount(); pos < n; ++pos)
            computeRow(ds.rowAt(pos), pos);
    } else {
        for (db::RowId row : rows)
            if (table->rowAlive(row))
                computeRow(row, ds.positionOf(row));
    }
    ds.recalcActive();
}

} // namespace data
