#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "updater/install/install_mode.hpp"

namespace orvane::updater {

// Reads one environment variable; absent variables give nullopt. Passed in so that the
// choice of installer program can be tested without touching the real environment.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// One argument quoted so that an NSIS installer's command-line parser hands it back intact:
// the usual Windows quoting, with "/" also forcing quotes so the installer does not take
// the argument for one of its own switches.
std::string escapeForNsis(std::string_view argument);

// One argument quoted for a Windows Installer property value, where a double quote is
// written as two and the whole property value sits inside one more pair.
std::string escapeForWindowsInstaller(std::string_view argument);

// The NSIS installer's parameter text: mode switches, "/UPDATE", "/ARGS", the program's
// current arguments (escaped) and the configured installer arguments (unchanged).
std::string nsisParameters(InstallMode mode, std::span<const std::string> installerArgs,
                           std::span<const std::string> currentArgs);

// The program that installs a Windows Installer package: msiexec from the system folder when
// SYSTEMROOT names one, otherwise whatever the search path finds.
std::string windowsInstallerProgram(const EnvironmentLookup& environment);

std::string windowsInstallerParameters(std::string_view packagePath, InstallMode mode,
                                       std::span<const std::string> installerArgs,
                                       std::span<const std::string> currentArgs);

}  // namespace orvane::updater
