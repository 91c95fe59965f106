// The application object for every test of this executable: both stores in
// a temporary configuration folder, the scripted dialogs installed.
#include "qt_env.h"

#include <platform/settings/formstorage.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QTemporaryDir *configDir = nullptr;
ui::ScriptedDialogs *dialogs = nullptr;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        configDir = m_dir.get();
        qputenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir->path());
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        static int argc = 1;
        static char name[] = "test_app";
        static char *argv[] = {name, nullptr};
        m_app = std::make_unique<ui::Application>(argc, argv);
        settings::FormStorage::setExecutableName(QStringLiteral("faultek"));
        m_dialogs = std::make_unique<ui::ScriptedDialogs>();
        dialogs = m_dialogs.get();
        ui::Application::setDialogs(dialogs);
    }

    void TearDown() override
    {
        ui::Application::setDialogs(nullptr);
        dialogs = nullptr;
        m_dialogs.reset();
        m_app.reset();
        configDir = nullptr;
        m_dir.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ui::Application> m_app;
    std::unique_ptr<ui::ScriptedDialogs> m_dialogs;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

QString testConfigDir()
{
    return configDir ? configDir->path() : QString();
}

ui::ScriptedDialogs &testDialogs()
{
    return *dialogs;
}

void processEvents()
{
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
