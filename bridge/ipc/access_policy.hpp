#pragma once
// What the bridge asks the access tables about each call. The tables implement this; the
// bridge only consults it, on the thread that delivers the call.

#include <string>
#include <string_view>

namespace orvane::bridge::ipc {

struct CallerOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  std::string url;  // the page URL, for Remote

  static CallerOrigin local() { return {Kind::Local, {}}; }
  static CallerOrigin remote(std::string url) { return {Kind::Remote, std::move(url)}; }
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

}  // namespace orvane::bridge::ipc
