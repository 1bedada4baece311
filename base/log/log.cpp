/*
 * Hands records, under one mutex, to a single process-wide sink that setSink can replace. The
 * default sink, built on first use, writes to standard error: errors pass through a LineLimiter,
 * whose counts rely on that same mutex, and printable then escapes control characters. A sink runs
 * with the mutex held, so it must not log or call setSink itself.
 */
#include "base/log/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace orvane::log {

namespace {

bool debugRequested() {
#ifdef ORVANE_DEVELOPMENT_BUILD
  return std::getenv("ORVANE_LOG") != nullptr;
#else
  return false;
#endif
}

// Ten lines a second keeps a burst of related failures readable and a fault that repeats
// in a loop from filling the journal.
constexpr std::size_t kErrorLinesPerSecond = 10;

Sink defaultSink() {
  const bool debugToo = debugRequested();
  // Held by pointer because the lambda's call operator is const while admit changes the counts.
  auto limiter = std::make_shared<LineLimiter>(kErrorLinesPerSecond, std::chrono::seconds(1));
  return [debugToo, limiter](Level level, std::string_view message) {
    if (level == Level::Debug) {
      if (debugToo) std::fprintf(stderr, "[debug] %s\n", printable(message).c_str());
      return;
    }
    if (const auto line = limiter->admit(message, LineLimiter::Clock::now()))
      std::fprintf(stderr, "[error] %s\n", printable(*line).c_str());
  };
}

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

struct SinkState {
  Sink sink = defaultSink();
  bool debug = debugRequested();
};

SinkState& state() {
  static SinkState s;
  return s;
}

}  // namespace

std::optional<std::string> LineLimiter::admit(std::string_view line, Clock::time_point now) {
  // A window opens with the first line to arrive after the last one ran out, not on a fixed grid.
  if (!started_ || now - windowStart_ >= window_) {
    started_ = true;
    windowStart_ = now;
    inWindow_ = 0;
  }
  if (inWindow_ >= perWindow_) {
    ++dropped_;
    return std::nullopt;
  }
  ++inWindow_;
  std::string out(line);
  // The count outlives its window, so drops are reported however late the next line comes.
  if (dropped_ > 0) {
    out += fmt::format(" ({} earlier record{} not shown)", dropped_, dropped_ == 1 ? "" : "s");
    dropped_ = 0;
  }
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, since UTF-8 bytes would be negative in a signed char and pass for control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      out += fmt::format("\\x{:02x}", byte);
    else
      out += c;
  }
  return out;
}

void setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  // Read before the move below, which leaves `sink` unspecified.
  state().debug = static_cast<bool>(sink);
  state().sink = std::move(sink);
}

bool enabled(Level level) {
  std::lock_guard lock(sinkMutex());
  if (!state().sink) return false;
  return level == Level::Error || state().debug;
}

void write(Level level, std::string_view message) {
  std::lock_guard lock(sinkMutex());
  if (state().sink) state().sink(level, message);
}

}  // namespace orvane::log
