// The application object for every test of this program, with the scripted
// dialogs installed and the stores named after the program.
#include "qt_env.h"

#include <frame/frame.h>
#include <frame/widgettexts.h>
#include <platform/settings/formstorage.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>

#include <memory>

namespace {

ui::ScriptedDialogs *dialogs = nullptr;

class AppEnvironment : public testenv::QtEnvironment {
public:
    AppEnvironment()
        : QtEnvironment("test_app")
    {
    }
    void SetUp() override
    {
        QtEnvironment::SetUp();
        // a wrong registry id is an exception the tests can expect
        frame::setRegistryFailuresThrow(true);
        // the program's Russian texts in the widgets, as the program has them
        frame::installWidgetTexts();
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
        QtEnvironment::TearDown();
    }

private:
    std::unique_ptr<ui::ScriptedDialogs> m_dialogs;
};

[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

} // namespace

ui::ScriptedDialogs &testDialogs()
{
    return *dialogs;
}
