#pragma once

#include "dialogs.h"

class QWidget;

namespace ui {

// Marks a window that must never cover a box, such as a splash or a busy
// notice shown above every other window: it is hidden while a box or a
// file dialog is up and shown again once it has been answered.
void stepAsideForBoxes(QWidget &window);

// The real boxes, parented to the active window.
class QtDialogs : public Dialogs {
public:
    std::optional<SaveFileAnswer> saveFile(const SaveFileQuestion &question) override;

protected:
    Button show(const Box &box) override;
};

} // namespace ui
