#pragma once

#include <QString>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace db {
class DataSet;
class Field;
} // namespace db

namespace data {

// A field of one of the data module's tables. Made only from the catalogue
// below, so a misspelt name does not compile; resolved against a dataset by
// field(), which fails loudly when the dataset lacks it.
struct FieldName {
    const char *table; // the data module's table ("cliFaultek")
    const char *name;

    std::string_view view() const { return name; }
    QString text() const { return QString::fromLatin1(name); }
    // Windows hand field names to the widgets as QStrings.
    operator QString() const { return text(); }
};

// The fields of each table the data module defines, stored, looked up and
// calculated (columns a saved state carries but no window shows are not here).
namespace fields {
namespace cliReactor {
inline constexpr FieldName ID_Reactor {"cliReactor", "ID_Reactor"};
inline constexpr FieldName Name_Reactor {"cliReactor", "Name_Reactor"};
} // namespace cliReactor
namespace cliSystem {
inline constexpr FieldName Name_System {"cliSystem", "Name_System"};
inline constexpr FieldName ID_System {"cliSystem", "ID_System"};
} // namespace cliSystem
namespace cliGroupNaimen {
inline constexpr FieldName ID_GroupNaimen {"cliGroupNaimen", "ID_GroupNaimen"};
inline constexpr FieldName Name_GroupNaimen {"cliGroupNaimen", "Name_GroupNaimen"};
} // namespace cliGroupNaimen
namespace cliDimention {
inline constexpr FieldName Name_Dimention {"cliDimention", "Name_Dimention"};
inline constexpr FieldName ID_Dimention {"cliDimention", "ID_Dimention"};
} // namespace cliDimention
namespace cliParam {
inline constexpr FieldName Name_Param {"cliParam", "Name_Param"};
inline constexpr FieldName ID_Param {"cliParam", "ID_Param"};
inline constexpr FieldName IDimention {"cliParam", "IDimention"};
inline constexpr FieldName Dimention {"cliParam", "Dimention"};
inline constexpr FieldName DimentionPlus {"cliParam", "DimentionPlus"};
} // namespace cliParam
namespace cliSystemParam {
inline constexpr FieldName ID_SystemParam {"cliSystemParam", "ID_SystemParam"};
inline constexpr FieldName IParam {"cliSystemParam", "IParam"};
inline constexpr FieldName ISystem {"cliSystemParam", "ISystem"};
inline constexpr FieldName LookParam {"cliSystemParam", "LookParam"};
inline constexpr FieldName Param {"cliSystemParam", "Param"};
inline constexpr FieldName Dimention {"cliSystemParam", "Dimention"};
} // namespace cliSystemParam
namespace cliNaimen {
inline constexpr FieldName Name_Naimen {"cliNaimen", "Name_Naimen"};
inline constexpr FieldName ID_Naimen {"cliNaimen", "ID_Naimen"};
inline constexpr FieldName IGroupNaimen {"cliNaimen", "IGroupNaimen"};
} // namespace cliNaimen
namespace cliDocument {
inline constexpr FieldName ID_Document {"cliDocument", "ID_Document"};
inline constexpr FieldName Name_Document {"cliDocument", "Name_Document"};
inline constexpr FieldName RegNumber {"cliDocument", "RegNumber"};
} // namespace cliDocument
namespace cliFaultekParamValue {
inline constexpr FieldName ID_FaultekParVal {"cliFaultekParamValue", "ID_FaultekParVal"};
inline constexpr FieldName IFaultek {"cliFaultekParamValue", "IFaultek"};
inline constexpr FieldName IParam {"cliFaultekParamValue", "IParam"};
inline constexpr FieldName Value {"cliFaultekParamValue", "Value"};
inline constexpr FieldName RecN {"cliFaultekParamValue", "RecN"};
inline constexpr FieldName Param {"cliFaultekParamValue", "Param"};
inline constexpr FieldName Dimention {"cliFaultekParamValue", "Dimention"};
inline constexpr FieldName LookupParam {"cliFaultekParamValue", "LookupParam"};
} // namespace cliFaultekParamValue
namespace cliAction {
inline constexpr FieldName Action {"cliAction", "Action"};
} // namespace cliAction
namespace cliExect {
inline constexpr FieldName ExectNaimen {"cliExect", "ExectNaimen"};
} // namespace cliExect
namespace cliBriefCase {
inline constexpr FieldName BriefCase {"cliBriefCase", "BriefCase"};
} // namespace cliBriefCase
namespace cliPodpis {
inline constexpr FieldName Podpis {"cliPodpis", "Podpis"};
} // namespace cliPodpis
namespace cliFilters {
inline constexpr FieldName ID_Filter {"cliFilters", "ID_Filter"};
inline constexpr FieldName ColumnName {"cliFilters", "ColumnName"};
inline constexpr FieldName Criteria {"cliFilters", "Criteria"};
inline constexpr FieldName Value {"cliFilters", "Value"};
inline constexpr FieldName CreateDate {"cliFilters", "CreateDate"};
inline constexpr FieldName UserName {"cliFilters", "UserName"};
inline constexpr FieldName FieldName {"cliFilters", "FieldName"};
} // namespace cliFilters
namespace cliFaultek {
inline constexpr FieldName ID_Faultek {"cliFaultek", "ID_Faultek"};
inline constexpr FieldName NDate {"cliFaultek", "NDate"};
inline constexpr FieldName IGroupNaimen {"cliFaultek", "IGroupNaimen"};
inline constexpr FieldName INaimen {"cliFaultek", "INaimen"};
inline constexpr FieldName ExectNaimen {"cliFaultek", "ExectNaimen"};
inline constexpr FieldName BriefCase {"cliFaultek", "BriefCase"};
inline constexpr FieldName ISystem {"cliFaultek", "ISystem"};
inline constexpr FieldName NCount {"cliFaultek", "NCount"};
inline constexpr FieldName Action {"cliFaultek", "Action"};
inline constexpr FieldName IDocument {"cliFaultek", "IDocument"};
inline constexpr FieldName IReactor {"cliFaultek", "IReactor"};
inline constexpr FieldName Podpis {"cliFaultek", "Podpis"};
inline constexpr FieldName Reactor {"cliFaultek", "Reactor"};
inline constexpr FieldName System {"cliFaultek", "System"};
inline constexpr FieldName GroupNaimen {"cliFaultek", "GroupNaimen"};
inline constexpr FieldName Naimen {"cliFaultek", "Naimen"};
inline constexpr FieldName RecN {"cliFaultek", "RecN"};
inline constexpr FieldName Document {"cliFaultek", "Document"};
inline constexpr FieldName DocRegN {"cliFaultek", "DocRegN"};
// Stored only: the saved state carries these columns and no field shows them,
// so they are not in fieldCatalogue() and field() finds none.
inline constexpr FieldName Object {"cliFaultek", "Object"};
inline constexpr FieldName Equ {"cliFaultek", "Equ"};
} // namespace cliFaultek
} // namespace fields

// Every field of the catalogue, for the check that the data module defines each.
std::span<const FieldName> fieldCatalogue();

// Names joined by ';', as an index, a master link or a lookup key lists them.
std::string fieldList(std::initializer_list<FieldName> names);

// The dataset's field of that name; throws std::logic_error naming the table
// and the field when the dataset has none.
db::Field &field(db::DataSet &dataSet, FieldName name);
// The same, by the field found once when it belongs to the dataset: a rule
// run for every row reads its own dataset's fields without a look-up, and
// another cursor that runs the rule gets its own field of that name.
db::Field &field(db::DataSet &dataSet, db::Field *resolved, FieldName name);

} // namespace data
