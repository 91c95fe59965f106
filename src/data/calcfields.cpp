// The name columns computed from the keys a row stores.

#include "dm.h"

#include "fields.h"

#include "platform/db/errors.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>

namespace data {

using namespace fields;

namespace {

bool isInserting(const db::DataSet &ds)
{
    return ds.state() == db::DataSetState::Insert;
}

db::Value keyOf(db::DataSet &ds, FieldName field)
{
    const db::Value &v = data::field(ds, field).value();
    return db::Value::fromInt(v.isNull() ? 0 : v.toInt());
}

// Looks the key up in ref and puts the result into target as text. False
// when no row has the key; true also when ref is closed (nothing to do).
bool resolveName(db::DataSet &ref, FieldName keyField, const db::Value &key, FieldName resultField, db::DataSet &ds,
                 FieldName target)
{
    if (!ref.active())
        return true;
    std::optional<db::RowId> row = ref.findRow(keyField.name, {key});
    if (!row)
        return false;
    const db::Field &result = data::field(ref, resultField);
    const db::InPlaceValue v = result.kind() == db::FieldKind::Data ? ref.table()->value(*row, result.column())
                                                                    : ref.valueAt(ref.positionOf(*row), result);
    data::field(ds, target).setAsString(v.toText());
    return true;
}

// Key -> first visible row's value, as a dataset's own look-up finds it.
class NameMap {
public:
    NameMap(db::DataSet &ds, FieldName keyField, FieldName nameField)
    {
        m_open = ds.active();
        if (!m_open)
            return;
        const db::Field &k = data::field(ds, keyField);
        const db::Field &n = data::field(ds, nameField);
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

Target transientTarget(db::DataSet &ds, FieldName field)
{
    const db::Field *f = ds.findField(field.name);
    if (!f || f->column() < 0)
        return {};
    const db::FieldDef &d = ds.table()->fieldDefs()[size_t(f->column())];
    return {d.transient ? f->column() : -1};
}

} // namespace

void TDM::prepareCalc()
{
    auto name = [](db::DataSet &ds, FieldName target, FieldName key, db::DataSet &ref, FieldName refKey,
                   FieldName refName) {
        return NameCalc {&data::field(ds, target),  &data::field(ds, key),      &ref, refKey.name,
                         &data::field(ref, refKey), &data::field(ref, refName), {}};
    };
    FaultekCalc &c = m_faultekCalc;
    c.recN = &data::field(cliFaultek, cliFaultek::RecN);
    c.names = {
        name(cliFaultek, cliFaultek::Reactor, cliFaultek::IReactor, cliReactor, cliReactor::ID_Reactor,
             cliReactor::Name_Reactor),
        name(cliFaultek, cliFaultek::System, cliFaultek::ISystem, cliSystem, cliSystem::ID_System,
             cliSystem::Name_System),
        name(cliFaultek, cliFaultek::GroupNaimen, cliFaultek::IGroupNaimen, cliGroupNaimen,
             cliGroupNaimen::ID_GroupNaimen, cliGroupNaimen::Name_GroupNaimen),
        name(cliFaultek, cliFaultek::Naimen, cliFaultek::INaimen, cliNaimen, cliNaimen::ID_Naimen,
             cliNaimen::Name_Naimen),
        name(cliFaultek, cliFaultek::Document, cliFaultek::IDocument, cliDocument, cliDocument::ID_Document,
             cliDocument::Name_Document),
        name(cliFaultek, cliFaultek::DocRegN, cliFaultek::IDocument, cliDocument, cliDocument::ID_Document,
             cliDocument::RegNumber),
    };
    ParamValueCalc &p = m_paramValueCalc;
    p.recN = &data::field(cliFaultekParamValue, cliFaultekParamValue::RecN);
    p.param = name(cliFaultekParamValue, cliFaultekParamValue::Param, cliFaultekParamValue::IParam, cliParam,
                   cliParam::ID_Param, cliParam::Name_Param);
    p.dimention = name(cliFaultekParamValue, cliFaultekParamValue::Dimention, cliFaultekParamValue::IParam, cliParam,
                       cliParam::ID_Param, cliParam::Dimention);
    m_rowRuleFields = {
        &data::field(cliFaultek, cliFaultek::ID_Faultek),
        &data::field(cliFilters, cliFilters::ColumnName),
        &data::field(cliFilters, cliFilters::FieldName),
    };
}

// Sets exact when the answer comes from the whole table and at most one row has the key; an empty
// result then means that the key is absent. computeName remembers an answer only when exact is
// set.
std::optional<db::RowId> TDM::findName(const NameCalc &n, db::Table &table, int64_t key, bool &exact)
{
    // A reference table's view holds all its rows as a rule: the one row with
    // the key is then what the search finds, without asking where the view
    // has it (an ordered search by name for every read).
    const int column = n.refKeyField->column();
    exact = false;
    // Equal counts mean that the view hides no row. With 40 live rows and 40 in the view the
    // direct search may answer; with 38 in the view it could return a hidden row, so the view's
    // own search is used.
    if (n.refKeyField->kind() == db::FieldKind::Data && column >= 0
        && size_t(n.ref->recordCount()) == table.aliveCount()) {
        m_found.clear();
        // Two or more matches fall through to the view's search, because which duplicate counts as
        // the first depends on the view's order and not on the table.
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
            const db::Value key = keyOf(ds, cliFaultekParamValue::IParam);
            if (!resolveName(cliParam, cliParam::ID_Param, key, cliParam::Name_Param, ds, cliFaultekParamValue::Param))
                return;
            if (!resolveName(cliParam, cliParam::ID_Param, key, cliParam::Dimention, ds,
                             cliFaultekParamValue::Dimention))
                return;
            data::field(ds, cliFaultekParamValue::RecN).setAsInteger(ds.recNo());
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
        resolveName(cliParam, cliParam::ID_Param, keyOf(ds, cliSystemParam::IParam), cliParam::Name_Param, ds,
                    cliSystemParam::LookParam);
    } catch (const std::exception &) {
        // a calculated name only: the row's stored values are untouched
    }
}

// Needs the reference tables loaded first, since the names are copied from them. DataModuleCreate
// calls it once the snapshot to open is settled.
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
        FieldName target;
        const NameMap *map;
        FieldName key;
        Target column;
    };
    std::vector<Step> steps;
    std::vector<std::unique_ptr<NameMap>> maps;
    Target recN;
    auto map = [&maps](db::DataSet &ref, FieldName key, FieldName name) {
        maps.push_back(std::make_unique<NameMap>(ref, key, name));
        return maps.back().get();
    };
    bool recNLast = false;
    if (&ds == &cliFaultek) {
        recN = transientTarget(ds, cliFaultek::RecN);
        const std::tuple<FieldName, db::DataSet *, FieldName, FieldName, FieldName> chain[] = {
            {cliFaultek::Reactor, &cliReactor, cliReactor::ID_Reactor, cliReactor::Name_Reactor, cliFaultek::IReactor},
            {cliFaultek::System, &cliSystem, cliSystem::ID_System, cliSystem::Name_System, cliFaultek::ISystem},
            {cliFaultek::GroupNaimen, &cliGroupNaimen, cliGroupNaimen::ID_GroupNaimen, cliGroupNaimen::Name_GroupNaimen,
             cliFaultek::IGroupNaimen},
            {cliFaultek::Naimen, &cliNaimen, cliNaimen::ID_Naimen, cliNaimen::Name_Naimen, cliFaultek::INaimen},
            {cliFaultek::Document, &cliDocument, cliDocument::ID_Document, cliDocument::Name_Document,
             cliFaultek::IDocument},
            {cliFaultek::DocRegN, &cliDocument, cliDocument::ID_Document, cliDocument::RegNumber,
             cliFaultek::IDocument},
        };
        for (const auto &[target, ref, refKey, refName, key] : chain)
            steps.push_back({target, map(*ref, refKey, refName), key, transientTarget(ds, target)});
    } else if (&ds == &cliFaultekParamValue) {
        if (!cliParam.active())
            return;
        steps.push_back({cliFaultekParamValue::Param, map(cliParam, cliParam::ID_Param, cliParam::Name_Param),
                         cliFaultekParamValue::IParam, transientTarget(ds, cliFaultekParamValue::Param)});
        steps.push_back({cliFaultekParamValue::Dimention, map(cliParam, cliParam::ID_Param, cliParam::Dimention),
                         cliFaultekParamValue::IParam, transientTarget(ds, cliFaultekParamValue::Dimention)});
        recN = transientTarget(ds, cliFaultekParamValue::RecN);
        recNLast = true;
    } else if (&ds == &cliSystemParam) {
        if (!cliParam.active())
            return;
        steps.push_back({cliSystemParam::LookParam, map(cliParam, cliParam::ID_Param, cliParam::Name_Param),
                         cliSystemParam::IParam, transientTarget(ds, cliSystemParam::LookParam)});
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
        keyColumns.push_back(data::field(ds, s.key).column());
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
