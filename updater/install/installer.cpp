/*
 * Turns package bytes into a file on disk and the command line that starts it. The bytes are
 * classified first, then a fresh folder is made, then the installer is either unpacked from an
 * archive or written as it is. Both ways fill in the same path and kind, and the kind alone
 * decides how the program and its parameters are built. The first step to fail ends the work and
 * its error text is handed on.
 */
#include "updater/install/installer.hpp"

#include "updater/install/installer_folder.hpp"
#include "updater/install/messages.hpp"

#ifndef _WIN32
#include "updater/install/archive.hpp"
#endif

namespace orvane::updater {

namespace {

// The path as the rest of the program keeps paths: UTF-8 (Windows' own string() form is the
// ANSI code page, which cannot hold every user's folder name).
std::string utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::expected<InstallPlan, std::string> prepareInstaller(std::span<const std::uint8_t> bytes, std::string_view appName,
                                                         std::string_view version, InstallMode mode,
                                                         std::span<const std::string> installerArgs,
                                                         std::span<const std::string> currentArgs,
                                                         const std::filesystem::path& temporaryFolder,
                                                         const EnvironmentLookup& environment) {
  // Classified before anything touches the disk, so an unknown format leaves no folder behind.
  const auto kind = classifyPackage(bytes);
  if (!kind) return std::unexpected(kind.error());

#ifdef _WIN32
  if (*kind == PackageKind::ZipArchive) return std::unexpected(std::string(install_text::kArchiveNotUnpackedHere));
#endif
  auto folder = createUpdaterFolder(temporaryFolder, appName, version);
  if (!folder) return std::unexpected(std::move(folder.error()));

  InstallPlan plan;
  plan.folder = folder->path;
#ifndef _WIN32
  // Unpacking and searching go through the folder's descriptor, not its path, so both work on the
  // folder that was created.
  if (*kind == PackageKind::ZipArchive) {
    if (auto extracted = extractArchive(bytes, folder->fd.get()); !extracted) {
      return std::unexpected(std::move(extracted.error()));
    }
    auto found = findInstaller(folder->fd.get());
    if (!found) return std::unexpected(std::move(found.error()));
    plan.installerPath = folder->path / found->fileName;
    // The kind of the installer found inside, not of the archive: the choice of command line below
    // depends on it.
    plan.installerKind = found->kind;
  } else
#endif
  {
    // For example "Orvane Terminal" and "0.2.0" give "Orvane Terminal-0.2.0-installer.exe".
    const std::string fileName = std::string(appName) + "-" + std::string(version) +
                                 (*kind == PackageKind::NsisInstaller ? "-installer.exe" : "-installer.msi");
    auto written = writeNewFile(*folder, fileName, bytes);
    if (!written) return std::unexpected(std::move(written.error()));
    plan.installerPath = std::move(*written);
    plan.installerKind = *kind;
  }

  // An NSIS installer is itself the program to start; a Windows Installer package is only a
  // parameter of the program that installs it.
  if (plan.installerKind == PackageKind::NsisInstaller) {
    plan.program = utf8Path(plan.installerPath);
    plan.parameters = nsisParameters(mode, installerArgs, currentArgs);
  } else {
    plan.program = windowsInstallerProgram(environment);
    plan.parameters = windowsInstallerParameters(utf8Path(plan.installerPath), mode, installerArgs, currentArgs);
  }
  return plan;
}

}  // namespace orvane::updater
