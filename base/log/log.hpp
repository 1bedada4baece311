#pragma once
// Diagnostic records. Records of level error go to standard error in every build (where the
// desktop's journal collects a program's output), at most a few lines a second, so that a
// failed install or relaunch is never silent and a fault in a loop cannot flood the journal.
// Debug records are written only by a development build with ORVANE_LOG set in the
// environment, which the end-to-end tests use to watch for them.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace orvane::log {

enum class Level { Debug, Error };

using Sink = std::function<void(Level, std::string_view)>;

// Replaces the sink (tests). An empty sink drops every record.
void setSink(Sink sink);
// Whether a record of `level` goes anywhere; nothing is formatted for one that does not.
bool enabled(Level level);
void write(Level level, std::string_view message);

template <class... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Debug)) write(Level::Debug, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Error)) write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}

// Lets through at most `perWindow` lines in each window of time and counts the rest; the
// first line let through after a dropped one says how many were dropped.
class LineLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  LineLimiter(std::size_t perWindow, Clock::duration window) : perWindow_(perWindow), window_(window) {}

  // The text to write for `line` at `now`, or nothing when the line is dropped.
  std::optional<std::string> admit(std::string_view line, Clock::time_point now);

 private:
  std::size_t perWindow_;
  Clock::duration window_;
  Clock::time_point windowStart_{};
  std::size_t inWindow_ = 0;
  std::size_t dropped_ = 0;
  bool started_ = false;
};

// `text` with every control character (line breaks and terminal escapes included) written
// as \xNN, so that one record is one line and text from a server cannot drive a terminal.
std::string printable(std::string_view text);

}  // namespace orvane::log
