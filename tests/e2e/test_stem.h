// The running test's suite and name, usable as a file name: each test's logs and screenshots
// go in a folder of that name. In a suite's set-up and tear-down, between its tests, it is the
// suite's name alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace e2e {

inline std::string CurrentTestStem() {
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    const ::testing::TestInfo* info = tests.current_test_info();
    std::string stem = info ? std::string(info->test_suite_name()) + "." + info->name()
                            : std::string(tests.current_test_suite()->name());
    std::replace(stem.begin(), stem.end(), '/', '_');
    return stem;
}

}  // namespace e2e
