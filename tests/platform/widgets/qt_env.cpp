// The application object for every test of this executable, made once before
// the first test runs, with the stored settings in a temporary folder.
#include <platform/ui/application.h>

#include <gtest/gtest.h>

#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        qputenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir->path());
        static int argc = 1;
        static char name[] = "test_widgets";
        static char *argv[] = {name, nullptr};
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        m_app = std::make_unique<ui::Application>(argc, argv);
    }

    void TearDown() override
    {
        m_app.reset();
        m_dir.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ui::Application> m_app;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
