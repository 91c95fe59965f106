/*
 * Describes the register's tables twice: as stored columns, which saved states are made of, and as
 * fields with labels, widths, lookups and sort orders for the data sets. The stored columns sit in
 * one map built on first use and are fetched by table name, both by defineModel() here and by the
 * builders of new snapshots. defineModel() first hands each data set its stored columns, then adds
 * the fields table by table through small helpers that adjust a common base. A column present in
 * both descriptions has to be kept in step in both.
 */
#include "model.h"

#include "dm.h"

#include "fields.h"

#include <map>
#include <stdexcept>

using db::DataType;
using db::FieldKind;
using db::FieldSpec;

namespace data {

using namespace fields;

namespace {

// The base of the stored column helpers, which call it and then change a member or two. A size of
// 0 stands for types that need no length, such as integers and dates.
db::FieldDef col(FieldName name, DataType type, int size = 0)
{
    db::FieldDef d;
    d.name = name.name;
    d.type = type;
    d.size = size;
    return d;
}

db::FieldDef text(FieldName name, int size)
{
    return col(name, DataType::String, size);
}
db::FieldDef integer(FieldName name)
{
    return col(name, DataType::Int32);
}

// Marks keys such as cliParam's ID_Param, which are read-only but carry no autoincrement subtype;
// autoInc() adds that on top.
db::FieldDef readOnlyInteger(FieldName name)
{
    db::FieldDef d = integer(name);
    d.attributes = db::faReadOnly;
    return d;
}

// The state builders ask isAutoInc() of the columns to find the key whose highest value they must
// track. cliReactor, cliGroupNaimen and cliFaultek are declared with such a key.
db::FieldDef autoInc(FieldName name)
{
    db::FieldDef d = readOnlyInteger(name);
    d.subtype = "Autoinc";
    return d;
}

// Takes a finished definition by value, so it wraps any other helper: calculated(text(name, 50))
// keeps the type and size and only sets the flag. The column still has its place in the stored
// row, so row builders must supply or skip it by position.
db::FieldDef calculated(db::FieldDef d)
{
    d.calculated = true;
    return d;
}

db::FieldDef fixedText(FieldName name, int size)
{
    db::FieldDef d = text(name, size);
    d.subtype = "FixedChar";
    return d;
}

using Defs = std::vector<db::FieldDef>;

// The map is filled on the first call and never changed, so references into it stay valid for the
// rest of the program. The std::less<> comparator lets find() take a string_view without making a
// string of it.
const std::map<std::string, Defs, std::less<>> &definitions()
{
    // The order of columns inside a table is part of the contract: StateBuilder and PackedState
    // match values to columns by position. cliReactor has its key first and cliSystem its name
    // first, so their null records are {1, name} and {name, 1}. Moving a column here means moving
    // the value in each addRow() call for that table.
    static const std::map<std::string, Defs, std::less<>> defs = {
        {"cliReactor", {autoInc(cliReactor::ID_Reactor), text(cliReactor::Name_Reactor, 25)}},
        {"cliSystem", {text(cliSystem::Name_System, 50), integer(cliSystem::ID_System)}},
        {"cliGroupNaimen", {autoInc(cliGroupNaimen::ID_GroupNaimen), text(cliGroupNaimen::Name_GroupNaimen, 150)}},
        {"cliDimention", {text(cliDimention::Name_Dimention, 25), integer(cliDimention::ID_Dimention)}},
        {"cliParam",
         {text(cliParam::Name_Param, 25), readOnlyInteger(cliParam::ID_Param), integer(cliParam::IDimention)}},
        {"cliSystemParam",
         {integer(cliSystemParam::ID_SystemParam), integer(cliSystemParam::IParam), integer(cliSystemParam::ISystem),
          calculated(text(cliSystemParam::LookParam, 50))}},
        {"cliNaimen",
         {text(cliNaimen::Name_Naimen, 150), integer(cliNaimen::ID_Naimen), integer(cliNaimen::IGroupNaimen)}},
        {"cliDocument",
         {integer(cliDocument::ID_Document), text(cliDocument::Name_Document, 25), text(cliDocument::RegNumber, 25)}},
        {"cliFaultekParamValue",
         {readOnlyInteger(cliFaultekParamValue::ID_FaultekParVal), integer(cliFaultekParamValue::IFaultek),
          integer(cliFaultekParamValue::IParam), text(cliFaultekParamValue::Value, 10),
          calculated(integer(cliFaultekParamValue::RecN)), calculated(text(cliFaultekParamValue::Param, 25)),
          calculated(text(cliFaultekParamValue::Dimention, 10))}},
        {"cliAction", {text(cliAction::Action, 50)}},
        {"cliExect", {text(cliExect::ExectNaimen, 65)}},
        {"cliBriefCase", {text(cliBriefCase::BriefCase, 65)}},
        {"cliPodpis", {text(cliPodpis::Podpis, 25)}},
        {"cliFilters",
         {integer(cliFilters::ID_Filter), text(cliFilters::ColumnName, 50), fixedText(cliFilters::Criteria, 2),
          text(cliFilters::Value, 50), col(cliFilters::CreateDate, DataType::DateTime), text(cliFilters::UserName, 25),
          calculated(text(cliFilters::FieldName, 50))}},
        {"cliFaultek",
         {autoInc(cliFaultek::ID_Faultek), col(cliFaultek::NDate, DataType::DateTime),
          integer(cliFaultek::IGroupNaimen), integer(cliFaultek::INaimen), text(cliFaultek::ExectNaimen, 65),
          text(cliFaultek::BriefCase, 65), integer(cliFaultek::ISystem), integer(cliFaultek::NCount),
          text(cliFaultek::Action, 50), integer(cliFaultek::IDocument), integer(cliFaultek::IReactor),
          text(cliFaultek::Podpis, 25), text(cliFaultek::Object, 50), integer(cliFaultek::Equ)}},
    };
    return defs;
}

} // namespace

// The order must match the Table enumeration in newsnapshot.cpp, which uses positions in this list
// to pick a table's builder. A name added here needs an entry in definitions() too, or
// storedDefinition() throws for it.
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
    // A mistyped name fails loudly here instead of yielding a table without columns.
    if (it == defs.end())
        throw std::out_of_range("no table " + std::string(tableName));
    return it->second;
}

