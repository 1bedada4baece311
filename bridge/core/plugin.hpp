#pragma once
// The contract between the page bridge, the plug-ins and the application host.

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http/http.hpp"
#include "bridge/core/outcome.hpp"
#include "bridge/core/webview.hpp"
#include "config/config.hpp"

namespace orvane::bridge {

// The exit code of the request that a restart posts: the largest signed 32-bit value.
inline constexpr int kRestartExitCode = std::numeric_limits<std::int32_t>::max();

// What a call carries from the page: a JSON value, or raw bytes when the page sent an
// ArrayBuffer, a typed array or an Array.
using Payload = std::variant<Json, Bytes>;

// One call as a plug-in sees it. Plug-ins read named arguments with the helpers below,
// which produce the bridge's fixed argument-error texts.
struct Invocation {
  std::string pluginName;
  std::string command;  // the bare command name, after "plugin:<name>|"
  Payload payload = Json::object();
  std::shared_ptr<WebViewContext> webview;
  Responder responder;
  // The request headers of the call (for the message transport, the page's
  // options.headers); the channel-fetch command reads its data id from them.
  http::Headers requestHeaders;

  // The value under `key`, or nullptr when the key is absent or null.
  std::expected<const Json*, std::string> optionalArg(std::string_view key) const;
  // The value under `key`; "command {} missing required key {}" when absent.
  std::expected<const Json*, std::string> requiredArg(std::string_view key) const;
  // "invalid args `key` for command `command`: message"
  std::string invalidArgs(std::string_view key, std::string_view message) const;

  // The value under `key` through `read` (a reader of base/json/read.hpp, or one built on
  // them); a read failure becomes the invalid-args text for `key`.
  template <class Read>
  auto readArg(std::string_view key, Read read) const
      -> std::expected<typename std::invoke_result_t<Read, const Json&>::value_type, std::string> {
    auto value = requiredArg(key);
    if (!value) return std::unexpected(value.error());
    auto result = read(**value);
    if (!result) return std::unexpected(invalidArgs(key, result.error()));
    return std::move(*result);
  }
  // Like readArg, but an absent or null key reads as nullopt.
  template <class Read>
  auto readOptionalArg(std::string_view key, Read read) const
      -> std::expected<std::optional<typename std::invoke_result_t<Read, const Json&>::value_type>, std::string> {
    auto value = optionalArg(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    auto result = read(**value);
    if (!result) return std::unexpected(invalidArgs(key, result.error()));
    return std::move(*result);
  }
};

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
