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
    // A save dialog starts where the user last saved during the run; the
    // first one, or after an empty folder is set, in the user's documents.
    std::optional<SaveFileAnswer> saveFile(const SaveFileQuestion &question) override;
    QString saveFolder() const;
    void setSaveFolder(const QString &folder) { m_saveFolder = folder; }

protected:
    Button show(const Box &box) override;

private:
    QString m_saveFolder;
};

} // namespace ui
