#pragma once

#include <expected>
#include <string>

namespace orvane::updater {

// Starts a program with a parameter text the way the desktop shell does. The platform layer
// supplies the real one; the updater only builds what to start.
class ShellOpener {
 public:
  virtual ~ShellOpener() = default;

  // Whether, before anything is torn down, something will be found to start `program` with.
  // Installation asks first, so that a machine with no handler for the package keeps its
  // window, its update and its downloaded bytes instead of ending with nothing started. An
  // opener that cannot tell says yes.
  virtual std::expected<void, std::string> checkCanOpen(const std::string& program) {
    (void)program;
    return {};
  }

  virtual std::expected<void, std::string> open(const std::string& program, const std::string& parameters) = 0;
};

}  // namespace orvane::updater
