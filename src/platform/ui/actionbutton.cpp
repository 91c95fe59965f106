/*
 * Makes a push button from a command: caption and hint are copied once, at creation, and a click
 * triggers the action.
 */
#include "actionbutton.h"

#include <QAction>
#include <QPushButton>

namespace ui {

QPushButton *actionButton(QAction *action, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(action->text(), parent);
    button->setObjectName(objectName);
    button->setToolTip(action->toolTip());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

} // namespace ui
