#include "updater/plugin/plugin.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include "base/json/read.hpp"
#include "base/log/log.hpp"
#include "base/selfpath/executable_path.hpp"
#include "base/semver/semver.hpp"
#include "bridge/channel/channel.hpp"
#include "bridge/core/invocation.hpp"
#include "config/config.hpp"
#include "updater/decision/decision.hpp"
#ifndef _WIN32
#include "updater/helper/client.hpp"
#include "updater/install/debian_package.hpp"
#endif
#include "updater/install/installer.hpp"
#include "updater/install/installer_folder.hpp"
#include "updater/install/messages.hpp"
#include "updater/install/shell_opener.hpp"
#include "updater/plugin/check.hpp"
#include "updater/plugin/download.hpp"
#include "updater/plugin/messages.hpp"

namespace orvane::updater {

namespace {

InstallMode installModeOf(const Config& config) {
  if (!config.windows) return InstallMode::Passive;
  switch (config.windows->installMode) {
    case WindowsUpdateInstallMode::BasicUi: return InstallMode::BasicUi;
    case WindowsUpdateInstallMode::Quiet: return InstallMode::Quiet;
    case WindowsUpdateInstallMode::Passive: break;
  }
  return InstallMode::Passive;
}

}  // namespace

UpdaterOptions defaultUpdaterOptions() {
  UpdaterOptions options;
  options.extraCaFile = config::compiledSettings().devCaFile;
  options.installerKind = currentInstallerKind();
  options.target = std::string(updateTargetOf(options.installerKind));
#ifndef _WIN32
  options.debian = realDebianSystem();
#endif
  options.environment = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  return options;
}

UpdaterPlugin::UpdaterPlugin(std::shared_ptr<ShellOpener> opener, UpdaterOptions options)
    : opener_(std::move(opener)), options_(std::move(options)) {
  if (!options_.cancel) options_.cancel = std::make_shared<std::atomic<bool>>(false);
}

void UpdaterPlugin::shutdown() { options_.cancel->store(true); }

std::expected<void, std::string> UpdaterPlugin::initialize(bridge::AppHandle& app, const bridge::Json& settings) {
  auto config = loadConfig(settings);
  if (!config) return std::unexpected(config.error().message);
  config_ = std::make_shared<const Config>(std::move(*config));
  app_ = &app;
  return {};
}

bool UpdaterPlugin::handle(bridge::Invocation& call) {
  std::function<void()> work;
  if (call.command == "check") {
    work = [this, call] { check(call); };
  } else if (call.command == "download") {
    work = [this, call] { download(call, false); };
  } else if (call.command == "download_and_install") {
    work = [this, call] { download(call, true); };
  } else if (call.command == "install") {
    work = [this, call] { install(call); };
  } else {
    return false;
  }
  // Every command may wait on a remote server (or write a package), so none of them runs
  // where it could hold up notifications. The host joins these workers before the plug-in
  // goes, so `this` outlives the task.
  app_->spawnBlocking(bridge::guardedTask(call.responder, std::move(work)));
  return true;
}

void UpdaterPlugin::check(const bridge::Invocation& call) {
  auto options = readCheckOptions(call);
  if (!options) return call.responder.reject(options.error());

  CheckContext context;
  context.config = config_;
  context.currentVersion = app_->identity().version.toString();
  context.appName = app_->identity().name;
  const auto& arguments = app_->startupArguments();
  if (!arguments.empty()) context.currentArguments.assign(arguments.begin() + 1, arguments.end());
  context.options = options_;

  auto update = checkForUpdate(context, *options);
  if (!update) return call.responder.reject(update.error());
  if (!*update) return call.responder.resolve(nullptr);

  // The date is written before the update is stored, so a failing check stores nothing.
  auto metadata = updateMetadata(0, **update);
  if (!metadata) return call.responder.reject(metadata.error());
  (*metadata)["rid"] = call.webview->resources().add(*update);
  call.responder.respond(
      bridge::CallOutcome::okJsonText(metadata->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void UpdaterPlugin::download(const bridge::Invocation& call, bool thenInstall) {
  // Every argument is read before the id is looked up, in the order the page's arguments
  // are declared, so shape errors come first.
  auto rid = call.readArg("rid", json_read::readU32);
  if (!rid) return call.responder.reject(rid.error());
  auto channel = bridge::channel::ChannelHandle::fromArgument(call, "onEvent");
  if (!channel) return call.responder.reject(channel.error());

  auto headers = call.readOptionalArg("headers", readHeaderPairs);
  if (!headers) return call.responder.reject(headers.error());
  auto timeoutMs = call.readOptionalArg("timeout", json_read::readU64);
  if (!timeoutMs) return call.responder.reject(timeoutMs.error());
  auto stored = call.webview->resources().get<Update>(*rid);
  if (!stored) return call.responder.reject(stored.error());

  // The call works on its own copy; the stored update is never changed.
  Update copy = **stored;
  if (*headers) {
    copy.headers.clear();
    for (auto& [name, value] : **headers) {
      if (auto valid = validateHeader(name, value); !valid) return call.responder.reject(valid.error());
      copy.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  copy.timeoutMs = *timeoutMs;

  auto events = [&channel](const nlohmann::ordered_json& event) {
    channel->sendJsonText(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  // A download belongs to the page that asked for it: once that page is gone, nobody can
  // see its progress or use its bytes, so it ends.
  auto bytes = downloadPackage(copy, options_, events, call.webview->goneFlag());
  if (!bytes) return call.responder.reject(bytes.error());

  if (thenInstall) {
    auto installed = installBytes(copy, *bytes);
    if (!installed) return call.responder.reject(installed.error());
    return call.responder.resolve(nullptr);
  }
  auto held = std::make_shared<DownloadedBytes>(std::move(*bytes));
  auto& table = call.webview->resources();
  const auto bytesRid = table.add(held);
  {
    // The package stays in memory as long as its entry does: a page that downloads the same
    // update again keeps one package, not one per download.
    std::lock_guard lock((*stored)->lastDownload->mutex);
    auto& last = *(*stored)->lastDownload;
    if (auto previous = last.bytes.lock()) table.remove(last.rid, previous.get());
    last.rid = bytesRid;
    last.bytes = held;
  }
  call.responder.resolve(bytesRid);
}

void UpdaterPlugin::install(const bridge::Invocation& call) {
  auto updateRid = call.readArg("updateRid", json_read::readU32);
  if (!updateRid) return call.responder.reject(updateRid.error());
  auto bytesRid = call.readArg("bytesRid", json_read::readU32);
  if (!bytesRid) return call.responder.reject(bytesRid.error());
  auto update = call.webview->resources().get<Update>(*updateRid);
  if (!update) return call.responder.reject(update.error());
  auto bytes = call.webview->resources().get<DownloadedBytes>(*bytesRid);
  if (!bytes) return call.responder.reject(bytes.error());
  // Both objects are held here, so they stay alive even when the pre-exit hook empties the
  // resource tables.
  auto installed = installBytes(**update, (*bytes)->bytes);
  if (!installed) return call.responder.reject(installed.error());
  call.responder.resolve(nullptr);
}

std::expected<void, std::string> UpdaterPlugin::installBytes(const Update& update,
                                                             std::span<const std::uint8_t> bytes) {
  switch (options_.installerKind) {
    case InstallerKind::Deb: return installDebianBytes(update, bytes);
    case InstallerKind::Rpm:
      return std::unexpected(fmt::format(install_text::kUnsupportedInstallKind, "an RPM package"));
    case InstallerKind::AppImage:
      return std::unexpected(fmt::format(install_text::kUnsupportedInstallKind, "an AppImage"));
    case InstallerKind::Msi:
    case InstallerKind::Nsis:
    case InstallerKind::Unknown: break;
  }
  const auto& config = update.config ? *update.config : *config_;
  const std::vector<std::string> noArguments;
  const auto& installerArgs = config.windows ? config.windows->installerArgs : noArguments;
  auto plan =
      prepareInstaller(bytes, update.appName, update.version, installModeOf(config), installerArgs,
                       update.currentArguments, temporaryFilesFolder(options_.environment), options_.environment);
  if (!plan) return std::unexpected(plan.error());

  // Asked before anything is torn down: with nothing to start the installer, the program
  // must keep running with its update and bytes where the page left them.
  if (auto usable = opener_->checkCanOpen(plan->program); !usable) return std::unexpected(usable.error());

  log::debug(plugin_text::kLogBeforeExit);
  app_->releaseResources();
  if (auto opened = opener_->open(plan->program, plan->parameters); !opened) return std::unexpected(opened.error());
  app_->exitProcess(0);
  // Only a host whose exit returns gets here; the page then learns that nothing ended.
  return std::unexpected(std::string(plugin_text::kDidNotEnd));
}

std::expected<void, std::string> UpdaterPlugin::installDebianBytes(const Update& update,
                                                                   std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
  // A Windows build never names the Debian package as its format; the release tool's
  // platform choice keeps such a package from it.
  (void)update;
  (void)bytes;
  return std::unexpected(fmt::format(install_text::kUnsupportedInstallKind, "a Debian package"));
#else
  std::unique_lock lock(installing_, std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(std::string(install_text::kInstallRunning));
  if (!looksLikeDebianPackage(bytes)) return std::unexpected(std::string(install_text::kInvalidFormat));

  // The package manager replaces the executable; once it has, the kernel names this
  // process's image as deleted. Asking for the path now keeps the installed program's name
  // for the restart.
  const auto& self = selfpath::processExecutablePath().get();
  if (!self) log::error("the program's own path is unknown, so it cannot restart after the update: {}", self.error());

  // Going back asks for the downgrade action, whose dialog says so and is never kept; a
  // newer release needs only the update action even when the page allowed downgrades.
  auto mode = HelperMode::Update;
  if (update.allowDowngrades) {
    const auto current = semver::Version::parse(update.currentVersion);
    const auto release = semver::Version::parse(update.version);
    if (!current || !release || !isUpdate(*current, *release, VersionRule::NewerOnly)) mode = HelperMode::Downgrade;
  }
  // The helper checks the signature again, as root, on a copy nobody else can change, and
  // the version inside the package against the manifest's and the installed one.
  const HelperRequest request{bytes, update.signature, update.version, mode};
  if (auto installed = installThroughHelper(request, options_.debian); !installed) {
    log::error("failed to install the update: {}", installed.error());
    return installed;
  }
  log::debug("installed {} {}", app_->identity().packageName, update.version);
  restartIntoNewVersion();
  return {};
#endif
}

void UpdaterPlugin::restartIntoNewVersion() {
  // The process plug-in's restart: the flag, then an exit request that the exit sequence
  // answers by starting the program again with its arguments.
  app_->setRestartOnExit();
  if (auto posted = app_->requestExit(bridge::kRestartExitCode); !posted) {
    app_->releaseResources();
    app_->relaunch();
    app_->exitProcess(0);
  }
}

}  // namespace orvane::updater
