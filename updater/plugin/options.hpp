#pragma once

// What the host decides for every update call, as opposed to what the page passes in.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "updater/decision/installer_kind.hpp"
#ifndef _WIN32
#include "updater/helper/client.hpp"
#endif
#include "updater/http/http_client.hpp"
#include "updater/install/command_line.hpp"

namespace orvane::updater {

struct UpdaterOptions {
  // Trusted in addition to the system store (the build's development authority); empty
  // for none.
  std::string extraCaFile;
  InstallerKind installerKind = InstallerKind::Nsis;
  // The platform this program updates as; its packages are built for it whatever machine
  // runs the tests. A copy installed from a Linux package updates as "linux"
  // (defaultUpdaterOptions).
  std::string target = "windows";
  std::string arch = "x86_64";
  // A manifest is a small document; anything larger is refused rather than held.
  std::size_t maxManifestBytes = std::size_t{10} << 20;
  // The package is held in memory until it is verified, so an endless or absurd body must
  // stop somewhere.
  std::uint64_t maxPackageBytes = std::uint64_t{2} << 30;
  // SYSTEMROOT for the Windows Installer program, and the temporary-files folder's variables
  // (TMPDIR; on Windows TMP, TEMP, USERPROFILE) for the updater folder.
  EnvironmentLookup environment;
  // The proxy the desktop's settings choose for an address, for requests the page gives no
  // proxy; none leaves it to the environment variables.
  ProxyLookup systemProxy;
  // For requests the page gives no timeout (see the README).
  StallLimits stallLimits;
  // Set when the program ends; every transfer of the plug-in then ends. The plug-in makes
  // one when none is given.
  std::shared_ptr<std::atomic<bool>> cancel;
#ifndef _WIN32
  // The update helper, for a copy installed from a Debian package.
  DebianSystem debian;
#endif
};

// The options of this build: the compiled-in development authority, the package-format
// marker and the real environment.
UpdaterOptions defaultUpdaterOptions();

}  // namespace orvane::updater
