/*
 * Catches what escapes event handlers and holds the dialogs through which it is reported. notify()
 * wraps the delivery of an event, and dialogs() picks the installed object or else the real boxes.
 * For its lifetime the application also lends its override cursor to WaitCursor.
 */
#include "application.h"

#include "qtdialogs.h"
#include "waitcursor.h"

#include <QCursor>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <exception>
#include <memory>

namespace ui {

namespace {

Dialogs *installedDialogs = nullptr;

// The wait cursor of the data layer is the application's override cursor.
class OverrideCursorDisplay : public CursorDisplay {
public:
    void showWait() override { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    void restore() override { QGuiApplication::restoreOverrideCursor(); }
};

OverrideCursorDisplay overrideCursorDisplay;

} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setCursorDisplay(&overrideCursorDisplay);
}

Application::~Application()
{
    // A WaitCursor made after this point finds no display and shows nothing.
    setCursorDisplay(nullptr);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException(dialogs());
        return false;
    }
}

void Application::setDialogs(Dialogs *dialogs)
{
    installedDialogs = dialogs;
}

Dialogs &Application::dialogs()
{
    static QtDialogs realDialogs;
    return installedDialogs ? *installedDialogs : realDialogs;
}

bool Application::installQtTranslations(const QString &language)
{
    // owned by the application object, so gone with it
    static QPointer<QTranslator> installed;
    // The QPointer turns null when the translator is deleted with its application object, so a
    // later application in the same process loads it again.
    if (installed)
        return true;
    auto translator = std::make_unique<QTranslator>(qApp);
    if (!translator->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // Given up by the unique_ptr only after a successful load; a failed one is deleted on return.
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return true;
}

} // namespace ui
