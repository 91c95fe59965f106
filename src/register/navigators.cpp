/*
 * Creates a navigator from pairs of button and hint: the order of the pairs becomes the button
 * order, and the hints follow once the buttons are set.
 */
#include "navigators.h"

namespace failures {

widgets::DbNavigator *makeNavigator(const QString &name, db::DataSource *source, ui::Dialogs &dialogs,
                                    const NavButtons &buttons, QWidget *parent)
{
    auto *nav = new widgets::DbNavigator(dialogs, parent);
    nav->setObjectName(name);
    QList<widgets::DbNavigator::Button> order;
    for (const auto &b : buttons)
        order << b.first;
    nav->setButtons(order);
    for (const auto &b : buttons)
        nav->setHint(b.first, b.second);
    nav->setDataSource(source);
    return nav;
}

} // namespace failures
