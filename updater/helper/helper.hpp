#pragma once

// The privileged side of an update: runs as root, trusts nothing of its caller but the
// signature. It keeps its own copy of the package in a folder only it may write, checks
// that copy against the public key compiled into it, then the package's name,
// architecture and version, and only then lets the package manager install that copy.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "updater/helper/commands.hpp"
#include "updater/helper/frame.hpp"
#include "updater/install/debian_package.hpp"

namespace orvane::updater {

struct HelperSettings {
  // Base64 of the minisign public-key file, as the program's settings hold it.
  std::string publicKey;
  std::string packageName;
  // Made when missing. It must belong to the user the helper runs as and be writable by
  // nobody else; each run makes a new folder in it and removes it again.
  std::filesystem::path workFolder;
  HelperTools tools;
  // Runs the tools; the helper's runner gives them a fixed environment.
  std::shared_ptr<CommandRunner> runner;
  FrameLimits limits;
};

// Reads one update from `input` and installs it. Returns the installed version; on any
// failure nothing was installed and the text says why.
std::expected<std::string, std::string> runUpdateHelper(HelperMode mode, const ReadSome& input,
                                                        const HelperSettings& settings);

}  // namespace orvane::updater
