#pragma once

#include "dialogs.h"

namespace ui {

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
