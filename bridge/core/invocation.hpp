#pragma once
// One page call as a plug-in sees it, with the readers of its named arguments.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/http/http.hpp"
#include "bridge/core/outcome.hpp"
#include "bridge/core/webview.hpp"

namespace orvane::bridge {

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

}  // namespace orvane::bridge
