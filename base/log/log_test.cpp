#include "base/log/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orvane::log {
namespace {

using namespace std::chrono_literals;

TEST(LineLimiter, LetsALimitedNumberOfLinesThroughPerWindowAndCountsTheRest) {
  LineLimiter limiter(2, 1s);
  const auto t0 = LineLimiter::Clock::time_point{} + 100s;
  struct Step {
    LineLimiter::Clock::duration at;
    const char* line;
    std::optional<std::string> written;
  };
  const std::vector<Step> steps{
      {0ms, "a", "a"},
      {100ms, "b", "b"},
      {200ms, "c", std::nullopt},
      {900ms, "d", std::nullopt},
      // A new window: the first line through says how many were dropped, once.
      {1000ms, "e", "e (2 earlier records not shown)"},
      {1100ms, "f", "f"},
      {1200ms, "g", std::nullopt},
      {5000ms, "h", "h (1 earlier record not shown)"},
      {5001ms, "", ""},
  };
  for (const auto& step : steps) EXPECT_EQ(limiter.admit(step.line, t0 + step.at), step.written) << step.line;
}

TEST(Printable, WritesControlCharactersAsEscapesAndLeavesTextAlone) {
  EXPECT_EQ(printable("plain text, ünïcode"), "plain text, ünïcode");
  EXPECT_EQ(printable("two\nlines\r"), "two\\x0alines\\x0d");
  EXPECT_EQ(printable("\x1b[2J\x7f"), "\\x1b[2J\\x7f");
}

// Each test runs in a process of its own (CTest starts one per case), so this one sees the
// sink the program starts with.
TEST(DefaultSink, WritesErrorsToStandardErrorAndNoDebugRecordsWithoutOrvaneLog) {
#ifdef _WIN32
  ::_putenv("ORVANE_LOG=");  // an empty value removes the variable
#else
  ::unsetenv("ORVANE_LOG");
#endif
  testing::internal::CaptureStderr();
  error("the update could not be installed: {}", "status 100\nE: broken");
  debug("not for the user");
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "[error] the update could not be installed: status 100\\x0aE: broken\n");
}

TEST(Sink, ErrorsReachTheSinkAndDebugRecordsOnlyWhenASinkAsksForThem) {
  std::vector<std::pair<Level, std::string>> seen;
  setSink([&](Level level, std::string_view line) { seen.emplace_back(level, std::string(line)); });
  error("failed: {}", 1);
  debug("detail {}", 2);
  setSink({});
  error("dropped");
  EXPECT_FALSE(enabled(Level::Error));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(Level::Error, std::string("failed: 1")));
  EXPECT_EQ(seen[1], std::make_pair(Level::Debug, std::string("detail 2")));
}

}  // namespace
}  // namespace orvane::log
