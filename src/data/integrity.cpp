#include "integrity.h"

#include "platform/db/dataset.h"

#include <map>
#include <memory>
#include <set>

namespace data {

const std::vector<Reference> &references()
{
    static const std::vector<Reference> r = {
        {"cliParam", "IDimention", "cliDimention", "ID_Dimention"},
        {"cliSystemParam", "IParam", "cliParam", "ID_Param"},
        {"cliSystemParam", "ISystem", "cliSystem", "ID_System"},
        {"cliNaimen", "IGroupNaimen", "cliGroupNaimen", "ID_GroupNaimen"},
        {"cliFaultekParamValue", "IFaultek", "cliFaultek", "ID_Faultek", true},
        {"cliFaultekParamValue", "IParam", "cliParam", "ID_Param"},
        {"cliFaultek", "IGroupNaimen", "cliGroupNaimen", "ID_GroupNaimen"},
        {"cliFaultek", "INaimen", "cliNaimen", "ID_Naimen"},
        {"cliFaultek", "ISystem", "cliSystem", "ID_System"},
        {"cliFaultek", "IDocument", "cliDocument", "ID_Document"},
        {"cliFaultek", "IReactor", "cliReactor", "ID_Reactor"},
    };
    return r;
}

const std::vector<KeyColumn> &keyColumns()
{
    static const std::vector<KeyColumn> k = {
        {"cliReactor", "ID_Reactor", "Name_Reactor"},
        {"cliSystem", "ID_System", "Name_System"},
        {"cliGroupNaimen", "ID_GroupNaimen", "Name_GroupNaimen"},
        {"cliDimention", "ID_Dimention", "Name_Dimention"},
        {"cliParam", "ID_Param", "Name_Param"},
        {"cliSystemParam", "ID_SystemParam", nullptr},
        {"cliNaimen", "ID_Naimen", "Name_Naimen"},
        {"cliDocument", "ID_Document", "Name_Document"},
        {"cliFaultekParamValue", "ID_FaultekParVal", nullptr},
        {"cliFilters", "ID_Filter", nullptr},
        {"cliFaultek", "ID_Faultek", nullptr},
    };
    return k;
}

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// Every row of a table, whatever its view.
struct AllRows {
    db::DataSet all;
    explicit AllRows(db::DataSet &ds) { all.cloneCursor(ds, true); }
    int count() const { return all.recordCount(); }
};

} // namespace

QStringList checkIntegrity(const TableByName &table, QStringList *leftBehind)
{
    QStringList out;
    std::map<std::string, std::set<int64_t>> keys;
    for (const KeyColumn &k : keyColumns()) {
        db::DataSet *ds = table(k.table);
        if (!ds || !ds->active())
            continue;
        AllRows rows(*ds);
        const db::Field *key = rows.all.findField(k.key);
        if (!key)
            continue;
        const db::Field *name = k.nullName ? rows.all.findField(k.nullName) : nullptr;
        std::map<int64_t, int> seen;
        bool nullRecord = false;
        for (int pos = 0; pos < rows.count(); ++pos) {
            const db::Value &v = rows.all.valueAt(pos, *key);
            if (v.isNull())
                continue;
            ++seen[v.toInt()];
            if (name && v.toInt() == 1 && rows.all.valueAt(pos, *name).toText() == "<нет>")
                nullRecord = true;
        }
        std::set<int64_t> &set = keys[k.table];
        for (const auto &[value, n] : seen) {
            set.insert(value);
            if (n > 1)
                out << QStringLiteral("%1: ключ %2 = %3 повторяется (записей: %4)")
                           .arg(s(k.table), s(k.key)).arg(value).arg(n);
        }
        if (name && !nullRecord)
            out << QStringLiteral("%1: нет нулевой записи (%2 = 1, %3 = «<нет>»)").arg(s(k.table), s(k.key), s(k.nullName));
    }
    for (const Reference &r : references()) {
        db::DataSet *ds = table(r.table);
        if (!ds || !ds->active() || !keys.count(r.target))
            continue;
        AllRows rows(*ds);
        const db::Field *column = rows.all.findField(r.column);
        if (!column)
            continue;
        const db::Field *own = nullptr;
        for (const KeyColumn &k : keyColumns())
            if (std::string_view(k.table) == r.table)
                own = rows.all.findField(k.key);
        const std::set<int64_t> &targets = keys[r.target];
        for (int pos = 0; pos < rows.count(); ++pos) {
            const db::Value &v = rows.all.valueAt(pos, *column);
            if (v.isNull() || targets.count(v.toInt()))
                continue;
            const QString row = own ? QStringLiteral("%1 = %2").arg(s(own->fieldName().c_str()),
                                                                  QString::fromStdString(rows.all.valueAt(pos, *own).toText()))
                                    : QStringLiteral("запись %1").arg(pos + 1);
            if (r.leftByDelete) {
                if (leftBehind)
                    *leftBehind << QStringLiteral("%1: запись %2 — значение, оставшееся от удалённой записи %3 (%4 = %5)")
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
