#pragma once

// The program's side of a Debian-package update: the verified package, its signature and
// the release's version go to the privileged update helper on its standard input; the
// helper checks them again as root and installs its own copy. The program runs the helper
// directly when it runs as root and through pkexec otherwise, so the desktop's polkit agent
// asks with the program's own action and message.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "updater/helper/commands.hpp"
#include "updater/install/debian_package.hpp"

namespace orvane::updater {

// Where the package installs the helper.
std::string installedHelperPath();

// What the install needs of the machine; tests replace each part.
struct DebianSystem {
  std::shared_ptr<CommandRunner> runner;
  bool runningAsRoot = false;
  std::function<bool(const std::string& path)> isExecutable;
  HelperLaunch launch{.helper = installedHelperPath()};
};

// The running process's effective user, the real runner and an access(2) check.
DebianSystem realDebianSystem();

struct HelperRequest {
  std::span<const std::uint8_t> package;
  // Base64 of the minisign signature file, as the manifest gave it.
  std::string_view signature;
  // The manifest's version, which the package's own must equal.
  std::string_view release;
  HelperMode mode = HelperMode::Update;
};

// Returns when the helper has finished: on success the new version is installed; on any
// failure nothing was and the text says why.
std::expected<void, std::string> installThroughHelper(const HelperRequest& request, DebianSystem& system);

}  // namespace orvane::updater
