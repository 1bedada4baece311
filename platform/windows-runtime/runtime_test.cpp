#include "platform/windows-runtime/runtime.hpp"

#include <gtest/gtest.h>

namespace orvane::windows {
namespace {

// The shipped loader itself, asked on a machine with no runtime (as every wine prefix is):
// it answers file-not-found, which the shell takes as "no runtime".
TEST(WebViewRuntime, TheLoaderFindsNoRuntimeInAFreshPrefix) {
  auto version = availableRuntimeVersion();
  ASSERT_FALSE(version.has_value()) << *version;
  EXPECT_NE(version.error().find("(0x80070002)"), std::string::npos) << version.error();
}

}  // namespace
}  // namespace orvane::windows
