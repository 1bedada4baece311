#pragma once
// The Shell of the Windows program: a Win32 message loop on the main thread. Window creation
// first asks the loader for the web view runtime; without one the user is shown the
// missing-runtime dialog and creation fails.

#include <functional>
#include <memory>

#include "host/shell/shell.hpp"

namespace orvane::windows {

struct RuntimeRoad {
  // The installed runtime's version, or the loader's error.
  std::function<std::expected<std::string, std::string>()> availableVersion;
  // Shows the missing-runtime dialog and returns once it is closed.
  std::function<void()> showMissingRuntime;
};

// The road the program takes: the loader and the task dialog.
RuntimeRoad systemRuntimeRoad();

std::unique_ptr<shell::Shell> createWindowsShell(RuntimeRoad road = systemRuntimeRoad());

}  // namespace orvane::windows
