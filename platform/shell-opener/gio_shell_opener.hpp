#pragma once

// Starts a downloaded installer the way the desktop does for a double-clicked file: with the
// application the system registers for the file's content type.

#include <expected>
#include <string>

#include "updater/install/shell_opener.hpp"

namespace orvane::platform {

class GioShellOpener : public updater::ShellOpener {
 public:
  // Fails when the file is missing or no application is registered for its type.
  std::expected<void, std::string> checkCanOpen(const std::string& program) override;
  // The desktop's handlers take a file, not a command line, so `parameters` only reach the
  // diagnostic log here.
  std::expected<void, std::string> open(const std::string& program, const std::string& parameters) override;
};

}  // namespace orvane::platform
