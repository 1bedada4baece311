#include "updater/install/installer.hpp"

#include "updater/install/archive.hpp"
#include "updater/install/installer_folder.hpp"

namespace orvane::updater {

std::expected<InstallPlan, std::string> prepareInstaller(std::span<const std::uint8_t> bytes, std::string_view appName,
                                                         std::string_view version, InstallMode mode,
                                                         std::span<const std::string> installerArgs,
                                                         std::span<const std::string> currentArgs,
                                                         const std::filesystem::path& temporaryFolder,
                                                         const EnvironmentLookup& environment) {
  const auto kind = classifyPackage(bytes);
  if (!kind) return std::unexpected(kind.error());

  auto folder = createUpdaterFolder(temporaryFolder, appName, version);
  if (!folder) return std::unexpected(std::move(folder.error()));

  InstallPlan plan;
  plan.folder = folder->path;
  if (*kind == PackageKind::ZipArchive) {
    if (auto extracted = extractArchive(bytes, folder->fd.get()); !extracted) {
      return std::unexpected(std::move(extracted.error()));
    }
    auto found = findInstaller(folder->fd.get());
    if (!found) return std::unexpected(std::move(found.error()));
    plan.installerPath = folder->path / found->fileName;
    plan.installerKind = found->kind;
  } else {
    const std::string fileName = std::string(appName) + "-" + std::string(version) +
                                 (*kind == PackageKind::NsisInstaller ? "-installer.exe" : "-installer.msi");
    auto written = writeNewFile(*folder, fileName, bytes);
    if (!written) return std::unexpected(std::move(written.error()));
    plan.installerPath = std::move(*written);
    plan.installerKind = *kind;
  }

  if (plan.installerKind == PackageKind::NsisInstaller) {
    plan.program = plan.installerPath.string();
    plan.parameters = nsisParameters(mode, installerArgs, currentArgs);
  } else {
    plan.program = windowsInstallerProgram(environment);
    plan.parameters = windowsInstallerParameters(plan.installerPath.string(), mode, installerArgs, currentArgs);
  }
  return plan;
}

}  // namespace orvane::updater
