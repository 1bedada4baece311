#include "updater/helper/commands.hpp"

namespace orvane::updater {

std::string_view helperArgument(HelperMode mode) {
  return mode == HelperMode::Downgrade ? kDowngradeArgument : kUpdateArgument;
}

std::optional<HelperMode> helperModeOf(std::string_view argument) {
  if (argument == kUpdateArgument) return HelperMode::Update;
  if (argument == kDowngradeArgument) return HelperMode::Downgrade;
  return std::nullopt;
}

std::vector<std::string> helperCommand(const HelperLaunch& launch, HelperMode mode, bool viaPkexec) {
  std::vector<std::string> argv;
  if (viaPkexec) argv.push_back(launch.pkexec);
  argv.push_back(launch.helper);
  argv.emplace_back(helperArgument(mode));
  return argv;
}

std::vector<std::string> inspectCommand(const HelperTools& tools, const std::string& packagePath) {
  return {tools.dpkgDeb, "--field", packagePath, "Package", "Architecture", "Version"};
}

std::vector<std::string> systemArchitectureCommand(const HelperTools& tools) {
  return {tools.dpkg, "--print-architecture"};
}

std::vector<std::string> installedVersionCommand(const HelperTools& tools, const std::string& packageName) {
  // The status word first: a package that was removed keeps a version in the database.
  return {tools.dpkgQuery, "--show", "--showformat=${db:Status-Status} ${Version}\\n", "--", packageName};
}

std::vector<std::string> isNewerCommand(const HelperTools& tools, const std::string& package,
                                        const std::string& installed) {
  return {tools.dpkg, "--compare-versions", package, "gt", installed};
}

std::vector<std::string> installCommand(const HelperTools& tools, const std::string& packagePath, HelperMode mode) {
  // --no-remove: installing the update never removes another package, whatever its
  // dependencies say; apt-get fails instead.
  std::vector<std::string> argv{tools.aptGet, "install", "--yes", "--no-remove", "--quiet"};
  if (mode == HelperMode::Downgrade) argv.push_back("--allow-downgrades");
  // A path (it starts with "/") is what makes apt-get take a file rather than a name from
  // its lists.
  argv.push_back(packagePath);
  return argv;
}

}  // namespace orvane::updater
