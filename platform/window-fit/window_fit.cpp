/*
 * Clamps width and height independently, default and minimum against the same room, so a minimum
 * no larger than the default stays that way.
 */
#include "platform/window-fit/window_fit.hpp"

#include <algorithm>

namespace orvane::window_fit {

Fitted fitToWorkArea(Size wanted, std::optional<Size> minimum, Size workArea, Size frame) {
  if (workArea.width <= 0 || workArea.height <= 0) return {wanted, minimum};
  // At least one pixel remains: 4 less 8 gives 1, not -4.
  const Size room{std::max(1, workArea.width - frame.width), std::max(1, workArea.height - frame.height)};
  const auto fit = [&room](Size size) {
    return Size{std::min(size.width, room.width), std::min(size.height, room.height)};
  };
  return {fit(wanted), minimum ? std::optional<Size>(fit(*minimum)) : std::nullopt};
}

}  // namespace orvane::window_fit
