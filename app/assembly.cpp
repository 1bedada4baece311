#include "app/assembly.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/access/bridge_policy.hpp"
#include "bridge/ipc/bridge.hpp"
#include "config/config.hpp"
#include "host/assets/local_origin.hpp"
#include "notification/plugin/plugin.hpp"
#include "process/plugin/process_plugin.hpp"
#include "updater/plugin/plugin.hpp"

#ifdef _WIN32
#include "platform/windows-system/system.hpp"
#include "platform/windows-toast/windows_toast.hpp"
#include "platform/windows/windows_opener.hpp"
#else
#include "platform/dbus-notifier/dbus_notifier.hpp"
#include "platform/shell-opener/gio_shell_opener.hpp"
#include "platform/system-proxy/gio_system_proxy.hpp"
#endif

#ifdef ORVANE_DEVELOPMENT_BUILD
#include "bridge/testing/echo_plugin.hpp"
#endif

namespace orvane::app {

namespace {

#ifdef ORVANE_DEVELOPMENT_BUILD
// Lets the end-to-end tests check that a plug-in failing to start stops the program
// before any window exists.
class FailingPlugin final : public bridge::Plugin {
 public:
  std::string_view name() const override { return "failing-test"; }
  std::expected<void, std::string> initialize(bridge::AppHandle&, const bridge::Json&) override {
    return std::unexpected(std::string("the failing test plug-in refused to start"));
  }
  bool handle(bridge::Invocation&) override { return false; }
};
#endif

std::vector<std::string> localOriginReaders() {
  std::vector<std::string> readers{"orvane://localhost", "http://orvane.localhost"};
  // The compiled-in address was checked when the context was built.
  if (auto host = config::terminalHost(config::compiledSettings())) readers.push_back("https://" + *host);
  return readers;
}

}  // namespace

std::expected<void, std::string> registerPlugins(bridge::PluginRegistry& registry) {
#ifdef _WIN32
  auto notifications = std::make_shared<notification::NotificationPlugin>([](bridge::AppHandle& app) {
    // Each toast's runtime calls run on the asynchronous pool; the page's call returns first.
    return std::make_shared<windows::ToastNotifier>(
        windows::systemToastParts([&app](std::function<void()> task) { app.spawn(std::move(task)); }));
  });
  auto options = updater::defaultUpdaterOptions();
  // The C runtime's getenv answers in the ANSI code page; a user folder's name may not fit it.
  options.environment = [](std::string_view name) { return windows::environmentVariable(name); };
  auto updater =
      std::make_shared<updater::UpdaterPlugin>(std::make_shared<windows::WindowsShellOpener>(), std::move(options));
#else
  auto notifications = std::make_shared<notification::NotificationPlugin>(
      [](bridge::AppHandle&) { return std::make_shared<platform::DBusNotifier>(); });
  // The updater finds its proxy as the web view does: the desktop's settings first.
  updater::UpdaterOptions updaterOptions = updater::defaultUpdaterOptions();
  updaterOptions.systemProxy = platform::gioProxyFor;
  auto updater =
      std::make_shared<updater::UpdaterPlugin>(std::make_shared<platform::GioShellOpener>(), std::move(updaterOptions));
#endif
  if (auto r = registry.add(std::move(notifications)); !r) return r;
  if (auto r = registry.add(std::make_shared<process::ProcessPlugin>()); !r) return r;
  if (auto r = registry.add(std::move(updater)); !r) return r;
#ifdef ORVANE_DEVELOPMENT_BUILD
  if (std::getenv("ORVANE_TEST_ECHO_PLUGIN"))
    if (auto r = registry.add(std::make_shared<bridge::testing::EchoPlugin>()); !r) return r;
  if (std::getenv("ORVANE_TEST_FAILING_PLUGIN"))
    if (auto r = registry.add(std::make_shared<FailingPlugin>()); !r) return r;
#endif
  return {};
}

void wire(host::Application& application) {
  // The bridge is made once, after the plug-ins are initialized, when the first window asks
  // for its hooks; every web view shares it.
  auto bridge = std::make_shared<std::shared_ptr<bridge::ipc::Bridge>>();
  application.addReleaser([bridge] {
    if (*bridge) (*bridge)->releaseAll();
  });
  application.setHooksFactory([bridge](host::Application& app) {
    if (!*bridge) {
      const auto& security = app.config().app.security;
      bridge::ipc::ScriptOptions options;
#ifdef _WIN32
      options.osName = "windows";
#else
      options.osName = "linux";
#endif
      options.freezePrototype = security.freezeObjectPrototype;
      *bridge = std::make_shared<bridge::ipc::Bridge>(
          app.plugins(), std::make_shared<bridge::access::BridgeAccessPolicy>(app.context().access), options,
          bridge::ipc::Bridge::pageScriptsOf(app.plugins()));
#ifdef ORVANE_DEVELOPMENT_BUILD
      // The end-to-end tests of hostile frames hand the key to a frame, as a leak would.
      if (const char* file = std::getenv("ORVANE_TEST_INVOKE_KEY_FILE")) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << (*bridge)->invokeKey().text();
      }
#endif
    }
    std::shared_ptr<bridge::ipc::Bridge> b = *bridge;
    shell::WebViewHooks hooks;
    hooks.initScripts = b->initScripts();
#ifdef ORVANE_DEVELOPMENT_BUILD
    // Lets the end-to-end tests run their own script in pages they cannot serve, such as the
    // local origin's; it comes after the bridge scripts, so the bridge is there to call.
    if (const char* file = std::getenv("ORVANE_TEST_INIT_SCRIPT")) {
      std::ifstream in(file, std::ios::binary);
      hooks.initScripts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
#endif
    hooks.screenIpcRequest = [b](const std::shared_ptr<bridge::WebViewPort>& port, bridge::DocumentId document,
                                 const http::Request& head, std::function<void(http::Response)>& respond) {
      return b->screenIpcRequest(*port, document, head, respond);
    };
    hooks.onIpcRequest = [b](const std::shared_ptr<bridge::WebViewPort>& port, bridge::DocumentId document,
                             http::Request request, std::function<void(http::Response)> respond) {
      b->handleIpcRequest(*port, document, request, std::move(respond));
    };
    hooks.onMessage = [b](const std::shared_ptr<bridge::WebViewPort>& port, bridge::DocumentId document,
                          std::string documentUrl,
                          std::string message) { b->handleMessage(*port, document, documentUrl, message); };
    hooks.onCreated = [b](const std::shared_ptr<bridge::WebViewPort>& port) { b->webViewCreated(port); };
    hooks.onDocumentCommitted = [b](const std::shared_ptr<bridge::WebViewPort>& port) {
      b->documentCommitted(port->label());
    };
    hooks.onDestroyed = [b](const std::shared_ptr<bridge::WebViewPort>& port) { b->webViewDestroyed(port->label()); };
    const assets::AssetTable* table = app.context().assets;
    // The terminal page may read the local origin, and so may the local origin's own pages
    // in either address form; other pages and foreign frames get no grant.
    auto readers = std::make_shared<const std::vector<std::string>>(localOriginReaders());
    hooks.onLocalRequest = [table, readers](const std::string& uri, const std::string& origin) {
      return assets::serveLocal(*table, uri, origin, *readers);
    };
    return hooks;
  });
}

}  // namespace orvane::app
