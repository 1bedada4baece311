#pragma once

// The updater plug-in: the page's "check", "download", "download_and_install" and
// "install" commands, each run on the host's worker pool.

#include <expected>
#include <memory>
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
  // `opener` starts the installer once it is on disk; it may also be a CheckedShellOpener.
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
  // Writes the installer, makes way for it and starts it. Returns only on failure: on
  // success the process ends.
  std::expected<void, std::string> installBytes(const Update& update, std::span<const std::uint8_t> bytes);

  std::shared_ptr<ShellOpener> opener_;
  UpdaterOptions options_;
  bridge::AppHandle* app_ = nullptr;
  std::shared_ptr<const Config> config_;
};

}  // namespace orvane::updater
