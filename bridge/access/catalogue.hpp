#pragma once

// The permission catalogue: for each plug-in and core area of the host, the permissions that
// allow or deny each of its commands, and the area's default permission set.
//
// Each area's command names are written exactly once, in catalogue.cpp; the "allow-" and
// "deny-" permissions are derived from them, so a command can never end up with one of its
// two permissions missing or misspelt. Nothing on the call path reads the catalogue: it is the
// vocabulary from which the grant table is resolved when the program starts.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::bridge::access {

struct PermissionBundle {
  std::string identifier;
  std::string description;
  // In order. Members of the form "<manifest key>:default" name another manifest's default set.
  std::vector<std::string> permissions;
};

struct PermissionDef {
  std::string identifier;
  std::vector<std::string> allow;  // bare command names
  std::vector<std::string> deny;   // bare command names
  // Carried for completeness of the record; every permission of this program leaves them empty.
  std::string description;
  std::optional<std::uint32_t> version;
  std::vector<std::string> allowedScope;
  std::vector<std::string> deniedScope;
  std::vector<std::string> platforms;
};

struct PermissionManifest {
  PermissionBundle defaultSet;
  std::map<std::string, PermissionDef, std::less<>> permissions;
  std::map<std::string, PermissionBundle, std::less<>> sets;
};

using PermissionCatalogue = std::map<std::string, PermissionManifest, std::less<>>;

// The full catalogue, built from the compiled-in command lists.
PermissionCatalogue buildPermissionCatalogue();

// "allow-" or "deny-" followed by the command name with every "_" turned into "-".
std::string allowPermissionFor(std::string_view command);
std::string denyPermissionFor(std::string_view command);

// The command key a page uses for a command of a manifest: "plugin:notification|notify" for the
// "notification" manifest, "plugin:window|start_dragging" for the "core:window" area.
std::string commandKeyFor(std::string_view manifestKey, std::string_view command);

// A permission the application's one capability grants: a permission identifier of a manifest,
// or "default" for the manifest's default set.
struct PermissionReference {
  std::string_view manifest;
  std::string_view permission;
};

// What the capability of this program refers to: the notification default set, the process
// manifest's restart permission and the updater default set.
std::span<const PermissionReference> capabilityPermissions();

}  // namespace orvane::bridge::access