namespace {

// The common base of the field specs. The kind starts as Data, and the helpers for calculated and
// lookup fields overwrite it afterwards.
FieldSpec dataField(FieldName name, DataType type, int size, const char *label, int width, bool shown)
{
    FieldSpec s;
    s.name = name.name;
    s.kind = FieldKind::Data;
    s.type = type;
    s.size = size;
    s.label = label;
    s.displayWidth = width;
    s.visible = shown;
    return s;
}

FieldSpec textField(FieldName name, int size, const char *label, int width, bool shown = true)
{
    return dataField(name, DataType::String, size, label, width, shown);
}

// Hidden unless told otherwise, because most integers here are keys that mean nothing to a reader.
// A number meant to be seen, such as cliFaultek's NCount, passes true as the last argument.
FieldSpec intField(FieldName name, const char *label = "", int width = 0, bool shown = false)
{
    return dataField(name, DataType::Int32, 0, label, width, shown);
}

// For values worked out by the program but held with the record. In cliSystemParam,
// cliFaultekParamValue and cliFilters these fields pair with a calculated() column of the stored
// definition; those of cliFaultek have no stored column.
FieldSpec internal(FieldName name, DataType type, int size, const char *label, int width, bool shown)
{
    FieldSpec s = dataField(name, type, size, label, width, shown);
    s.kind = FieldKind::InternalCalc;
    return s;
}

// The value comes from another data set: the row of `from` whose lookupKeyField equals this
// record's keyField gives its resultField. A cliParam row with IDimention 1, for example, shows
// the name of the cliDimention row with ID_Dimention 1, which in a new snapshot is the null
// record. The spec keeps only the address of `from`, so that data set must outlive it.
FieldSpec lookupField(FieldName name, int size, const char *label, int width, db::DataSet &from, FieldName keyField,
                      FieldName lookupKeyField, FieldName resultField)
{
    FieldSpec s = textField(name, size, label, width);
    s.kind = FieldKind::Lookup;
    s.lookupDataSet = &from;
    s.keyFields = keyField.name;
    s.lookupKeyFields = lookupKeyField.name;
    s.lookupResultField = resultField.name;
    return s;
}

// Wraps a finished spec, as calculated() does for stored columns, and gives the message that goes
// with the rule.
FieldSpec notEmpty(FieldSpec s)
{
    s.notNull = true;
    s.notNullMessage = "Поле не может быть пустым";
    return s;
}

} // namespace

