// The application object for the output tests, with the scripted dialogs
// installed and the stores named after the program.
#include "outputfixture.h"

#include <platform/settings/formstorage.h>
#include <platform/ui/application.h>
#include <platform/ui/dialogs.h>

namespace {

// Doesn't own the object; it is set between SetUp and TearDown only, so testDialogs() may be
// called only from running tests.
ui::ScriptedDialogs *dialogs = nullptr;

class OutputEnvironment : public testenv::QtEnvironment {
public:
    OutputEnvironment() : QtEnvironment("test_output") {}
    void SetUp() override
    {
        QtEnvironment::SetUp();
        settings::FormStorage::setExecutableName(QStringLiteral("faultek"));
        m_dialogs = std::make_unique<ui::ScriptedDialogs>();
        dialogs = m_dialogs.get();
        ui::Application::setDialogs(dialogs);
    }
    void TearDown() override
    {
        // The application and the global pointer let go of the dialogs before they are destroyed,
        // and the base class comes down last.
        ui::Application::setDialogs(nullptr);
        dialogs = nullptr;
        m_dialogs.reset();
        QtEnvironment::TearDown();
    }

private:
    std::unique_ptr<ui::ScriptedDialogs> m_dialogs;
};

// Registered before main() runs; GoogleTest takes ownership and deletes the environment.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new OutputEnvironment);

} // namespace

ui::ScriptedDialogs &testDialogs() { return *dialogs; }
