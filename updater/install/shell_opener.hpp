#pragma once

#include <expected>
#include <string>

namespace orvane::updater {

// Starts a program with a parameter text the way the desktop shell does. The platform layer
// supplies the real one; the updater only builds what to start.
class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  virtual std::expected<void, std::string> open(const std::string& program, const std::string& parameters) = 0;
};

}  // namespace orvane::updater
