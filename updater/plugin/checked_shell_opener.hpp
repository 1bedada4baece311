#pragma once

#include <expected>
#include <string>

#include "updater/install/shell_opener.hpp"

namespace orvane::updater {

// An opener that can tell, before anything is torn down, whether it will find something to
// start the installer with. Installation asks first, so that a machine with no handler for
// the package keeps its window, its update and its downloaded bytes instead of ending with
// nothing started. Openers that cannot tell implement only ShellOpener.
class CheckedShellOpener : public ShellOpener {
 public:
  virtual std::expected<void, std::string> checkCanOpen(const std::string& program) = 0;
};

}  // namespace orvane::updater
