// The application object for every test of this program.
#include <common/qtenvironment.h>

namespace {
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new testenv::QtEnvironment("test_widgets"));
}
