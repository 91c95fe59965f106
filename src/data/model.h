#pragma once

#include "platform/db/fielddef.h"

#include <string>
#include <string_view>
#include <vector>

namespace data {

// The fifteen tables of the data module, in component order.
const std::vector<std::string> &tableNames();

// The column definition a table starts with before a saved state replaces
// it; a new snapshot is made of these. Throws std::out_of_range for a name
// that is not one of the fifteen.
const std::vector<db::FieldDef> &storedDefinition(std::string_view tableName);

// The null reference record's name.
inline constexpr const char *kNullName = "<нет>";

} // namespace data
