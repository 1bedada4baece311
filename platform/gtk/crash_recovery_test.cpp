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

TEST(CrashPage, AddressCannotBreakOutOfThePage) {
  const std::string page = crashPage("https://t.example/</script><script>alert(1)</script>?a=\"b\"&c");
  // One script element only, the page's own, and the address shown as text.
  EXPECT_EQ(page.find("</script>"), page.rfind("</script>"));
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("https://t.example/&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;?a=&quot;b&quot;&amp;c"),
            std::string::npos);
  EXPECT_NE(
      page.find(R"(location.assign("https://t.example/\u003c/script>\u003cscript>alert(1)\u003c/script>?a=\"b\"&c"))"),
      std::string::npos);
  EXPECT_NE(page.find("<button id=\"retry\" autofocus>"), std::string::npos);
}

}  // namespace
}  // namespace orvane::gtk
