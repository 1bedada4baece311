/*
 * Runs one default and minimum size against a table of work areas, from ample to unknown,
 * comparing both fitted sizes at once.
 */
#include "platform/window-fit/window_fit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane::window_fit {
namespace {

TEST(WindowFit, ClampsToTheWorkAreaLessTheFrameAndOnlyWhereItMust) {
  const Size wanted{1440, 900};
  const Size minimum{1180, 760};
  const Size frame{8, 40};
  // With 1366x736 the room is 1358x696: the default shrinks on both axes, the minimum only in
  // height, as 1180 still fits. At 1448x940 the room equals the default exactly.
  const struct {
    std::string name;
    Size workArea;
    Fitted fitted;
  } cases[] = {
      {"a large screen changes nothing", {1920, 1200}, {{1440, 900}, Size{1180, 760}}},
      {"a screen just large enough changes nothing", {1448, 940}, {{1440, 900}, Size{1180, 760}}},
      {"1366x768 with a 32 px panel", {1366, 736}, {{1358, 696}, Size{1180, 696}}},
      {"1280x720", {1280, 720}, {{1272, 680}, Size{1180, 680}}},
      {"1024x600", {1024, 600}, {{1016, 560}, Size{1016, 560}}},
      {"an unknown work area changes nothing", {0, 0}, {{1440, 900}, Size{1180, 760}}},
      {"a work area smaller than the frame leaves a pixel", {4, 20}, {{1, 1}, Size{1, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fitToWorkArea(wanted, minimum, c.workArea, frame), c.fitted) << c.name;
  // A missing minimum stays missing and does not become the room.
  EXPECT_EQ(fitToWorkArea(wanted, std::nullopt, {1024, 600}, frame), (Fitted{{1016, 560}, std::nullopt}));
}

}  // namespace
}  // namespace orvane::window_fit
