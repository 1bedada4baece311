#pragma once

// The argument vectors of the update: the one that starts the helper, and the ones the
// helper runs. Nothing the caller hands the helper becomes a program, an option or a path
// in them: the programs and options are fixed here, and the only path is the helper's own
// copy of the package.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::updater {

// How the helper was started. pkexec picks the polkit action from the helper's path and
// its first argument, so the mode and the authorisation come together: going back needs
// the downgrade action, which is never kept.
enum class HelperMode { Update, Downgrade };

inline constexpr std::string_view kUpdateArgument = "--update";
inline constexpr std::string_view kDowngradeArgument = "--downgrade";

std::string_view helperArgument(HelperMode mode);
// The mode a first argument names; none for anything else.
std::optional<HelperMode> helperModeOf(std::string_view argument);

// How the program starts the helper.
struct HelperLaunch {
  std::string pkexec = "/usr/bin/pkexec";
  std::string helper;
};
// The helper's command line; with `viaPkexec` it is handed to pkexec, which asks the
// desktop's polkit agent.
std::vector<std::string> helperCommand(const HelperLaunch& launch, HelperMode mode, bool viaPkexec);

// The tools the helper runs, as root.
struct HelperTools {
  std::string dpkgDeb = "/usr/bin/dpkg-deb";
  std::string dpkg = "/usr/bin/dpkg";
  std::string dpkgQuery = "/usr/bin/dpkg-query";
  std::string aptGet = "/usr/bin/apt-get";
};

std::vector<std::string> inspectCommand(const HelperTools& tools, const std::string& packagePath);
std::vector<std::string> systemArchitectureCommand(const HelperTools& tools);
std::vector<std::string> installedVersionCommand(const HelperTools& tools, const std::string& packageName);
// Succeeds (status 0) when `package` sorts after `installed` in dpkg's order.
std::vector<std::string> isNewerCommand(const HelperTools& tools, const std::string& package,
                                        const std::string& installed);
std::vector<std::string> installCommand(const HelperTools& tools, const std::string& packagePath, HelperMode mode);

}  // namespace orvane::updater
