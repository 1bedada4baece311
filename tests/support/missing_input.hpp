#pragma once
// What a test does when the machine lacks something it needs (a tool such as node, minisign or
// windres, or a data file). Under continuous integration (CI set, and not "false" or "0") the
// test fails, so that a run on an incomplete machine cannot pass by testing less; elsewhere it
// is skipped, with a line on standard error that says what was not tested.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace orvane::test_support {

inline bool runningUnderCi() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  const std::string_view value(ci);
  return !value.empty() && value != "false" && value != "0";
}

}  // namespace orvane::test_support

// Ends the current test (or SetUp) because `what` is missing; `what` is anything that can be
// streamed, and should say how to get it.
#define ORVANE_MISSING_INPUT(what)                                                                             \
  do {                                                                                                         \
    if (::orvane::test_support::runningUnderCi()) GTEST_FAIL() << "missing under CI: " << what;                \
    std::cerr << "SKIPPED " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ": " << what \
              << '\n';                                                                                         \
    GTEST_SKIP() << what;                                                                                      \
  } while (false)
