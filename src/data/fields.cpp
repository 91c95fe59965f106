/*
 * Turns the compile-time field names into what the table code needs at run time: a list to walk, a
 * joined text, or the live field of a dataset. Lookups go by the name alone, so one FieldName
 * works on any dataset that has a column so called, such as a second cursor over the same table.
 * The overload that takes a found field is a shortcut in front of the lookup and shares its
 * failure.
 */
#include "fields.h"

#include <platform/db/dataset.h>

#include <array>
#include <stdexcept>
#include <string>

namespace data {

std::span<const FieldName> fieldCatalogue()
{
    // Static because the returned span only points at the array: a local one would be gone on
    // return. A field added to the header must be added here by hand, or a check that walks the
    // list misses it.
    static constexpr std::array all = {
        fields::cliReactor::ID_Reactor,
        fields::cliReactor::Name_Reactor,
        fields::cliSystem::Name_System,
        fields::cliSystem::ID_System,
        fields::cliGroupNaimen::ID_GroupNaimen,
        fields::cliGroupNaimen::Name_GroupNaimen,
        fields::cliDimention::Name_Dimention,
        fields::cliDimention::ID_Dimention,
        fields::cliParam::Name_Param,
        fields::cliParam::ID_Param,
        fields::cliParam::IDimention,
        fields::cliParam::Dimention,
        fields::cliParam::DimentionPlus,
        fields::cliSystemParam::ID_SystemParam,
        fields::cliSystemParam::IParam,
        fields::cliSystemParam::ISystem,
        fields::cliSystemParam::LookParam,
        fields::cliSystemParam::Param,
        fields::cliSystemParam::Dimention,
        fields::cliNaimen::Name_Naimen,
        fields::cliNaimen::ID_Naimen,
        fields::cliNaimen::IGroupNaimen,
        fields::cliDocument::ID_Document,
        fields::cliDocument::Name_Document,
        fields::cliDocument::RegNumber,
        fields::cliFaultekParamValue::ID_FaultekParVal,
        fields::cliFaultekParamValue::IFaultek,
        fields::cliFaultekParamValue::IParam,
        fields::cliFaultekParamValue::Value,
        fields::cliFaultekParamValue::RecN,
        fields::cliFaultekParamValue::Param,
        fields::cliFaultekParamValue::Dimention,
        fields::cliFaultekParamValue::LookupParam,
        fields::cliAction::Action,
        fields::cliExect::ExectNaimen,
        fields::cliBriefCase::BriefCase,
        fields::cliPodpis::Podpis,
        fields::cliFilters::ID_Filter,
        fields::cliFilters::ColumnName,
        fields::cliFilters::Criteria,
        fields::cliFilters::Value,
        fields::cliFilters::CreateDate,
        fields::cliFilters::UserName,
        fields::cliFilters::FieldName,
        fields::cliFaultek::ID_Faultek,
        fields::cliFaultek::NDate,
        fields::cliFaultek::IGroupNaimen,
        fields::cliFaultek::INaimen,
        fields::cliFaultek::ExectNaimen,
        fields::cliFaultek::BriefCase,
        fields::cliFaultek::ISystem,
        fields::cliFaultek::NCount,
        fields::cliFaultek::Action,
        fields::cliFaultek::IDocument,
        fields::cliFaultek::IReactor,
        fields::cliFaultek::Podpis,
        fields::cliFaultek::Reactor,
        fields::cliFaultek::System,
        fields::cliFaultek::GroupNaimen,
        fields::cliFaultek::Naimen,
        fields::cliFaultek::RecN,
        fields::cliFaultek::Document,
        fields::cliFaultek::DocRegN,
    };
    return all;
}

// The table part is dropped: IFaultek and IParam give "IFaultek;IParam". No names give an empty
// text.
std::string fieldList(std::initializer_list<FieldName> names)
{
    std::string list;
    for (const FieldName &n : names) {
        // Nothing is in the list before the first name, so no ';' leads or trails.
        if (!list.empty())
            list += ';';
        list += n.name;
    }
    return list;
}

db::Field &field(db::DataSet &dataSet, FieldName name)
{
    if (db::Field *f = dataSet.findField(name.name))
        return *f;
    // The table goes into the message beside the dataset's own name, which shows when a name was
    // used on another table's dataset.
    throw std::logic_error("no field " + std::string(name.table) + "." + name.name + " in the dataset "
                           + dataSet.name());
}

db::Field &field(db::DataSet &dataSet, db::Field *resolved, FieldName name)
{
    // Compares dataset identity, not the field's name, so the caller must pass the field that
    // belongs to this name. It is dereferenced here and must still exist; null goes to the lookup.
    if (resolved && &resolved->dataSet() == &dataSet)
        return *resolved;
    return field(dataSet, name);
}

} // namespace data
