#pragma once

// The access tables that decide, for every command a page sends over the bridge, whether that
// page may run it in that window.
//
// The host builds one AccessAuthority before the event loop starts:
//
//   auto host = config::terminalHost(config::compiledSettings());          // "terminal.veltrax.com"
//   auto authority = access::AccessAuthority::create(
//       {.terminalHost = *host, .origins = {.form = access::AddressForm::Linux, .useHttpsScheme = false}});
//   if (!authority) fail(authority.error());                                // start-up ends (101)
//   std::shared_ptr<bridge::AccessPolicy> policy =
//       std::make_shared<access::BridgeAccessPolicy>(std::move(*authority));

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/urlpattern/remote_pattern.hpp"
#include "base/wildcard/label_pattern.hpp"
#include "bridge/access/catalogue.hpp"
#include "bridge/access/origin.hpp"

namespace orvane::bridge::access {

// The calling contexts a grant admits.
struct GrantContext {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  // Set for Remote. Shared because the tables never change and every admitted call copies
  // the grants that admitted it.
  std::shared_ptr<const urlpattern::RemotePattern> pattern;

  static GrantContext local() { return {}; }
  static GrantContext remote(std::shared_ptr<const urlpattern::RemotePattern> pattern) {
    return {Kind::Remote, std::move(pattern)};
  }
  bool isLocal() const { return kind == Kind::Local; }
  bool matches(const CallerOrigin& origin) const;
};

struct CommandGrant {
  GrantContext context;
  std::vector<wildcard::LabelPattern> windows;
  std::vector<wildcard::LabelPattern> webviews;
  std::optional<std::uint64_t> scopeId;

  // Some web-view pattern matches the web-view label, or some window pattern the window label.
  bool matchesLabels(std::string_view windowLabel, std::string_view webviewLabel) const;
};

// Command key to the grants (or denials) for it, in order.
using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// The allowed and denied values of one scope, as JSON texts.
struct ScopeValues {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct AccessTables {
  GrantTable grants;
  GrantTable denials;
  std::map<std::uint64_t, ScopeValues> commandScopes;
  std::map<std::string, ScopeValues, std::less<>> globalScopes;
};

struct AccessSettings {
  // Host of the terminal's start address, with ":port" when the address gives one:
  // "terminal.veltrax.com", "127.0.0.1:18443".
  std::string terminalHost;
  OriginSettings origins;
  // Keys granted exactly like the capability's own. Only development builds fill it, for the
  // end-to-end tests' echo plug-in; a release build has no way to set it.
  std::vector<std::string> extraGrantedKeys;
};

// Resolves the capability of this program against the catalogue: every command that the
// capability's permission references allow is granted to local content and to pages on
// "https://" + terminal host, in the window "main". Fails when the terminal host does not
// make a valid address pattern or a reference names nothing in the catalogue.
std::expected<AccessTables, std::string> buildAccessTables(const PermissionCatalogue& catalogue,
                                                           std::string_view terminalHost,
                                                           const std::vector<std::string>& extraGrantedKeys = {});

enum class Refusal {
  Denied,          // the deny table names the command for this origin
  NotGranted,      // no grant lists the command
  NoGrantMatches,  // grants exist, but none for this origin and window
};

using AccessResult = std::expected<std::vector<CommandGrant>, Refusal>;

class AccessAuthority {
 public:
  static std::expected<std::unique_ptr<AccessAuthority>, std::string> create(const AccessSettings& settings);

  AccessAuthority(PermissionCatalogue catalogue, AccessTables tables, OriginSettings origins);
  AccessAuthority(const AccessAuthority&) = delete;
  AccessAuthority& operator=(const AccessAuthority&) = delete;

  // The authority's lock, taken for one call: resolve it and read the manifest flag from one
  // consistent view of the tables, then let go.
  class Hold {
   public:
    AccessResult resolveAccess(std::string_view commandKey, std::string_view windowLabel, std::string_view webviewLabel,
                               const CallerOrigin& origin) const;
    bool hasApplicationManifest() const;

   private:
    friend class AccessAuthority;
    explicit Hold(const AccessAuthority& authority) : authority_(authority), lock_(authority.mutex_) {}
    const AccessAuthority& authority_;
    std::unique_lock<std::mutex> lock_;
  };
  Hold hold() const { return Hold(*this); }

  // The same two questions, each taking the lock for itself.
  AccessResult resolveAccess(std::string_view commandKey, std::string_view windowLabel, std::string_view webviewLabel,
                             const CallerOrigin& origin) const;
  bool hasApplicationManifest() const;

  // Needs no lock: the classification rules are fixed at construction.
  CallerOrigin classifyOrigin(std::string_view pageUrl) const { return classifier_.classify(pageUrl); }

  // Not consulted when calls are resolved; kept as the vocabulary the tables came from.
  const PermissionCatalogue& catalogue() const { return catalogue_; }
  const AccessTables& tables() const { return tables_; }

 private:
  AccessResult resolveLocked(std::string_view commandKey, std::string_view windowLabel, std::string_view webviewLabel,
                             const CallerOrigin& origin) const;

  mutable std::mutex mutex_;
  const PermissionCatalogue catalogue_;
  const AccessTables tables_;
  const OriginClassifier classifier_;
  // The catalogue has no manifest for application commands in this program.
  const bool hasApplicationManifest_ = false;
};

}  // namespace orvane::bridge::access
