// Guards run before a row of a reference table is deleted: the null record
// stays, and the rows that point to the deleted one are moved to the null
// record or deleted with it, once the user agrees. One table of rules says
// which, read by one routine.

#include "dm.h"

#include "changerecorder.h"
#include "fields.h"

#include "platform/db/errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/waitcursor.h"

#include <optional>
#include <unordered_map>

namespace data {

using namespace fields;

namespace {

constexpr int64_t kNullKey = 1;

// The rows that point to the deleted one, in one referencing table.
struct ReferenceRule {
    db::DataSet TDM::*table;
    FieldName column; // holds the deleted row's key
    const char *question; // asked with %1 = the number of those rows
    TDM::Then then;
};

// A reference table's guard: its key column, its null record's name column
// (none: it has no null record), and its references, asked in order.
struct DeleteRuleDef {
    db::DataSet TDM::*table;
    FieldName keyField;
    std::optional<FieldName> nameField;
    std::vector<ReferenceRule> references;
};

using Then = TDM::Then;

// clang-format off
const std::vector<DeleteRuleDef> &deleteRuleDefs()
{
    static const std::vector<DeleteRuleDef> defs = {
        {&TDM::cliReactor, cliReactor::ID_Reactor, cliReactor::Name_Reactor, {
            {&TDM::cliFaultek, cliFaultek::IReactor,
             "Все ссылки (%1) на данное расположение в таблице отказов будут заменены на <нет>. Согласны?",
             Then::MoveToNull}}},
        {&TDM::cliSystem, cliSystem::ID_System, cliSystem::Name_System, {
            {&TDM::cliFaultek, cliFaultek::ISystem,
             "Все ссылки (%1) на данную категорию в таблице отказов будут заменены на <нет>. "
             "Кроме того, будут уничтожены все параметры отказов, соответствующие данной категории. Согласны на это?",
             Then::MoveToNullDeletingValues},
            {&TDM::cliSystemParam, cliSystemParam::ISystem,
             "Все параметры (%1) в таблице параметров по категориям будут уничтожены. Согласны?",
             Then::Delete}}},
        {&TDM::cliGroupNaimen, cliGroupNaimen::ID_GroupNaimen, cliGroupNaimen::Name_GroupNaimen, {
            {&TDM::cliFaultek, cliFaultek::IGroupNaimen,
             "Все ссылки (%1) на данную группу наименований в таблице отказов будут заменены на <нет>. \rСогласны?",
             Then::MoveToNullWithNames},
            {&TDM::cliNaimen, cliNaimen::IGroupNaimen,
             "Все наименования отказов (%1) соответствующие данной группе наименований будут уничтожены. Согласны?",
             Then::Delete}}},
        // a category's parameter: its key is the parameter it names
        {&TDM::cliSystemParam, cliSystemParam::IParam, std::nullopt, {
            {&TDM::cliFaultekParamValue, cliFaultekParamValue::IParam,
             "Все параметры отказов (%1) соответствующие данной категории будут уничтожены в таблице отказов. Согласны?",
             Then::DeleteCategoryValues}}},
        {&TDM::cliDocument, cliDocument::ID_Document, cliDocument::Name_Document, {
            {&TDM::cliFaultek, cliFaultek::IDocument,
             "Все ссылки (%1) на данный документ в таблице отказов будут заменены на <нет>. Согласны?",
             Then::MoveToNull}}},
        {&TDM::cliParam, cliParam::ID_Param, cliParam::Name_Param, {
            {&TDM::cliFaultekParamValue, cliFaultekParamValue::IParam,
             "Все ссылки (%1) на данный параметр будут уничтожены в таблице отказов. Согласны?",
             Then::Delete},
            {&TDM::cliSystemParam, cliSystemParam::IParam,
             "Все ссылки (%1) на данный параметр будут уничтожены в таблице параметров по категориям отказов. Согласны?",
             Then::Delete}}},
        {&TDM::cliDimention, cliDimention::ID_Dimention, cliDimention::Name_Dimention, {
            {&TDM::cliParam, cliParam::IDimention,
             "Все ссылки (%1) на данную размерность будут заменены на <нет> в таблице параметров. Согласны?",
             Then::MoveToNull}}},
        {&TDM::cliNaimen, cliNaimen::ID_Naimen, cliNaimen::Name_Naimen, {
            {&TDM::cliFaultek, cliFaultek::INaimen,
             "Все ссылки (%1) на данное наименование будут заменены на <нет> в таблице отказов. Согласны?",
             Then::MoveToNull}}},
    };
    return defs;
}
// clang-format on

// The field of a cursor that a field found once stands for: itself, or the
// clone's own field of that column.
db::Field &same(db::DataSet &cursor, db::Field &field)
{
    if (&field.dataSet() == &cursor)
        return field;
    return cursor.fieldByName(field.fieldName());
}

// Rows of the cursor (all of them, whatever its view) whose column equals key.
std::vector<db::RowId> rowsWith(db::DataSet &all, const db::Field &column, int64_t key)
{
    std::vector<db::RowId> rows;
    for (int pos = 0, n = all.recordCount(); pos < n; ++pos) {
        const db::Value &v = all.valueAt(pos, column);
        if (!v.isNull() && v.toInt() == key)
            rows.push_back(all.rowAt(pos));
    }
    return rows;
}

void gotoRow(db::DataSet &ds, db::RowId row)
{
    const int pos = ds.positionOf(row);
    if (pos < 0)
        throw db::DataSetError("Запись не найдена");
    ds.setRecNo(pos + 1);
}

} // namespace

void TDM::prepareDeleteRules()
{
    m_deleteRules.clear();
    for (const DeleteRuleDef &def : deleteRuleDefs()) {
        DeleteRule rule;
        rule.table = &(this->*def.table);
        rule.key = &data::field(*rule.table, def.keyField);
        rule.name = def.nameField ? &data::field(*rule.table, *def.nameField) : nullptr;
        for (const ReferenceRule &r : def.references) {
            db::DataSet &table = this->*r.table;
            rule.references.push_back({&table, &data::field(table, r.column), QString::fromUtf8(r.question), r.then});
        }
        m_deleteRules.push_back(std::move(rule));
    }
    m_guardColumns = {
        &data::field(cliFaultek, cliFaultek::ID_Faultek),
        &data::field(cliFaultek, cliFaultek::ISystem),
        &data::field(cliFaultek, cliFaultek::INaimen),
        &data::field(cliFaultekParamValue, cliFaultekParamValue::IFaultek),
        &data::field(cliFaultekParamValue, cliFaultekParamValue::IParam),
        &data::field(cliNaimen, cliNaimen::ID_Naimen),
        &data::field(cliNaimen, cliNaimen::IGroupNaimen),
        &data::field(cliSystemParam, cliSystemParam::ISystem),
    };
}

// The one guard: the null record stays; then, for each referencing table in
// turn, the user is asked about the rows that point to the deleted one and
// they are moved or deleted. A No cancels the delete.
void TDM::runDeleteRule(const DeleteRule &rule, db::DataSet &ds)
{
    // what the guard changes is written with the delete itself, as one action
    data::ChangeRecorder::Hold hold(m_recorder.get(), data::ChangeRecorder::Hold::Until::NextChange);
    if (rule.name) {
        // the null record, or any error while testing for it, cancels
        bool isNull = true;
        try {
            isNull = IsNullRecord(ds, *rule.name, *rule.key);
        } catch (const std::exception &) {
            // isNull stays true: the delete is cancelled and nothing is lost
        }
        if (isNull)
            throw db::Abort();
    }
    const int64_t key = same(ds, *rule.key).asInteger();
    for (const DeleteRule::Reference &ref : rule.references) {
        const int n = CountReferences(*ref.table, *ref.column, key);
        if (n == 0)
            continue;
        if (!m_dialogs.question(ref.question.arg(n)))
            throw db::Abort();
        switch (ref.then) {
        case Then::MoveToNull: ReplaceReferences(*ref.table, *ref.column, key, kNullKey); break;
        case Then::MoveToNullWithNames:
            ReplaceReferences(*ref.table, *ref.column, key, kNullKey);
            ReplaceGroupNames(key);
            break;
        case Then::MoveToNullDeletingValues:
            ReplaceReferencesDeletingDetails(*ref.table, *ref.column, key, *m_guardColumns.valueFaultek,
                                             *m_guardColumns.faultekId, cliFaultekParamValue, kNullKey);
            break;
        case Then::Delete: DeleteReferences(*ref.table, *ref.column, key); break;
        case Then::DeleteCategoryValues:
            DeleteCategoryValues(same(ds, *m_guardColumns.systemParamSystem).asInteger(), key);
            break;
        }
    }
}

bool TDM::IsNullRecord(db::DataSet &ds, db::Field &nameField, db::Field &keyField)
{
    const db::Field &name = same(ds, nameField);
    const db::Field &key = same(ds, keyField);
    if (name.isNull() || key.isNull() || name.asString() != "<нет>" || key.asInteger() != kNullKey)
        return false;
    m_dialogs.warning(QStringLiteral("Нельзя удалить эту запись - это системная нулевая запись."));
    return true;
}

int TDM::CountReferences(db::DataSet &ds, db::Field &column, int64_t key)
{
    ui::WaitCursor wait;
    db::DataSet all;
    all.cloneCursor(ds, true);
    return int(rowsWith(all, column, key).size());
}

void TDM::ReplaceReferences(db::DataSet &ds, db::Field &column, int64_t oldKey, int64_t newKey)
{
    ui::WaitCursor wait;
    std::vector<db::RowId> changed;
    {
        db::DataSet all;
        all.cloneCursor(ds, true);
        changed = rowsWith(all, column, oldKey);
        for (db::RowId row : changed) {
            gotoRow(all, row);
            all.edit();
            same(all, column).setAsInteger(newKey);
            all.post();
        }
    }
    if (changed.empty())
        return;
    // the second cursor has no rules: the names these rows show follow here
    refreshTransientColumns(ds, changed);
    if (ds.filtered())
        ds.refilter();
    ds.recalcActive();
}

// Deletes every row the question counted, whatever filter, range or master
// link the dataset has: through a second cursor over all its rows, which runs
// the dataset's own delete rules (its guard, then its after-delete rule), so
// the dataset's own view settings are never touched and need no restoring.
void TDM::DeleteReferences(db::DataSet &ds, db::Field &column, int64_t key)
{
    ui::WaitCursor wait;
    db::ControlsDisabler quiet(ds);
    struct Resync {
        db::DataSet &ds;
        ~Resync()
        {
            try {
                ds.resync();
            } catch (const std::exception &) {
                // a destructor cannot throw; the deletes are done and the view is rebuilt on its next change
            }
        }
    } resync {ds};
    db::DataSet all;
    all.cloneCursor(ds, true);
    all.beforeDelete = ds.beforeDelete;
    all.afterDelete = ds.afterDelete;
    for (db::RowId row : rowsWith(all, column, key)) {
        if (all.positionOf(row) < 0)
            continue; // gone already with an earlier one
        gotoRow(all, row);
        all.deleteRecord();
    }
}

void TDM::ReplaceReferencesDeletingDetails(db::DataSet &master, db::Field &column, int64_t key, db::Field &detailColumn,
                                           db::Field &masterKey, db::DataSet &detail, int64_t newKey)
{
    ui::WaitCursor wait;
    std::vector<db::RowId> changed;
    {
        db::DataSet all;
        all.cloneCursor(master, true);
        changed = rowsWith(all, column, key);
        for (db::RowId row : changed) {
            gotoRow(all, row);
            DeleteReferences(detail, detailColumn, same(all, masterKey).asInteger());
            all.edit();
            same(all, column).setAsInteger(newKey);
            all.post();
        }
    }
    if (changed.empty())
        return;
    refreshTransientColumns(master, changed);
    if (master.filtered())
        master.refilter();
    master.recalcActive();
}

// The failures that name one of the group's names point to the null name.
void TDM::ReplaceGroupNames(int64_t group)
{
    std::vector<int64_t> names;
    {
        db::DataSet groupNames;
        groupNames.cloneCursor(cliNaimen, true);
        groupNames.setIndexFieldNames(cliNaimen.indexFieldNames());
        const db::Field &id = *m_guardColumns.naimenId;
        for (db::RowId row : rowsWith(groupNames, *m_guardColumns.naimenGroup, group))
            names.push_back(groupNames.valueAt(groupNames.positionOf(row), id).toInt());
    }
    for (int64_t name : names)
        ReplaceReferences(cliFaultek, *m_guardColumns.faultekNaimen, name, kNullKey);
}

// A category loses a parameter: each failure of the category loses its first
// value of that parameter.
void TDM::DeleteCategoryValues(int64_t system, int64_t param)
{
    {
        ui::WaitCursor wait;
        db::DataSet failures, values;
        failures.cloneCursor(cliFaultek, true);
        values.cloneCursor(cliFaultekParamValue, true);
        // the first value of the parameter for each failure
        std::unordered_map<int64_t, db::RowId> firstValue;
        const db::Field &owner = *m_guardColumns.valueFaultek;
        for (db::RowId row : rowsWith(values, *m_guardColumns.valueParam, param))
            firstValue.emplace(values.valueAt(values.positionOf(row), owner).toInt(), row);
        const db::Field &id = *m_guardColumns.faultekId;
        for (db::RowId row : rowsWith(failures, *m_guardColumns.faultekSystem, system)) {
            auto it = firstValue.find(failures.valueAt(failures.positionOf(row), id).toInt());
            if (it == firstValue.end())
                continue;
            gotoRow(values, it->second);
            values.deleteRecord();
            firstValue.erase(it);
        }
    }
    cliFaultekParamValue.resync();
}

} // namespace data
