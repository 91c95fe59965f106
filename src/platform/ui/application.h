#pragma once

#include "guarded.h"

#include <QApplication>

#include <functional>

namespace ui {

class Dialogs;

// The application object: no exception leaves an event handler into the
// event loop; it is reported through the installed dialogs and the program
// goes on.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int &argc, char **argv);
    ~Application() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // The dialogs errors are reported through; nullptr restores the real boxes.
    // Not owned: it must outlive its installation.
    static void setDialogs(Dialogs *dialogs);
    static Dialogs &dialogs();

    // Loads Qt's own translations of its dialogs, buttons and context menus
    // for the language ("ru"), once per run. False when they are not
    // installed: Qt then speaks English.
    static bool installQtTranslations(const QString &language);
};

} // namespace ui
