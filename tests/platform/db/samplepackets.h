#pragma once

// The third-party sample packets, read from the shared folder; tests that
// need them skip when it is absent.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace samples {

inline const std::filesystem::path kDir = std::filesystem::path(FAULTEK_FIXTURES_DIR) / "datapacket";

inline std::string readFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace samples

#define REQUIRE_FIXTURES()                                                                                             \
    if (!std::filesystem::exists(samples::kDir))                                                                       \
    GTEST_SKIP() << "sample packets not found in " << samples::kDir.string()
