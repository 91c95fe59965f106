// The application object for every test of this executable, made once before
// the first test runs.
#include <platform/ui/application.h>

#include <gtest/gtest.h>

#include <QLocale>

#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_widgets";
        static char *argv[] = {name, nullptr};
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        m_app = std::make_unique<ui::Application>(argc, argv);
    }

    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<ui::Application> m_app;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
