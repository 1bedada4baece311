#pragma once
// Diagnostic records. The program installs no sink of its own, so records go nowhere; a
// development build writes them to standard error when ORVANE_LOG is set in the
// environment, which the end-to-end tests use to watch for them.

#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace orvane::log {

enum class Level { Debug, Error };

using Sink = std::function<void(Level, std::string_view)>;

// Replaces the sink (tests). An empty sink drops every record.
void setSink(Sink sink);
bool enabled();
void write(Level level, std::string_view message);

template <class... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled()) write(Level::Debug, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled()) write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace orvane::log
