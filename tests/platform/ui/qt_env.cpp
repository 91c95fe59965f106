// The application object for every test of this program, with a display name
// that no message box caption may show.
#include <common/qtenvironment.h>

#include <QApplication>

namespace {

class UiEnvironment : public testenv::QtEnvironment {
public:
    UiEnvironment()
        : QtEnvironment("test_ui")
    {
    }
    void SetUp() override
    {
        QtEnvironment::SetUp();
        QApplication::setApplicationDisplayName(QStringLiteral("Test program"));
    }
};

[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

} // namespace
