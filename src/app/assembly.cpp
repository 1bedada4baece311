/*
 * Fills the plug-in registry and gives the host a factory for its web view hooks. Plug-ins are
 * added one at a time in a fixed order, and the first one the registry refuses ends registration
 * with that error. The hooks made by the factory answer local requests from the asset table of the
 * application's context.
 */
#include "src/app/assembly.hpp"

#include <cstdlib>

#include "process/plugin/process_plugin.hpp"
#include "src/assets/local_origin.hpp"

namespace orvane::app {

namespace {

// Holds a plug-in's place in the start-up order until its commands are wired in.
class PlaceholderPlugin final : public bridge::Plugin {
 public:
  explicit PlaceholderPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(bridge::Invocation&) override { return false; }

 private:
  std::string name_;
};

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

}  // namespace

std::expected<void, std::string> registerPlugins(bridge::PluginRegistry& registry) {
  if (auto r = registry.add(std::make_shared<PlaceholderPlugin>("notification")); !r) return r;
  if (auto r = registry.add(std::make_shared<process::ProcessPlugin>()); !r) return r;
  if (auto r = registry.add(std::make_shared<PlaceholderPlugin>("updater")); !r) return r;
#ifdef ORVANE_DEVELOPMENT_BUILD
  // Only the presence of the variable counts, so an empty value also adds the plug-in, after the
  // three above.
  if (std::getenv("ORVANE_TEST_FAILING_PLUGIN"))
    if (auto r = registry.add(std::make_shared<FailingPlugin>()); !r) return r;
#endif
  return {};
}

void wire(host::Application& application) {
  application.setHooksFactory([](host::Application& app) {
    shell::WebViewHooks hooks;
    // The hook keeps this bare pointer and dereferences it on each request, so the context's table
    // must be set before the factory runs and must outlive the hooks.
    const assets::AssetTable* table = app.context().assets;
    hooks.onLocalRequest = [table](const std::string& uri, const std::string& origin) {
      return assets::serveLocal(*table, uri, origin);
    };
    return hooks;
  });
}

}  // namespace orvane::app
