#include "base/selfpath/executable_path.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvane::selfpath {
namespace {

TEST(ExecutablePath, QueriesOnceAndKeepsAFailure) {
  int calls = 0;
  ExecutablePath path([&]() -> std::expected<std::string, std::string> {
    ++calls;
    // Only the first call fails, so a retry would return the path and break the second comparison
    // below.
    if (calls == 1) return std::unexpected(std::string("No such file or directory"));
    return std::string("/opt/orvane/orvane-terminal");
  });

  EXPECT_EQ(path.get(), std::unexpected(std::string("No such file or directory")));
  // A later call must not retry and turn the failure into a success.
  EXPECT_EQ(path.get(), std::unexpected(std::string("No such file or directory")));
  EXPECT_EQ(calls, 1);
}

TEST(ExecutablePath, ConcurrentFirstCallsShareOneQuery) {
  std::atomic<int> calls = 0;
  ExecutablePath path([&]() -> std::expected<std::string, std::string> {
    ++calls;
    // Keeps the first query running long enough for the other threads to reach get() while it is
    // still in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::string("/usr/bin/orvane-terminal");
  });

  std::vector<std::thread> threads;
  std::atomic<int> matches = 0;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      if (path.get() == std::string("/usr/bin/orvane-terminal")) ++matches;
    });
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(matches.load(), 4);
}

TEST(ExecutablePath, OwnPathNamesThisTestProgram) {
  auto path = queryOwnExecutablePath();
  // ASSERT rather than EXPECT, because the checks below dereference the path.
  ASSERT_TRUE(path.has_value()) << path.error();
#ifdef _WIN32
  // A drive-letter path, as wine or Windows names the running program.
  EXPECT_TRUE(path->size() > 3 && (*path)[1] == ':' && path->ends_with("\\selfpath_test.exe")) << *path;
#else
  EXPECT_TRUE(path->ends_with("/selfpath_test")) << *path;
#endif
}

}  // namespace
}  // namespace orvane::selfpath
