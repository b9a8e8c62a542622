// The running test's suite and name, usable as a file name: each test's logs and screenshots
// go in a folder named so.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace e2e {

inline std::string CurrentTestStem() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(stem.begin(), stem.end(), '/', '_');
    return stem;
}

}  // namespace e2e
