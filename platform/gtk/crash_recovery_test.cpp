#include "platform/gtk/crash_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane::gtk {
namespace {

using namespace std::chrono_literals;

TEST(CrashBudget, BoundsReloadsOverAnyMinute) {
  CrashBudget budget;
  const auto t0 = CrashBudget::Clock::time_point{} + 1h;
  EXPECT_TRUE(budget.takeReload(t0));
  EXPECT_TRUE(budget.takeReload(t0 + 10s));
  EXPECT_TRUE(budget.takeReload(t0 + 20s));
  // The bound is used up until the first reload is a minute old; a refused crash does not
  // count against later ones.
  EXPECT_FALSE(budget.takeReload(t0 + 30s));
  EXPECT_FALSE(budget.takeReload(t0 + 59s));
  EXPECT_TRUE(budget.takeReload(t0 + 60s));
  EXPECT_FALSE(budget.takeReload(t0 + 61s));
  EXPECT_TRUE(budget.takeReload(t0 + 70s));
  // After a quiet minute the whole bound is there again.
  EXPECT_TRUE(budget.takeReload(t0 + 200s));
  EXPECT_TRUE(budget.takeReload(t0 + 200s));
  EXPECT_TRUE(budget.takeReload(t0 + 200s));
  EXPECT_FALSE(budget.takeReload(t0 + 200s));
}

}  // namespace
}  // namespace orvane::gtk
