/*
 * Sets up the process-wide state the tests run in: a temporary settings folder, the Russian
 * locale, the short date format and one application object. SetUp creates the folder before the
 * application, and TearDown removes them in the opposite order. The free functions find the folder
 * through configDir, which is set only between the two.
 */
#include "qtenvironment.h"

#include <platform/db/value.h>
#include <platform/ui/application.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

namespace {
QTemporaryDir *configDir = nullptr;
}

namespace testenv {

QtEnvironment::QtEnvironment(const char *programName, void (*installTexts)())
    : m_name(programName)
    , m_installTexts(installTexts)
{
}
QtEnvironment::~QtEnvironment() = default;

void QtEnvironment::SetUp()
{
    if (m_installTexts)
        m_installTexts();
    m_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_dir->isValid());
    configDir = m_dir.get();
    // both stores go to the temporary folder before anything reads them
    qputenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir->path());
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    db::formatSettings().shortDateFormat = "dd.MM.yyyy";
    static int argc = 1;
    // Qt keeps references to argc and argv as long as the application lives, so both are static.
    static char *argv[] = {const_cast<char *>(m_name), nullptr};
    m_app = std::make_unique<ui::Application>(argc, argv);
}

void QtEnvironment::TearDown()
{
    m_app.reset();
    configDir = nullptr;
    m_dir.reset();
}

} // namespace testenv

QString testConfigDir()
{
    return configDir ? configDir->path() : QString();
}

void processEvents()
{
    // processEvents() does not by itself delete objects given to deleteLater, so these events are
    // sent separately, and once more for objects released meanwhile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void clearStoredSettings()
{
    QDir dir(testConfigDir());
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}
