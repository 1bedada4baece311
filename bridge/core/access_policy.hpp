#pragma once
// What the bridge asks the access tables about each call. The tables implement this; the
// bridge only consults it, on the thread that delivers the call.

#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace orvane::bridge {

struct CallerOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  std::string url;  // the page URL, for Remote
  // The page URL as classification parsed it, so resolving the call need not parse it again;
  // empty for Local and for text that is not a URL.
  std::optional<url::Url> parsed;

  static CallerOrigin local() { return {Kind::Local, {}, std::nullopt}; }
  static CallerOrigin remote(std::string url, std::optional<url::Url> parsed = std::nullopt) {
    return {Kind::Remote, std::move(url), std::move(parsed)};
  }
  bool isLocal() const { return kind == Kind::Local; }
  friend bool operator==(const CallerOrigin&, const CallerOrigin&) = default;
};

struct AccessDecision {
  bool admitted = false;
  // Whether the application declares commands of its own in a manifest; without one, an
  // application command from local content needs no grant.
  bool hasApplicationManifest = false;
};

class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;

  // Local for the program's own content, otherwise Remote with `pageUrl`.
  virtual CallerOrigin classifyOrigin(const std::string& pageUrl) = 0;

  // Resolves one call under the tables' lock, and reads the manifest flag under the same
  // hold, so both answers come from one consistent view of the tables.
  virtual AccessDecision resolveAccess(std::string_view commandKey, std::string_view windowLabel,
                                       std::string_view webviewLabel, const CallerOrigin& origin) = 0;
};

}  // namespace orvane::bridge
