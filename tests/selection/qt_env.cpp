// The application object for every test of this executable: both stores in a
// temporary configuration folder, the Russian locale and its short dates.
#include "qt_env.h"

#include <platform/db/value.h>

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QTemporaryDir *configDir = nullptr;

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
        db::formatSettings().shortDateFormat = "dd.MM.yyyy";
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // must outlive SetUp; static storage gives them that.
        static int argc = 1;
        static char name[] = "test_selection";
        static char *argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }

    void TearDown() override
    {
        // The application goes first, while the folder still exists. configDir is cleared before
        // the folder is deleted, so testConfigDir() gives an empty string rather than follow a
        // dangling pointer.
        m_app.reset();
        configDir = nullptr;
        m_dir.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QApplication> m_app;
};

// Registered during static initialisation, so it is in place before the tests run; googletest owns
// and deletes the object.
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

QString testConfigDir()
{
    return configDir ? configDir->path() : QString();
}
