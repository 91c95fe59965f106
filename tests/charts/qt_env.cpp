// The application object for every test of this program.
#include <common/qtenvironment.h>
#include <frame/frame.h>
#include <frame/widgettexts.h>

namespace {
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new testenv::QtEnvironment("test_charts"));
// a wrong registry id is an exception the tests can expect
[[maybe_unused]] const bool registryFailuresThrow = (frame::setRegistryFailuresThrow(true), true);
// the program's Russian texts in the widgets, as the program has them
[[maybe_unused]] const bool widgetTexts = (frame::installWidgetTexts(), true);
} // namespace
