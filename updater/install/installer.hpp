#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "updater/install/command_line.hpp"
#include "updater/install/install_mode.hpp"
#include "updater/install/package_kind.hpp"

namespace orvane::updater {

// What to start once the installer is on disk. The folder and its files are left in place
// for the installer; nothing here removes them.
struct InstallPlan {
  std::string program;
  std::string parameters;
  std::filesystem::path folder;
  std::filesystem::path installerPath;
  PackageKind installerKind = PackageKind::NsisInstaller;  // never ZipArchive
};

// Writes verified package bytes into a new updater folder under `temporaryFolder` (see
// temporaryFilesFolder()), unpacking an archive, and builds the command line that starts the
// installer. `appName` and `version` make the folder and file names; `installerArgs` go to
// the installer unchanged; `currentArgs` are this program's arguments without its path.
// A failure leaves any folder made so far in place.
std::expected<InstallPlan, std::string> prepareInstaller(std::span<const std::uint8_t> bytes, std::string_view appName,
                                                         std::string_view version, InstallMode mode,
                                                         std::span<const std::string> installerArgs,
                                                         std::span<const std::string> currentArgs,
                                                         const std::filesystem::path& temporaryFolder,
                                                         const EnvironmentLookup& environment);

}  // namespace orvane::updater
