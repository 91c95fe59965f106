// The application object for every test of this program.
#include <common/qtenvironment.h>
#include <data/platformtexts.h>

namespace {
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new testenv::QtEnvironment("test_data", &data::installPlatformTexts));
}
