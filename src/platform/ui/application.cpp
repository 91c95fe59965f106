#include "application.h"

#include "dialogs.h"

#include <platform/db/errors.h>

#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <exception>
#include <memory>

namespace ui {

namespace {

Dialogs *installedDialogs = nullptr;

} // namespace

void reportCurrentException(Dialogs &dialogs)
{
    try {
        throw;
    } catch (const db::Abort &) {
        // The silent exception: whoever threw it has already said what it wanted.
    } catch (const std::exception &e) {
        dialogs.error(QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.error(QStringLiteral("Неизвестная ошибка"));
    }
}

bool runGuarded(Dialogs &dialogs, const std::function<void()> &code)
{
    try {
        code();
        return true;
    } catch (...) {
        reportCurrentException(dialogs);
        return false;
    }
}

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

Application::~Application() = default;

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
    if (installed)
        return true;
    auto translator = std::make_unique<QTranslator>(qApp);
    if (!translator->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return true;
}

} // namespace ui
