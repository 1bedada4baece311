#pragma once
// Starts the verified installer the way Explorer does for a double-clicked program: through
// the shell, with the parameter text the updater built.

#include <expected>
#include <string>

#include "updater/install/shell_opener.hpp"

namespace orvane::windows {

class WindowsShellOpener final : public updater::ShellOpener {
 public:
  // Fails with the system's text when `program` is not a file that is there.
  std::expected<void, std::string> checkCanOpen(const std::string& program) override;
  // Returns once the shell has started the program (the caller ends the process right after).
  std::expected<void, std::string> open(const std::string& program, const std::string& parameters) override;
};

}  // namespace orvane::windows
