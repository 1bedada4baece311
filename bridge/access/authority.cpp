/*
 * Decides whether a page may run a command, from the command key, the labels of its window and web
 * view, and its origin. At creation the capability's permission references are expanded through
 * the catalogue into allowed and denied keys, and each key gets entries for local content and for
 * the terminal's https address. A call then passes through a Hold to resolveLocked, which looks at
 * the denials before the grants. A reference or pattern that cannot be resolved makes create
 * return an error text, so no authority exists with half-built tables.
 */
#include "bridge/access/authority.hpp"

#include <algorithm>
#include <set>

namespace orvane::bridge::access {

// Local and remote exclude each other: a local origin is never tested against the pattern. A
// missing pattern or a missing parsed URL means no match.
bool GrantContext::matches(const CallerOrigin& origin) const {
  if (kind == Kind::Local) return origin.isLocal();
  if (origin.isLocal() || pattern == nullptr) return false;
  const url::Url* page = origin.parsedUrl();
  return page != nullptr && pattern->test(*page);
}

// One matching label is enough, the web view's or the window's. An empty list admits nothing, so a
// grant with both lists empty matches no caller.
bool CommandGrant::matchesLabels(std::string_view windowLabel, std::string_view webviewLabel) const {
  const auto admits = [](const std::vector<wildcard::LabelPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const wildcard::LabelPattern& pattern) { return pattern.match(label); });
  };
  return admits(webviews, webviewLabel) || admits(windows, windowLabel);
}

