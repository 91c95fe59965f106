#pragma once

#include "dialogs.h"

namespace ui {

// The real boxes, parented to the active window.
class QtDialogs : public Dialogs {
public:
    std::optional<SaveFileAnswer> saveFile(const SaveFileQuestion &question) override;

protected:
    Button show(const Box &box) override;
};

} // namespace ui
