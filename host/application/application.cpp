#include "host/application/application.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/log/log.hpp"
#include "base/selfpath/executable_path.hpp"
#include "host/application/relaunch.hpp"

namespace orvane::host {

namespace {

// A built-in area of the host that offers no command to pages in this program: the access
// tables admit none of the core commands, so only its place in the start-up order matters.
class BuiltinPlugin final : public bridge::Plugin {
 public:
  explicit BuiltinPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(bridge::Invocation&) override { return false; }

 private:
  std::string name_;
};

}  // namespace

const std::vector<std::string>& builtinPluginNames() {
  static const std::vector<std::string> names{"path", "event",     "window", "webview",
                                              "app",  "resources", "image",  "menu"};
  return names;
}

namespace {
void reportFault(std::string_view what) { log::error("a worker task failed: {}", what); }
}  // namespace

Application::Application(AppContext context, bridge::PluginRegistry plugins, std::unique_ptr<shell::Shell> shell,
                         std::vector<std::string> arguments)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      shell_(std::move(shell)),
      arguments_(std::move(arguments)),
      workers_(4, reportFault),
      blockingWorkers_(4, reportFault) {}

Application::~Application() { stopWork(); }

void Application::stopWork() {
  if (workStopped_) return;
  workStopped_ = true;
  // Refused first: a task queued while the plug-ins shut down could start work that
  // nothing ends any more, and the join below would wait for it.
  workers_.refuseNewWork();
  blockingWorkers_.refuseNewWork();
  for (const auto& plugin : plugins_.plugins()) plugin->shutdown();
  workers_.stop();
  blockingWorkers_.stop();
}

std::expected<void, std::string> Application::build() {
  if (shell_) {
    shell_->setApplicationIdentity(context_.config.identifier,
                                   context_.config.productName.value_or(context_.identity.name));
    if (auto started = shell_->start(); !started) return started;
    if (shell_->foundRunningInstance()) return {};
  }
  for (const auto& name : builtinPluginNames()) {
    auto plugin = std::make_shared<BuiltinPlugin>(name);
    if (auto ok = plugin->initialize(*this, nullptr); !ok) return ok;
    builtins_.push_back(std::move(plugin));
    initialized_.push_back(name);
  }
  for (const auto& plugin : plugins_.plugins()) {
    if (auto ok = plugin->initialize(*this, context_.config.pluginSettings(plugin->name())); !ok)
      return std::unexpected(ok.error());
    initialized_.emplace_back(plugin->name());
  }
  return {};
}

int Application::run() {
  int code = shell_->run([this] {
    for (auto settings : context_.config.app.windows) {
      if (!settings.create) continue;
#ifdef ORVANE_DEVELOPMENT_BUILD
      // The end-to-end tests reach the local origin this way: a remote page may not navigate
      // there, so the window has to start on it.
      if (const char* path = std::getenv("ORVANE_TEST_START_PATH"); path && settings.label == "main")
        settings.url = config::WebViewAddress{.kind = config::WebViewAddress::Kind::App, .value = path};
#endif
      shell::WebViewHooks hooks = makeHooks_ ? makeHooks_(*this) : shell::WebViewHooks{};
      shell::Profile profile;
      const char* dataHome = std::getenv("XDG_DATA_HOME");
      const char* cacheHome = std::getenv("XDG_CACHE_HOME");
      const char* home = std::getenv("HOME");
      std::string base = home ? home : "";
      profile.dataDirectory =
          (dataHome && *dataHome ? std::string(dataHome) : base + "/.local/share") + "/" + context_.config.identifier;
      profile.cacheDirectory =
          (cacheHome && *cacheHome ? std::string(cacheHome) : base + "/.cache") + "/" + context_.config.identifier;
      if (settings.dataDirectory) profile.dataDirectory = *settings.dataDirectory;
      profile.devCaFile = config::compiledSettings().devCaFile;
      shell::WindowIcon icon{context_.windowIcon};
      if (auto created = shell_->createWindow(settings, profile, icon, hooks); !created) {
        std::fprintf(stderr, "Failed to setup app: %s\n", created.error().c_str());
        std::fflush(stderr);
        std::_Exit(101);
      }
    }
  });

  // The exit sequence: nothing in this program handles or cancels the exit events, so the
  // loop has stopped for good. The workers are stopped and joined first, so that nothing
  // is still inside libcurl, D-Bus or the logger when the process ends; then what the
  // pages held is released, and the program relaunched when a restart was asked for.
  stopWork();
  releaseResources();
  if (restartOnExit_.load()) {
    relaunch();
    return 0;
  }
  return code;
}

std::expected<void, std::string> Application::requestExit(int code) {
  if (!shell_ || !shell_->requestExit(code)) return std::unexpected(std::string("the event loop has ended"));
  return {};
}

void Application::releaseResources() {
  appResources_.clear();
  for (const auto& release : releasers_) release();
}

void Application::relaunch() {
  const auto& path = selfpath::processExecutablePath().get();
  if (!path) return;
  std::vector<std::string> rest;
  if (arguments_.size() > 1) rest.assign(arguments_.begin() + 1, arguments_.end());
  if (auto spawned = spawnDetached(*path, rest); !spawned) log::error("failed to restart app: {}", spawned.error());
}

void Application::exitProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace orvane::host
