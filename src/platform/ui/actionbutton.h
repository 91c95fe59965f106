#pragma once

#include <QString>

class QAction;
class QPushButton;
class QWidget;

namespace ui {

// A push button that shows a command's caption and hint and runs it when clicked.
QPushButton *actionButton(QAction *action, const QString &objectName, QWidget *parent);

} // namespace ui
