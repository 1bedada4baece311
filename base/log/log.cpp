#include "base/log/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace orvane::log {

namespace {

Sink defaultSink() {
#ifdef ORVANE_DEVELOPMENT_BUILD
  if (std::getenv("ORVANE_LOG") != nullptr) {
    return [](Level level, std::string_view message) {
      std::fprintf(stderr, "[%s] %.*s\n", level == Level::Error ? "error" : "debug", int(message.size()),
                   message.data());
    };
  }
#endif
  return {};
}

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

Sink& currentSink() {
  static Sink sink = defaultSink();
  return sink;
}

}  // namespace

void setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  currentSink() = std::move(sink);
}

bool enabled() {
  std::lock_guard lock(sinkMutex());
  return static_cast<bool>(currentSink());
}

void write(Level level, std::string_view message) {
  std::lock_guard lock(sinkMutex());
  if (currentSink()) currentSink()(level, message);
}

}  // namespace orvane::log
