#pragma once
// When a page may start a download: only for a navigation that the engine says came from the
// person's own input in the document that made it (a click on a link, a key), as with new
// windows, and never more than a few at once. A page's script cannot make such a
// navigation, nor can a frame of another site use the input the person gave the terminal:
// the engine credits an input to the document that received it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace orvane::popup {

class DownloadRule {
 public:
  using Clock = std::chrono::steady_clock;
  // Downloads that one window's pages may have running at once.
  static constexpr std::size_t kMostRunning = 3;
  // Navigations remembered, and for how long: a download begins within moments of the
  // navigation that asked for it.
  static constexpr std::size_t kNavigationsKept = 64;
  static constexpr Clock::duration kNavigationLifetime = std::chrono::seconds(60);

  enum class Verdict { Start, NoInput, TooMany };

  // The engine decided on a navigation to `address`; `byInput` is its word on whether the
  // person's input started it.
  void navigation(std::string address, bool byInput, Clock::time_point when);
  // A download began for `address` (the address the navigation asked for, or the one it
  // was redirected to: both are tried). Start counts it as running and uses up the
  // navigation it came from, so that one input starts one download.
  Verdict ask(std::string_view requested, std::string_view answered, Clock::time_point now);
  // A download that was let start has ended, however it ended.
  void ended();
  std::size_t running() const { return running_; }

  // What the person is told of a refused download.
  static std::string refusalText(Verdict verdict);

 private:
  struct Navigation {
    std::string address;
    bool byInput;
    Clock::time_point when;
  };
  std::deque<Navigation> navigations_;
  std::size_t running_ = 0;
};

}  // namespace orvane::popup
