#pragma once
// The application host: owns the compiled-in context, the plug-ins, the window system and
// the resource tables, and runs start-up, the event loop and the exit sequence.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/core/plugin.hpp"
#include "bridge/core/registry.hpp"
#include "host/application/context.hpp"
#include "host/application/worker_pool.hpp"
#include "host/shell/shell.hpp"

namespace orvane::host {

class Application final : public bridge::AppHandle {
 public:
  // `makeHooks` builds the hooks of one web view once the plug-ins are initialized.
  using HooksFactory = std::function<shell::WebViewHooks(Application&)>;

  Application(AppContext context, bridge::PluginRegistry plugins, std::unique_ptr<shell::Shell> shell,
              std::vector<std::string> arguments);
  ~Application() override;

  void setHooksFactory(HooksFactory factory) { makeHooks_ = std::move(factory); }

  // Starts the window system and initializes the built-in plug-ins, then the registered
  // plug-ins in order, each with its settings entry. Stops at the first failure, and before
  // the plug-ins when the program turns out to be running already.
  std::expected<void, std::string> build();
  // The window system found the program running already and handed this start to it.
  bool foundRunningInstance() const { return shell_ && shell_->foundRunningInstance(); }

  // Runs the event loop, then the exit sequence. Returns the process's exit status.
  int run();

  const AppContext& context() const { return context_; }
  const bridge::PluginRegistry& plugins() const { return plugins_; }
  // Every plug-in in initialization order: built-ins, then the registered ones.
  const std::vector<std::string>& initializationOrder() const { return initialized_; }
  bool restartRequested() const { return restartOnExit_.load(); }
  bridge::ResourceTable& appResources() { return appResources_; }
  // The first steps of the exit sequence: no new work is taken, the plug-ins end what
  // their tasks wait on, and the workers are joined. Called by run once the loop has ended;
  // later calls (the destructor's) do nothing.
  void stopWork();
  void addReleaser(std::function<void()> release) { releasers_.push_back(std::move(release)); }

  // AppHandle
  const config::AppConfig& config() const override { return context_.config; }
  const config::AppIdentity& identity() const override { return context_.identity; }
  const std::vector<std::string>& startupArguments() const override { return arguments_; }
  void spawn(std::function<void()> task) override { workers_.post(std::move(task)); }
  void spawnBlocking(std::function<void()> task) override { blockingWorkers_.post(std::move(task)); }
  std::expected<void, std::string> requestExit(int code) override;
  void setRestartOnExit() override { restartOnExit_.store(true); }
  void releaseResources() override;
  void relaunch() override;
  [[noreturn]] void exitProcess(int code) override;

 private:
  AppContext context_;
  bridge::PluginRegistry plugins_;
  std::unique_ptr<shell::Shell> shell_;
  std::vector<std::string> arguments_;
  HooksFactory makeHooks_;
  std::vector<std::shared_ptr<bridge::Plugin>> builtins_;
  std::vector<std::string> initialized_;
  // Short tasks (notifications) and tasks that may wait long on a remote server (updates)
  // have pools of their own, so the second kind cannot starve the first.
  WorkerPool workers_;
  WorkerPool blockingWorkers_;
  bridge::ResourceTable appResources_;
  std::vector<std::function<void()>> releasers_;
  std::atomic<bool> restartOnExit_{false};
  bool workStopped_ = false;
};

// Names of the host's built-in plug-ins, initialized in this order before any other.
const std::vector<std::string>& builtinPluginNames();

}  // namespace orvane::host
