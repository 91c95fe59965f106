#pragma once

#include "platform/widgets/dbnavigator.h"

#include <QString>

#include <utility>
#include <vector>

namespace failures {

using NavButtons = std::vector<std::pair<widgets::DbNavigator::Button, QString>>;

// A navigator with the given buttons, left to right, and their hints.
widgets::DbNavigator *makeNavigator(const QString &name, db::DataSource *source, ui::Dialogs &dialogs,
                                    const NavButtons &buttons, QWidget *parent);

} // namespace failures
