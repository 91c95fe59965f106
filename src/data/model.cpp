#include "model.h"

#include "dm.h"

#include <map>
#include <stdexcept>

using db::DataType;
using db::FieldKind;
using db::FieldSpec;

namespace data {

namespace {

db::FieldDef col(const char *name, DataType type, int size = 0)
{
    db::FieldDef d;
    d.name = name;
    d.type = type;
    d.size = size;
    return d;
}

db::FieldDef text(const char *name, int size)
{
    return col(name, DataType::String, size);
}
db::FieldDef integer(const char *name)
{
    return col(name, DataType::Int32);
}

db::FieldDef readOnlyInteger(const char *name)
{
    db::FieldDef d = integer(name);
    d.attributes = db::faReadOnly;
    return d;
}

db::FieldDef autoInc(const char *name)
{
    db::FieldDef d = readOnlyInteger(name);
    d.subtype = "Autoinc";
    return d;
}

db::FieldDef calculated(db::FieldDef d)
{
    d.calculated = true;
    return d;
}

db::FieldDef fixedText(const char *name, int size)
{
    db::FieldDef d = text(name, size);
    d.subtype = "FixedChar";
    return d;
}

using Defs = std::vector<db::FieldDef>;

const std::map<std::string, Defs, std::less<>> &definitions()
{
    static const std::map<std::string, Defs, std::less<>> defs = {
        {"cliReactor", {autoInc("ID_Reactor"), text("Name_Reactor", 25)}},
        {"cliSystem", {text("Name_System", 50), integer("ID_System")}},
        {"cliGroupNaimen", {autoInc("ID_GroupNaimen"), text("Name_GroupNaimen", 150)}},
        {"cliDimention", {text("Name_Dimention", 25), integer("ID_Dimention")}},
        {"cliParam", {text("Name_Param", 25), readOnlyInteger("ID_Param"), integer("IDimention")}},
        {"cliSystemParam",
         {integer("ID_SystemParam"), integer("IParam"), integer("ISystem"), calculated(text("LookParam", 50))}},
        {"cliNaimen", {text("Name_Naimen", 150), integer("ID_Naimen"), integer("IGroupNaimen")}},
        {"cliDocument", {integer("ID_Document"), text("Name_Document", 25), text("RegNumber", 25)}},
        {"cliFaultekParamValue",
         {readOnlyInteger("ID_FaultekParVal"), integer("IFaultek"), integer("IParam"), text("Value", 10),
          calculated(integer("RecN")), calculated(text("Param", 25)), calculated(text("Dimention", 10))}},
        {"cliAction", {text("Action", 50)}},
        {"cliExect", {text("ExectNaimen", 65)}},
        {"cliBriefCase", {text("BriefCase", 65)}},
        {"cliPodpis", {text("Podpis", 25)}},
        {"cliFilters",
         {integer("ID_Filter"), text("ColumnName", 50), fixedText("Criteria", 2), text("Value", 50),
          col("CreateDate", DataType::DateTime), text("UserName", 25), calculated(text("FieldName", 50))}},
        {"cliFaultek",
         {autoInc("ID_Faultek"), col("NDate", DataType::DateTime), integer("IGroupNaimen"), integer("INaimen"),
          text("ExectNaimen", 65), text("BriefCase", 65), integer("ISystem"), integer("NCount"), text("Action", 50),
          integer("IDocument"), integer("IReactor"), text("Podpis", 25), text("Object", 50), integer("Equ")}},
    };
    return defs;
}

} // namespace

const std::vector<std::string> &tableNames()
{
    static const std::vector<std::string> names = {
        "cliReactor",     "cliSystem",    "cliGroupNaimen", "cliDimention",         "cliParam",
        "cliSystemParam", "cliNaimen",    "cliDocument",    "cliFaultekParamValue", "cliAction",
        "cliExect",       "cliBriefCase", "cliPodpis",      "cliFilters",           "cliFaultek",
    };
    return names;
}

const std::vector<db::FieldDef> &storedDefinition(std::string_view tableName)
{
    const auto &defs = definitions();
    auto it = defs.find(tableName);
    if (it == defs.end())
        throw std::out_of_range("no table " + std::string(tableName));
    return it->second;
}

namespace {

FieldSpec dataField(const char *name, DataType type, int size, const char *label, int width, bool shown)
{
    FieldSpec s;
    s.name = name;
    s.kind = FieldKind::Data;
    s.type = type;
    s.size = size;
    s.label = label;
    s.displayWidth = width;
    s.visible = shown;
    return s;
}

FieldSpec textField(const char *name, int size, const char *label, int width, bool shown = true)
{
    return dataField(name, DataType::String, size, label, width, shown);
}

FieldSpec intField(const char *name, const char *label = "", int width = 0, bool shown = false)
{
    return dataField(name, DataType::Int32, 0, label, width, shown);
}

FieldSpec internal(const char *name, DataType type, int size, const char *label, int width, bool shown)
{
    FieldSpec s = dataField(name, type, size, label, width, shown);
    s.kind = FieldKind::InternalCalc;
    return s;
}

FieldSpec lookupField(const char *name, int size, const char *label, int width, db::DataSet &from,
                      const char *keyFields, const char *lookupKeyFields, const char *resultField)
{
    FieldSpec s = textField(name, size, label, width);
    s.kind = FieldKind::Lookup;
    s.lookupDataSet = &from;
    s.keyFields = keyFields;
    s.lookupKeyFields = lookupKeyFields;
    s.lookupResultField = resultField;
    return s;
}

FieldSpec notEmpty(FieldSpec s)
{
    s.notNull = true;
    s.notNullMessage = "Поле не может быть пустым";
    return s;
}

} // namespace

void TDM::defineModel()
{
    for (db::DataSet *ds : dataSetsInComponentOrder())
        ds->setStoredDefinition(data::storedDefinition(ds->name()));

    cliReactor.addField(textField("Name_Reactor", 25, "Расположение", 25));
    cliReactor.addField(intField("ID_Reactor"));
    cliReactor.setIndexFieldNames("Name_reactor");

    cliSystem.addField(textField("Name_System", 50, "Категория отказа", 50));
    cliSystem.addField(intField("ID_System", "ID"));
    cliSystem.setIndexFieldNames("Name_system");

    cliGroupNaimen.addField(textField("Name_GroupNaimen", 150, "Группа отказов", 50));
    cliGroupNaimen.addField(intField("ID_GroupNaimen"));
    cliGroupNaimen.setIndexFieldNames("Name_GroupNaimen");

    cliDimention.addField(textField("Name_Dimention", 25, "Размерность", 10));
    cliDimention.addField(intField("ID_Dimention"));
    cliDimention.setIndexFieldNames("Name_Dimention");

    cliParam.addField(textField("Name_Param", 25, "Наименование параметра", 35));
    cliParam.addField(
        lookupField("Dimention", 10, "Размерность", 10, cliDimention, "IDimention", "ID_Dimention", "Name_Dimention"));
    {
        FieldSpec plus = textField("DimentionPlus", 10, "[+]", 2, false);
        plus.kind = FieldKind::Calculated;
        cliParam.addField(plus);
    }
    cliParam.addField(intField("ID_Param"));
    cliParam.addField(intField("IDimention", "Размерность", 10));
    cliParam.setIndexFieldNames("Name_Param");

    cliSystemParam.addField(lookupField("Param", 25, "Наименование", 25, cliParam, "IParam", "ID_Param", "Name_Param"));
    cliSystemParam.addField(
        lookupField("Dimention", 10, "Размерность", 10, cliParam, "IParam", "ID_Param", "Dimention"));
    cliSystemParam.addField(intField("ID_SystemParam"));
    cliSystemParam.addField(intField("IParam"));
    cliSystemParam.addField(intField("ISystem"));
    cliSystemParam.addField(internal("LookParam", DataType::String, 50, "", 0, false));

    cliNaimen.addField(textField("Name_Naimen", 150, "Наименование отказа", 50));
    cliNaimen.addField(intField("ID_Naimen"));
    cliNaimen.addField(intField("IGroupNaimen"));
    cliNaimen.setIndexFieldNames("Name_Naimen");

    cliDocument.addField(textField("RegNumber", 25, "Регистрационный номер", 10));
    cliDocument.addField(textField("Name_Document", 128, "Наименование документа", 50));
    cliDocument.addField(intField("ID_Document"));

    cliFaultekParamValue.addField(internal("RecN", DataType::Int32, 0, "№", 6, true));
    cliFaultekParamValue.addField(internal("Param", DataType::String, 25, "Наименование параметра", 35, true));
    cliFaultekParamValue.addField(textField("Value", 10, "Значение", 10));
    cliFaultekParamValue.addField(internal("Dimention", DataType::String, 10, "Размерность", 10, true));
    {
        FieldSpec iFaultek = intField("IFaultek");
        // a parameter value always belongs to a failure
        iFaultek.notNull = true;
        iFaultek.notNullMessage = "Поле 'IFaultek' должно иметь значение";
        cliFaultekParamValue.addField(iFaultek);
    }
    cliFaultekParamValue.addField(intField("IParam"));
    cliFaultekParamValue.addField(intField("ID_FaultekParVal"));
    cliFaultekParamValue.addField(
        lookupField("LookupParam", 50, "Наименование параметра", 0, cliSystemParam, "IParam", "IParam", "LookParam"));
    cliFaultekParamValue.setIndexFieldNames("Ifaultek;Param");

    cliAction.addField(textField("Action", 50, "", 0));
    cliAction.setIndexFieldNames("Action");
    // cliExect and cliBriefCase show the columns of their saved state
    cliExect.setIndexFieldNames("ExectNaimen");
    cliBriefCase.setIndexFieldNames("BriefCase");

    cliPodpis.addField(textField("Podpis", 25, "Подпись", 15));
    cliPodpis.setIndexFieldNames("Podpis");

    cliFilters.addField(notEmpty(textField("ColumnName", 50, "Поле", 0)));
    {
        FieldSpec criteria = notEmpty(textField("Criteria", 3, "Условие", 8));
        criteria.fixedChar = true;
        cliFilters.addField(criteria);
    }
    cliFilters.addField(notEmpty(textField("Value", 50, "Значение", 0)));
    cliFilters.addField(intField("ID_Filter"));
    cliFilters.addField(dataField("CreateDate", DataType::DateTime, 0, "", 0, false));
    cliFilters.addField(textField("UserName", 25, "", 0, false));
    cliFilters.addField(internal("FieldName", DataType::String, 50, "", 0, true));
    cliFilters.setIndexFieldNames("ID_Filter");

    cliFaultek.addField(intField("ID_Faultek", "", 10, true));
    cliFaultek.addField(dataField("NDate", DataType::DateTime, 0, "Дата", 10, true));
    cliFaultek.addField(internal("Reactor", DataType::String, 25, "Расположения", 25, true));
    cliFaultek.addField(internal("System", DataType::String, 50, "Категория", 50, true));
    cliFaultek.addField(internal("GroupNaimen", DataType::String, 150, "Группа отказов", 50, true));
    cliFaultek.addField(internal("Naimen", DataType::String, 150, "Наименование отказа", 50, true));
    cliFaultek.addField(textField("ExectNaimen", 65, "Уточненное наименование отказа", 50));
    cliFaultek.addField(textField("BriefCase", 65, "Причина отказа", 50));
    cliFaultek.addField(intField("NCount", "Количество", 10, true));
    cliFaultek.addField(textField("Action", 50, "Мероприятия по устранению", 50));
    cliFaultek.addField(internal("RecN", DataType::Int32, 0, "№", 15, false));
    cliFaultek.addField(internal("Document", DataType::String, 150, "Документ", 35, true));
    cliFaultek.addField(internal("DocRegN", DataType::String, 25, "Рег.номер", 15, false));
    cliFaultek.addField(intField("IDocument", "Документ", 10));
    cliFaultek.addField(intField("IGroupNaimen", "", 10));
    cliFaultek.addField(intField("INaimen", "", 10));
    cliFaultek.addField(intField("ISystem", "", 10));
    cliFaultek.addField(intField("IReactor", "", 10));
    cliFaultek.addField(textField("Podpis", 25, "Подпись", 25));
    cliFaultek.setIndexFieldNames("ID_Faultek");
}

} // namespace data
