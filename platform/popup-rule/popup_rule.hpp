#pragma once
// When a page may open a new window: right after the person using it gave an input the
// window system delivered to its view (a click, a key, a touch), one window per input, and
// never more than a few of its own open at once. A page cannot make such inputs, so a
// script that opens windows in a loop, or from a timer, gets one window at most per input;
// and however often the person clicks, the page's windows stay few.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace orvane::popup {

class PopupRule {
 public:
  using Clock = std::chrono::steady_clock;
  // Windows one page may have open at once.
  static constexpr std::size_t kMaxOpenWindows = 5;
  // How long an input lets the page open its window: long enough for a click's own
  // handlers, too short to keep for later.
  static constexpr Clock::duration kInputLifetime = std::chrono::seconds(5);

  enum class Verdict { Open, NoInput, TooMany };

  // An input the window system delivered to the page's view.
  void userInput(Clock::time_point when);
  // The page asks for a window at `now`. The answer uses up the input it came after, so
  // a second window for the same input is refused; Open counts the window as open.
  Verdict ask(Clock::time_point now);
  // A window that this page opened has closed.
  void closed();
  std::size_t open() const { return open_; }

  // The line the page's console gets for a refused window.
  static std::string refusalText(Verdict verdict);

 private:
  std::optional<Clock::time_point> input_;
  std::size_t open_ = 0;
};

}  // namespace orvane::popup