namespace {

// The capability's fixed parts: the one window it covers, and that local content is allowed
// besides the terminal's remote address.
constexpr std::string_view kCapabilityWindow = "main";

// Keys gathered over all the permission references. Being sets, they drop a command reached
// through two permissions. A key may stand in both sets; that is settled at lookup, not here.
struct ResolvedCommands {
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

// Expands one permission reference into the command keys it allows and denies. A default set
// may name another manifest's default set ("core:path:default"), which is followed in turn.
std::expected<void, std::string> expand(const PermissionCatalogue& catalogue, std::string_view manifestKey,
                                        std::string_view permission, ResolvedCommands& out, int depth = 0) {
  const auto noSuch = [&] {
    return std::unexpected("the capability refers to " + std::string(manifestKey) + ":" + std::string(permission) +
                           ", which the catalogue does not hold");
  };
  // Default sets nest at most one level in the catalogue; a cycle would be a data error.
  if (depth > 4) return noSuch();
  const auto manifest = catalogue.find(manifestKey);
  if (manifest == catalogue.end()) return noSuch();

  // This name is handled first, so a set or permission called "default" would not be reached by
  // the lookups below.
  if (permission == "default") {
    for (const std::string& member : manifest->second.defaultSet.permissions) {
      constexpr std::string_view kDefaultSuffix = ":default";
      std::expected<void, std::string> expanded;
      // "core:path:default" loses its eight-character suffix and expands the default set of
      // "core:path". A member without the suffix belongs to the current manifest and may itself
      // name a set there.
      if (std::string_view(member).ends_with(kDefaultSuffix)) {
        const std::string_view other = std::string_view(member).substr(0, member.size() - kDefaultSuffix.size());
        expanded = expand(catalogue, other, "default", out, depth + 1);
      } else {
        expanded = expand(catalogue, manifestKey, member, out, depth + 1);
      }
      // On failure out keeps the keys inserted so far; buildAccessTables discards them by
      // returning the error.
      if (!expanded) return expanded;
    }
    return {};
  }

  // Sets are looked up before single permissions, so a set hides a permission of the same name in
  // its manifest.
  if (const auto set = manifest->second.sets.find(permission); set != manifest->second.sets.end()) {
    for (const std::string& member : set->second.permissions)
      if (auto expanded = expand(catalogue, manifestKey, member, out, depth + 1); !expanded) return expanded;
    return {};
  }

  const auto def = manifest->second.permissions.find(permission);
  if (def == manifest->second.permissions.end()) return noSuch();
  for (const std::string& command : def->second.allow) out.allowed.insert(commandKeyFor(manifestKey, command));
  for (const std::string& command : def->second.deny) out.denied.insert(commandKeyFor(manifestKey, command));
  return {};
}

}  // namespace

std::expected<AccessTables, std::string> buildAccessTables(const PermissionCatalogue& catalogue,
                                                           std::string_view terminalHost,
                                                           const std::vector<std::string>& extraGrantedKeys) {
  ResolvedCommands commands;
  for (const PermissionReference& reference : capabilityPermissions())
    if (auto expanded = expand(catalogue, reference.manifest, reference.permission, commands); !expanded)
      return std::unexpected(expanded.error());
  // These keys go in as given, without a catalogue lookup. A denial of the same key still takes
  // precedence in resolveLocked.
  for (const std::string& key : extraGrantedKeys) commands.allowed.insert(key);

  const std::string patternText = "https://" + std::string(terminalHost);
  auto compiled = urlpattern::RemotePattern::compile(patternText);
  if (!compiled)
    return std::unexpected("the terminal address pattern \"" + patternText +
                           "\" does not compile: " + compiled.error().message);
  // Compiled once and handed to each remote grant as a shared pointer, instead of being compiled
  // again for every key.
  const auto remote = std::make_shared<const urlpattern::RemotePattern>(std::move(*compiled));

  auto window = wildcard::LabelPattern::compile(kCapabilityWindow);
  if (!window) return std::unexpected("the capability's window label does not compile");

  const auto grantsFor = [&](bool withRemote) {
    std::vector<CommandGrant> grants;
    grants.push_back({GrantContext::local(), {*window}, {}, std::nullopt});
    if (withRemote) grants.push_back({GrantContext::remote(remote), {*window}, {}, std::nullopt});
    return grants;
  };

  AccessTables tables;
  for (const std::string& key : commands.allowed) tables.grants.emplace(key, grantsFor(true));
  // Denials get the same local and remote entries as grants, so a denied key is refused to local
  // content as well as to the terminal's pages.
  for (const std::string& key : commands.denied) tables.denials.emplace(key, grantsFor(true));
  return tables;
}

std::expected<std::unique_ptr<AccessAuthority>, std::string> AccessAuthority::create(const AccessSettings& settings) {
  PermissionCatalogue catalogue = buildPermissionCatalogue();
  auto tables = buildAccessTables(catalogue, settings.terminalHost, settings.extraGrantedKeys);
  if (!tables) return std::unexpected(tables.error());
  // The catalogue may be moved only now, after the tables have been built from it.
  return std::make_unique<AccessAuthority>(std::move(catalogue), std::move(*tables), settings.origins);
}

AccessAuthority::AccessAuthority(PermissionCatalogue catalogue, AccessTables tables, OriginSettings origins)
    : catalogue_(std::move(catalogue)), tables_(std::move(tables)), classifier_(origins) {}

// The three refusals tell the cases apart: Denied for a matching denial, NotGranted for a key
// without grants, and NoGrantMatches when the key has grants but none fits this caller.
AccessResult AccessAuthority::resolveLocked(std::string_view commandKey, std::string_view windowLabel,
                                            std::string_view webviewLabel, const CallerOrigin& origin) const {
  if (const auto denial = tables_.denials.find(commandKey); denial != tables_.denials.end()) {
    const auto& entries = denial->second;
    // Only the origin is compared here. The labels play no part, so a matching denial refuses the
    // command in every window.
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const CommandGrant& entry) { return entry.context.matches(origin); }))
      return std::unexpected(Refusal::Denied);
  }

  const auto granted = tables_.grants.find(commandKey);
  if (granted == tables_.grants.end()) return std::unexpected(Refusal::NotGranted);

  // The result owns copies of the matching grants and does not point into the tables. For a
  // terminal page in window "main", the local entry fails on its context and the remote one stays,
  // which leaves one grant.
  std::vector<CommandGrant> kept;
  kept.reserve(granted->second.size());
  // Labels first: they are cheaper to compare than a page URL is to test against a pattern.
  for (const CommandGrant& grant : granted->second)
    if (grant.matchesLabels(windowLabel, webviewLabel) && grant.context.matches(origin)) kept.push_back(grant);
  if (kept.empty()) return std::unexpected(Refusal::NoGrantMatches);
  return kept;
}

AccessResult AccessAuthority::Hold::resolveAccess(std::string_view commandKey, std::string_view windowLabel,
                                                  std::string_view webviewLabel, const CallerOrigin& origin) const {
  return authority_.resolveLocked(commandKey, windowLabel, webviewLabel, origin);
}

bool AccessAuthority::Hold::hasApplicationManifest() const { return authority_.hasApplicationManifest_; }

AccessResult AccessAuthority::resolveAccess(std::string_view commandKey, std::string_view windowLabel,
                                            std::string_view webviewLabel, const CallerOrigin& origin) const {
  // The temporary hold lasts to the end of this statement, so it spans the whole lookup and the
  // copying of the grants.
  return hold().resolveAccess(commandKey, windowLabel, webviewLabel, origin);
}

bool AccessAuthority::hasApplicationManifest() const { return hold().hasApplicationManifest(); }

}  // namespace orvane::bridge::access