void TDM::defineModel()
{
    // Each data set's name must be a key of definitions(); storedDefinition() throws
    // std::out_of_range for another, which ends defineModel() before any field is added.
    for (db::DataSet *ds : dataSetsInComponentOrder())
        ds->setStoredDefinition(data::storedDefinition(ds->name()));

    cliReactor.addField(textField(cliReactor::Name_Reactor, 25, "Расположение", 25));
    cliReactor.addField(intField(cliReactor::ID_Reactor));
    // written as the register always has (names compare without letter case)
    cliReactor.setIndexFieldNames("Name_reactor");

    cliSystem.addField(textField(cliSystem::Name_System, 50, "Категория отказа", 50));
    cliSystem.addField(intField(cliSystem::ID_System, "ID"));
    cliSystem.setIndexFieldNames("Name_system"); // as written always

    cliGroupNaimen.addField(textField(cliGroupNaimen::Name_GroupNaimen, 150, "Группа отказов", 50));
    cliGroupNaimen.addField(intField(cliGroupNaimen::ID_GroupNaimen));
    cliGroupNaimen.setIndexFieldNames(cliGroupNaimen::Name_GroupNaimen.name);

    cliDimention.addField(textField(cliDimention::Name_Dimention, 25, "Размерность", 10));
    cliDimention.addField(intField(cliDimention::ID_Dimention));
    cliDimention.setIndexFieldNames(cliDimention::Name_Dimention.name);

    cliParam.addField(textField(cliParam::Name_Param, 25, "Наименование параметра", 35));
    cliParam.addField(lookupField(cliParam::Dimention, 10, "Размерность", 10, cliDimention, cliParam::IDimention,
                                  cliDimention::ID_Dimention, cliDimention::Name_Dimention));
    {
        // Starts as a hidden text field and has its kind changed to Calculated rather than
        // InternalCalc. The stored definition of cliParam has no column for it.
        FieldSpec plus = textField(cliParam::DimentionPlus, 10, "[+]", 2, false);
        plus.kind = FieldKind::Calculated;
        cliParam.addField(plus);
    }
    cliParam.addField(intField(cliParam::ID_Param));
    cliParam.addField(intField(cliParam::IDimention, "Размерность", 10));
    cliParam.setIndexFieldNames(cliParam::Name_Param.name);

    cliSystemParam.addField(lookupField(cliSystemParam::Param, 25, "Наименование", 25, cliParam, cliSystemParam::IParam,
                                        cliParam::ID_Param, cliParam::Name_Param));
    // A lookup through a lookup: IParam finds the cliParam row, and the field taken from there,
    // Dimention, is itself looked up in cliDimention by IDimention.
    cliSystemParam.addField(lookupField(cliSystemParam::Dimention, 10, "Размерность", 10, cliParam,
                                        cliSystemParam::IParam, cliParam::ID_Param, cliParam::Dimention));
    cliSystemParam.addField(intField(cliSystemParam::ID_SystemParam));
    cliSystemParam.addField(intField(cliSystemParam::IParam));
    cliSystemParam.addField(intField(cliSystemParam::ISystem));
    // The parameter's name held in the row itself, unlike Param above, which is looked up. The
    // LookupParam field of cliFaultekParamValue takes its result from here.
    cliSystemParam.addField(internal(cliSystemParam::LookParam, DataType::String, 50, "", 0, false));

    cliNaimen.addField(textField(cliNaimen::Name_Naimen, 150, "Наименование отказа", 50));
    cliNaimen.addField(intField(cliNaimen::ID_Naimen));
    cliNaimen.addField(intField(cliNaimen::IGroupNaimen));
    cliNaimen.setIndexFieldNames(cliNaimen::Name_Naimen.name);

    cliDocument.addField(textField(cliDocument::RegNumber, 25, "Регистрационный номер", 10));
    cliDocument.addField(textField(cliDocument::Name_Document, 128, "Наименование документа", 50));
    cliDocument.addField(intField(cliDocument::ID_Document));

    cliFaultekParamValue.addField(internal(cliFaultekParamValue::RecN, DataType::Int32, 0, "№", 6, true));
    cliFaultekParamValue.addField(
        internal(cliFaultekParamValue::Param, DataType::String, 25, "Наименование параметра", 35, true));
    cliFaultekParamValue.addField(textField(cliFaultekParamValue::Value, 10, "Значение", 10));
    cliFaultekParamValue.addField(
        internal(cliFaultekParamValue::Dimention, DataType::String, 10, "Размерность", 10, true));
    {
        FieldSpec iFaultek = intField(cliFaultekParamValue::IFaultek);
        // a parameter value always belongs to a failure
        iFaultek.notNull = true;
        // Set by hand instead of through notEmpty(), since the message names the field: the user
        // never fills in this hidden key.
        iFaultek.notNullMessage = "Поле 'IFaultek' должно иметь значение";
        cliFaultekParamValue.addField(iFaultek);
    }
    cliFaultekParamValue.addField(intField(cliFaultekParamValue::IParam));
    cliFaultekParamValue.addField(intField(cliFaultekParamValue::ID_FaultekParVal));
    // The match is on cliSystemParam's IParam, not on its own key ID_SystemParam. One parameter
    // may be listed under several categories and so match several rows; the demo data writes the
    // same name in each of them.
    cliFaultekParamValue.addField(lookupField(cliFaultekParamValue::LookupParam, 50, "Наименование параметра", 0,
                                              cliSystemParam, cliFaultekParamValue::IParam, cliSystemParam::IParam,
                                              cliSystemParam::LookParam));
    // Failure first, then parameter name: the values of one failure stand together in name order.
    // The demo register numbers its RecN in that same name order.
    cliFaultekParamValue.setIndexFieldNames("Ifaultek;Param"); // as written always

    cliAction.addField(textField(cliAction::Action, 50, "", 0));
    cliAction.setIndexFieldNames(cliAction::Action.name);
    // cliExect and cliBriefCase show the columns of their saved state
    cliExect.setIndexFieldNames(cliExect::ExectNaimen.name);
    cliBriefCase.setIndexFieldNames(cliBriefCase::BriefCase.name);

    cliPodpis.addField(textField(cliPodpis::Podpis, 25, "Подпись", 15));
    cliPodpis.setIndexFieldNames(cliPodpis::Podpis.name);

    cliFilters.addField(notEmpty(textField(cliFilters::ColumnName, 50, "Поле", 0)));
    {
        FieldSpec criteria = notEmpty(textField(cliFilters::Criteria, 3, "Условие", 8));
        // Goes with the FixedChar subtype of the stored column.
        criteria.fixedChar = true;
        cliFilters.addField(criteria);
    }
    cliFilters.addField(notEmpty(textField(cliFilters::Value, 50, "Значение", 0)));
    cliFilters.addField(intField(cliFilters::ID_Filter));
    cliFilters.addField(dataField(cliFilters::CreateDate, DataType::DateTime, 0, "", 0, false));
    cliFilters.addField(textField(cliFilters::UserName, 25, "", 0, false));
    cliFilters.addField(internal(cliFilters::FieldName, DataType::String, 50, "", 0, true));
    cliFilters.setIndexFieldNames(cliFilters::ID_Filter.name);

    cliFaultek.addField(intField(cliFaultek::ID_Faultek, "", 10, true));
    cliFaultek.addField(dataField(cliFaultek::NDate, DataType::DateTime, 0, "Дата", 10, true));
    // The readable names behind IReactor, ISystem, IGroupNaimen, INaimen and IDocument. The stored
    // row carries just the keys, which are added as hidden fields further down.
    cliFaultek.addField(internal(cliFaultek::Reactor, DataType::String, 25, "Расположения", 25, true));
    cliFaultek.addField(internal(cliFaultek::System, DataType::String, 50, "Категория", 50, true));
    cliFaultek.addField(internal(cliFaultek::GroupNaimen, DataType::String, 150, "Группа отказов", 50, true));
    cliFaultek.addField(internal(cliFaultek::Naimen, DataType::String, 150, "Наименование отказа", 50, true));
    cliFaultek.addField(textField(cliFaultek::ExectNaimen, 65, "Уточненное наименование отказа", 50));
    cliFaultek.addField(textField(cliFaultek::BriefCase, 65, "Причина отказа", 50));
    cliFaultek.addField(intField(cliFaultek::NCount, "Количество", 10, true));
    cliFaultek.addField(textField(cliFaultek::Action, 50, "Мероприятия по устранению", 50));
    cliFaultek.addField(internal(cliFaultek::RecN, DataType::Int32, 0, "№", 15, false));
    cliFaultek.addField(internal(cliFaultek::Document, DataType::String, 150, "Документ", 35, true));
    cliFaultek.addField(internal(cliFaultek::DocRegN, DataType::String, 25, "Рег.номер", 15, false));
    // The width of 10 does not make it visible: `shown` keeps its default of false here and for
    // the four keys below.
    cliFaultek.addField(intField(cliFaultek::IDocument, "Документ", 10));
    cliFaultek.addField(intField(cliFaultek::IGroupNaimen, "", 10));
    cliFaultek.addField(intField(cliFaultek::INaimen, "", 10));
    cliFaultek.addField(intField(cliFaultek::ISystem, "", 10));
    cliFaultek.addField(intField(cliFaultek::IReactor, "", 10));
    cliFaultek.addField(textField(cliFaultek::Podpis, 25, "Подпись", 25));
    cliFaultek.setIndexFieldNames(cliFaultek::ID_Faultek.name);
}

} // namespace data
