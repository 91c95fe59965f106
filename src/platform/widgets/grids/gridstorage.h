#pragma once

#include <QString>

namespace settings {
class FormStorage;
} // namespace settings

namespace widgets {

class DbGridBase;

// Lists a grid's looks with a window's stored settings: "<name>.Font",
// "<name>.Color", "<name>.TitleColor" and "<name>.TitleFont".
void storeGridLooks(settings::FormStorage &storage, DbGridBase &grid, const QString &name);

} // namespace widgets
