#pragma once
// The contract between the page bridge, the plug-ins and the application host.

// A plug-in's own source includes bridge/core/invocation.hpp for the call it handles, and
// config/config.hpp when it reads the configuration: this header only names them, so that
// every file that names a plug-in does not compile the configuration and a JSON library.

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "bridge/core/outcome.hpp"

namespace orvane::config {
struct AppConfig;
struct AppIdentity;
}  // namespace orvane::config

namespace orvane::bridge {

struct Invocation;

// The exit code of the request that a restart posts: the largest signed 32-bit value.
inline constexpr int kRestartExitCode = std::numeric_limits<std::int32_t>::max();

// Services of the application host that plug-ins use. Implemented by the program.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual const config::AppConfig& config() const = 0;
  virtual const config::AppIdentity& identity() const = 0;
  // The process's arguments as captured at start-up; the first is the program's name.
  virtual const std::vector<std::string>& startupArguments() const = 0;

  // Runs `task` on the asynchronous worker pool.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs `task`, which may wait long on a remote server, on workers of its own, so that it
  // cannot hold up the short tasks given to spawn. Hosts with one pool run it there.
  virtual void spawnBlocking(std::function<void()> task) { spawn(std::move(task)); }

  // Posts an exit request with `code` to the event loop; fails when the loop has ended. A
  // restart posts kRestartExitCode.
  virtual std::expected<void, std::string> requestExit(int code) = 0;
  // The restart-on-exit flag: set once, never cleared, read after the loop has stopped.
  virtual void setRestartOnExit() = 0;
  // Clears the application's, every window's and every web view's resource table.
  virtual void releaseResources() = 0;
  // Starts the program again with the start-up arguments (see the process plug-in).
  virtual void relaunch() = 0;
  // Ends the process at once with `code`.
  [[noreturn]] virtual void exitProcess(int code) = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;

  // Called once, in registration order, after the built-in plug-ins. `settings` is the
  // plug-in's entry of the configuration's plug-in settings, or null. An error stops
  // start-up.
  virtual std::expected<void, std::string> initialize(AppHandle& app, const Json& settings) {
    (void)app;
    (void)settings;
    return {};
  }

  // Scripts to inject into every document after the bridge's own.
  virtual std::vector<std::string> pageScripts() const { return {}; }

  // Takes the call if the plug-in knows `call.command` and returns true; the plug-in then
  // answers through `call.responder` exactly once, on this thread or later from a worker.
  // Returns false, without answering, for a command it does not know.
  virtual bool handle(Invocation& call) = 0;

  // Called once on the main thread when the program ends, before the host waits for its
  // workers: whatever the plug-in's tasks wait on (a transfer, say) must end soon after.
  virtual void shutdown() {}
};

// Wraps the worker task of one call: a std::exception thrown by `work` answers the call
// with "the command failed: <what>" instead of ending the program.
std::function<void()> guardedTask(Responder responder, std::function<void()> work);

}  // namespace orvane::bridge
