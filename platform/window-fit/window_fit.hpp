#pragma once
// A window's configured default and minimum sizes fitted to the work area of the monitor it
// opens on (the monitor less its panels), so that the whole page shows on a small screen,
// maximised or not. Where the screen has room, nothing changes.

#include <optional>

namespace orvane::window_fit {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Fitted {
  Size defaultSize;
  std::optional<Size> minimum;
  friend bool operator==(const Fitted&, const Fitted&) = default;
};

// What a window manager's frame usually adds to a window's content before the window is
// shown and its own frame can be measured: a title bar and thin borders.
inline constexpr Size kUsualFrame{8, 40};

// `wanted` and `minimum` are content sizes; the content may take the work area less `frame`.
// A work area that is empty (not known) leaves the sizes as they are.
Fitted fitToWorkArea(Size wanted, std::optional<Size> minimum, Size workArea, Size frame = kUsualFrame);

}  // namespace orvane::window_fit
