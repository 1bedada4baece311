#pragma once

// The updater plug-in: the page's "check", "download", "download_and_install" and
// "install" commands, each run on the host's worker pool.

#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "bridge/core/plugin.hpp"
#include "updater/decision/config.hpp"
#include "updater/install/shell_opener.hpp"
#include "updater/plugin/options.hpp"
#include "updater/plugin/update.hpp"

namespace orvane::updater {

class UpdaterPlugin : public bridge::Plugin {
 public:
  // `opener` starts the installer once it is on disk, after asking it whether it can.
  explicit UpdaterPlugin(std::shared_ptr<ShellOpener> opener, UpdaterOptions options = defaultUpdaterOptions());

  std::string_view name() const override { return "updater"; }
  std::expected<void, std::string> initialize(bridge::AppHandle& app, const bridge::Json& settings) override;
  bool handle(bridge::Invocation& call) override;
  // Ends every transfer in flight; later ones are refused.
  void shutdown() override;

 private:
  void check(const bridge::Invocation& call);
  void download(const bridge::Invocation& call, bool thenInstall);
  void install(const bridge::Invocation& call);
  // Installs the package the way this copy was installed. A Windows installer is started
  // and the process ends, so that path returns only on failure. A Debian package is
  // installed by the package manager while the program runs; success returns after the
  // restart into the new version has been asked for.
  std::expected<void, std::string> installBytes(const Update& update, std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> installDebianBytes(const Update& update, std::span<const std::uint8_t> bytes);
  void restartIntoNewVersion();

  std::shared_ptr<ShellOpener> opener_;
  // Held while a Debian package is being installed: a second install call is refused
  // rather than queued behind the package manager.
  std::mutex installing_;
  UpdaterOptions options_;
  bridge::AppHandle* app_ = nullptr;
  std::shared_ptr<const Config> config_;
};

}  // namespace orvane::updater
