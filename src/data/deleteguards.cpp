// Guards run before a row of a reference table is deleted: the null record
// stays, and the rows that point to the deleted one are moved to the null
// record or deleted with it, once the user agrees.

#include "dm.h"

#include "platform/db/errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/waitcursor.h"

#include <unordered_map>

namespace {

int64_t currentKey(const db::DataSet &ds, const char *keyField) { return ds.fieldByName(keyField).asInteger(); }

// Rows of ds (all of them, whatever its view) whose column equals key.
std::vector<db::RowId> rowsWith(db::DataSet &all, const char *field, int64_t key)
{
    std::vector<db::RowId> rows;
    const db::Field &f = all.fieldByName(field);
    for (int pos = 0, n = all.recordCount(); pos < n; ++pos) {
        const db::Value &v = all.valueAt(pos, f);
        if ((v.isNull() ? 0 : v.toInt()) == key && !v.isNull())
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

QString count(int n) { return QString::number(n); }

} // namespace

bool TDM::IsNullRecord(db::DataSet &ds, const char *nameField, const char *keyField)
{
    const db::Field &name = ds.fieldByName(nameField);
    const db::Field &key = ds.fieldByName(keyField);
    if (name.isNull() || key.isNull() || name.asString() != "<нет>" || key.asInteger() != 1)
        return false;
    m_dialogs.warning(QStringLiteral("Нельзя удалить эту запись - это системная нулевая запись."));
    return true;
}

int TDM::CountReferences(db::DataSet &ds, const char *field, int64_t key)
{
    ui::WaitCursor wait;
    db::DataSet all;
    all.cloneCursor(ds, true);
    return int(rowsWith(all, field, key).size());
}

void TDM::ReplaceReferences(db::DataSet &ds, const char *field, int64_t oldKey, int64_t newKey)
{
    ui::WaitCursor wait;
    std::vector<db::RowId> changed;
    {
        db::DataSet all;
        all.cloneCursor(ds, true);
        changed = rowsWith(all, field, oldKey);
        for (db::RowId row : changed) {
            gotoRow(all, row);
            all.edit();
            all.fieldByName(field).setAsInteger(newKey);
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

void TDM::DeleteReferences(db::DataSet &ds, const char *field, int64_t key)
{
    ui::WaitCursor wait;
    db::ControlsDisabler quiet(ds);
    const std::string order = ds.indexFieldNames();
    struct Restore {
        db::DataSet &ds;
        const std::string &order;
        ~Restore()
        {
            try {
                ds.cancelRange();
                ds.setIndexFieldNames(order);
                // a detail follows its master again
                if (ds.masterSource() && !ds.masterFields().empty())
                    ds.setMasterFields(ds.masterFields());
            } catch (const std::exception &) {
            }
        }
    } restore {ds, order};
    ds.setIndexFieldNames(field);
    ds.setRange({db::Value::fromInt(key)}, {db::Value::fromInt(key)});
    for (int i = 0, n = ds.recordCount(); i < n; ++i)
        ds.deleteRecord();
}

void TDM::ReplaceReferencesDeletingDetails(db::DataSet &master, const char *field, int64_t key,
                                           const char *detailField, const char *masterKeyField,
                                           db::DataSet &detail, int64_t newKey)
{
    ui::WaitCursor wait;
    std::vector<db::RowId> changed;
    {
        db::DataSet all;
        all.cloneCursor(master, true);
        changed = rowsWith(all, field, key);
        for (db::RowId row : changed) {
            gotoRow(all, row);
            DeleteReferences(detail, detailField, all.fieldByName(masterKeyField).asInteger());
            all.edit();
            all.fieldByName(field).setAsInteger(newKey);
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

// A guard's null test: the null record, or any error while testing, cancels.
#define NULL_TEST(ds, name, key)                                                                                       \
    do {                                                                                                               \
        bool isNull = true;                                                                                            \
        try {                                                                                                          \
            isNull = IsNullRecord(ds, name, key);                                                                      \
        } catch (const std::exception &) {                                                                             \
        }                                                                                                              \
        if (isNull)                                                                                                    \
            throw db::Abort();                                                                                         \
    } while (false)

void TDM::cliReactorBeforeDelete(db::DataSet &ds)
{
    NULL_TEST(ds, "Name_Reactor", "ID_Reactor");
    const int64_t key = currentKey(ds, "ID_Reactor");
    const int n = CountReferences(cliFaultek, "IReactor", key);
    if (n == 0)
        return;
    if (!m_dialogs.question(QStringLiteral("Все ссылки (") + count(n)
                            + QStringLiteral(") на данное расположение в таблице отказов будут заменены на <нет>. Согласны?")))
        throw db::Abort();
    ReplaceReferences(cliFaultek, "IReactor", key, 1);
}

void TDM::cliSystemBeforeDelete(db::DataSet &ds)
{
    NULL_TEST(ds, "Name_System", "ID_System");
    const int64_t key = currentKey(ds, "ID_System");
    const int n = CountReferences(cliFaultek, "ISystem", key);
    if (n > 0) {
        if (!m_dialogs.question(QStringLiteral("Все ссылки (") + count(n)
                                + QStringLiteral(") на данную категорию в таблице отказов будут заменены на <нет>. "
                                                 "Кроме того, будут уничтожены все параметры отказов, "
                                                 "соответствующие данной категории. Согласны на это?")))
            throw db::Abort();
        ReplaceReferencesDeletingDetails(cliFaultek, "ISystem", key, "IFaultek", "ID_Faultek", cliFaultekParamValue, 1);
    }
    const int m = CountReferences(cliSystemParam, "ISystem", key);
    if (m == 0)
        return;
    if (!m_dialogs.question(QStringLiteral("Все параметры (") + count(m)
                            + QStringLiteral(") в таблице параметров по категориям будут уничтожены. Согласны?")))
        throw db::Abort();
    DeleteReferences(cliSystemParam, "ISystem", key);
}

void TDM::cliGroupNaimenBeforeDelete(db::DataSet &ds)
{
    NULL_TEST(ds, "Name_GroupNaimen", "ID_GroupNaimen");
    const int64_t key = currentKey(ds, "ID_GroupNaimen");
    const int n = CountReferences(cliFaultek, "IGroupNaimen", key);
    if (n > 0) {
        if (!m_dialogs.question(QStringLiteral("Все ссылки (") + count(n)
                                + QStringLiteral(") на данную группу наименований в таблице отказов будут заменены "
                                                 "на <нет>. \rСогласны?")))
            throw db::Abort();
        ReplaceReferences(cliFaultek, "IGroupNaimen", key, 1);
        std::vector<int64_t> names;
        {
            db::DataSet groupNames;
            groupNames.cloneCursor(cliNaimen, true);
            groupNames.setIndexFieldNames(cliNaimen.indexFieldNames());
            const db::Field &id = groupNames.fieldByName("ID_Naimen");
            for (db::RowId row : rowsWith(groupNames, "IGroupNaimen", key))
                names.push_back(groupNames.valueAt(groupNames.positionOf(row), id).toInt());
        }
        for (int64_t name : names)
            ReplaceReferences(cliFaultek, "INaimen", name, 1);
    }
    const int m = CountReferences(cliNaimen, "IGroupNaimen", key);
    if (m == 0)
        return;
    if (!m_dialogs.question(QStringLiteral("Все наименования отказов (") + count(m)
                            + QStringLiteral(") соответствующие данной группе наименований будут уничтожены. Согласны?")))
        throw db::Abort();
    DeleteReferences(cliNaimen, "IGroupNaimen", key);
}

void TDM::cliSystemParamBeforeDelete(db::DataSet &ds)
{
    const int64_t system = ds.fieldByName("ISystem").asInteger();
    const int64_t param = ds.fieldByName("IParam").asInteger();
    db::DataSet failures, values;
    failures.cloneCursor(cliFaultek, true);
    values.cloneCursor(cliFaultekParamValue, true);
    const int n = CountReferences(cliFaultekParamValue, "IParam", param);
    if (n == 0)
        return;
    if (!m_dialogs.question(QStringLiteral("Все параметры отказов (") + count(n)
                            + QStringLiteral(") соответствующие данной категории будут уничтожены в таблице отказов. "
                                             "Согласны?")))
        throw db::Abort();
    {
        ui::WaitCursor wait;
        // the first value of the parameter for each failure
        std::unordered_map<int64_t, db::RowId> firstValue;
        const db::Field &owner = values.fieldByName("IFaultek");
        for (db::RowId row : rowsWith(values, "IParam", param))
            firstValue.emplace(values.valueAt(values.positionOf(row), owner).toInt(), row);
        const db::Field &id = failures.fieldByName("ID_Faultek");
        for (db::RowId row : rowsWith(failures, "ISystem", system)) {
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

void TDM::cliDocumentBeforeDelete(db::DataSet &ds)
{
    NULL_TEST(ds, "Name_Document", "ID_Document");
    const int64_t key = currentKey(ds, "ID_Document");
    const int n = CountReferences(cliFaultek, "IDocument", key);
    if (n == 0)
        return;
    if (!m_dialogs.question(QStringLiteral("Все ссылки (") + count(n)
                            + QStringLiteral(") на данный документ в таблице отказов будут заменены на <нет>. Согласны?")))
        throw db::Abort();
    ReplaceReferences(cliFaultek, "IDocument", key, 1);
}

void TDM::cliParamBeforeDelete(db::DataSet &ds)
{
    NULL_TEST(ds, "Name_Param", "ID_Param");
    const int64_t key = currentKey(ds, "ID_Param");
    const int n = CountReferences(cliFaultekParamValue, "IParam", key);
    if (n > 0) {
        if (!m_dialogs.question(QStringLiteral("Все ссылки (") + count(n)
                                + QStringLiteral(") на данный параметр будут уничтожены в таблице отказов. Согласны?")))
            throw db::Abort();
        DeleteReferences(cliFaultekParamValue, "IParam", key);
    }
    const int m = CountReferences(cliSystemParam, "IParam", key);
    if (m == 0)
        return;
    if (!m_dialogs.question(QStringLiteral("Все ссылки (") + count(m)
                            + QStringLiteral(") на данный параметр будут уничтожены в таблице параметров по категориям "
                                             "отказов. Согласны?")))
        throw db::Abort();
    DeleteReferences(cliSystemParam, "IParam", key);
}

void TDM::cliDimentionBeforeDelete(db::DataSet &ds)
{
    NULL_TEST(ds, "Name_Dimention", "ID_Dimention");
    const int64_t key = currentKey(ds, "ID_Dimention");
    const int n = CountReferences(cliParam, "IDimention", key);
    if (n == 0)
        return;
    if (!m_dialogs.question(QStringLiteral("Все ссылки (") + count(n)
                            + QStringLiteral(") на данную размерность будут заменены на <нет> в таблице параметров. "
                                             "Согласны?")))
        throw db::Abort();
    ReplaceReferences(cliParam, "IDimention", key, 1);
}

void TDM::cliNaimenBeforeDelete(db::DataSet &ds)
{
    NULL_TEST(ds, "Name_Naimen", "ID_Naimen");
    const int64_t key = currentKey(ds, "ID_Naimen");
    const int n = CountReferences(cliFaultek, "INaimen", key);
    if (n == 0)
        return;
    if (!m_dialogs.question(QStringLiteral("Все ссылки (") + count(n)
                            + QStringLiteral(") на данное наименование будут заменены на <нет> в таблице отказов. "
                                             "Согласны?")))
        throw db::Abort();
    ReplaceReferences(cliFaultek, "INaimen", key, 1);
}
