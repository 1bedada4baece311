/*
 * Turns constant tables of command names into a map of permission manifests, and checks the tables
 * while the program is compiled. Each row of kAreas joins a command list with the subset that its
 * default set allows. buildPermissionCatalogue walks the rows, derives an allow and a deny
 * permission per command, and adds one further manifest, "core", whose default set points at those
 * of the core areas. The walk relies on the static_asserts, because inserting into a map silently
 * ignores a second entry under the same key. commandKeyFor and capabilityPermissions stand apart
 * from the build and keep no state.
 */
#include "bridge/access/catalogue.hpp"

#include <algorithm>
#include <array>

namespace orvane::bridge::access {

namespace {

using Names = std::span<const std::string_view>;

// One area of the catalogue. `commands` is the area's single list of command names, in key
// order; `defaultAllows` names the commands whose "allow-" permission is in the default set, in
// the order the set lists them.
struct Area {
  // Becomes the manifest's key in the catalogue, so it must be unique among the areas.
  std::string_view key;
  // Both spans only view the constant arrays below, which have static storage, so copying an Area
  // copies no names.
  Names commands;
  // Bare command names; the "allow-" prefix is added when the manifest is built. Each must also
  // appear in `commands`, and none may be repeated.
  Names defaultAllows;
};

// ---- Command names, one list per area --------------------------------------------------

constexpr std::string_view kAppCommands[] = {"app_hide",
                                             "app_show",
                                             "bundle_type",
                                             "default_window_icon",
                                             "fetch_data_store_identifiers",
                                             "identifier",
                                             "name",
                                             "orvane_version",
                                             "register_listener",
                                             "remove_data_store",
                                             "remove_listener",
                                             "set_app_theme",
                                             "set_dock_visibility",
                                             "supports_multiple_windows",
                                             "version"};
// Eight of the fifteen app commands. The seven left out, such as app_hide and remove_data_store,
// still get their two permissions but are not part of the default set.
constexpr std::string_view kAppDefault[] = {"version",         "name",
                                            "orvane_version",  "identifier",
                                            "bundle_type",     "register_listener",
                                            "remove_listener", "supports_multiple_windows"};

// A command added here gets its allow and deny permissions at once, but joins the default set only
// when kEventDefault names it too.
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// The same four names as kEventCommands in another order. The built default set keeps the order
// written here, so the command list cannot stand in for it.
constexpr std::string_view kEventDefault[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kImageDefault[] = {"new", "from_bytes", "from_path", "rgba", "size"};

// Serves as both lists of its area, so a command added here is allowed by the menu default set
// without further change. The same holds for the resources, tray, log and process lists.
constexpr std::string_view kMenuCommands[] = {"append",
                                              "create_default",
                                              "get",
                                              "insert",
                                              "is_checked",
                                              "is_enabled",
                                              "items",
                                              "new",
                                              "popup",
                                              "prepend",
                                              "remove",
                                              "remove_at",
                                              "set_accelerator",
                                              "set_as_app_menu",
                                              "set_as_help_menu_for_nsapp",
                                              "set_as_window_menu",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_checked",
                                              "set_enabled",
                                              "set_icon",
                                              "set_text",
                                              "text"};

constexpr std::string_view kPathCommands[] = {"basename", "dirname",   "extname", "is_absolute",
                                              "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::string_view kPathDefault[] = {"resolve_directory", "resolve", "normalize", "join",
                                             "dirname",           "extname", "basename",  "is_absolute"};

// The window area has a "close" as well. The two do not clash, because each area fills its own
// permissions map and the area is part of the command key: "plugin:resources|close" against
// "plugin:window|close".
constexpr std::string_view kResourcesCommands[] = {"close"};

constexpr std::string_view kTrayCommands[] = {"get_by_id",
                                              "new",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_icon_as_template",
                                              "set_icon_with_as_template",
                                              "set_menu",
                                              "set_show_menu_on_left_click",
                                              "set_temp_dir_path",
                                              "set_title",
                                              "set_tooltip",
                                              "set_visible"};

constexpr std::string_view kWebviewCommands[] = {"clear_all_browsing_data",
                                                 "create_webview",
                                                 "create_webview_window",
                                                 "get_all_webviews",
                                                 "internal_toggle_devtools",
                                                 "print",
                                                 "reparent",
                                                 "set_webview_auto_resize",
                                                 "set_webview_background_color",
                                                 "set_webview_focus",
                                                 "set_webview_position",
                                                 "set_webview_size",
                                                 "set_webview_zoom",
                                                 "webview_close",
                                                 "webview_hide",
                                                 "webview_position",
                                                 "webview_show",
                                                 "webview_size"};
// Four of the eighteen webview commands; others, such as create_webview and webview_close, have
// permissions but stay outside the default set.
constexpr std::string_view kWebviewDefault[] = {"get_all_webviews", "webview_position", "webview_size",
                                                "internal_toggle_devtools"};

// Key order is plain character order, so an underscore comes before any lower-case letter:
// set_max_size precedes set_maximizable because "_" sorts below "i". A shorter name precedes a
// longer one that starts with it, as with set_focus and set_focusable. A new name in the wrong
// place stops the build.
constexpr std::string_view kWindowCommands[] = {"activity_name",
                                                "available_monitors",
                                                "center",
                                                "close",
                                                "create",
                                                "current_monitor",
                                                "cursor_position",
                                                "destroy",
                                                "get_all_windows",
                                                "hide",
                                                "inner_position",
                                                "inner_size",
                                                "internal_toggle_maximize",
                                                "is_always_on_top",
                                                "is_closable",
                                                "is_decorated",
                                                "is_enabled",
                                                "is_focused",
                                                "is_fullscreen",
                                                "is_maximizable",
                                                "is_maximized",
                                                "is_minimizable",
                                                "is_minimized",
                                                "is_resizable",
                                                "is_visible",
                                                "maximize",
                                                "minimize",
                                                "monitor_from_point",
                                                "outer_position",
                                                "outer_size",
                                                "primary_monitor",
                                                "request_user_attention",
                                                "scale_factor",
                                                "scene_identifier",
                                                "set_always_on_bottom",
                                                "set_always_on_top",
                                                "set_background_color",
                                                "set_badge_count",
                                                "set_badge_label",
                                                "set_closable",
                                                "set_content_protected",
                                                "set_cursor_grab",
                                                "set_cursor_icon",
                                                "set_cursor_position",
                                                "set_cursor_visible",
                                                "set_decorations",
                                                "set_effects",
                                                "set_enabled",
                                                "set_focus",
                                                "set_focusable",
                                                "set_fullscreen",
                                                "set_icon",
                                                "set_ignore_cursor_events",
                                                "set_max_size",
                                                "set_maximizable",
                                                "set_min_size",
                                                "set_minimizable",
                                                "set_overlay_icon",
                                                "set_position",
                                                "set_progress_bar",
                                                "set_resizable",
                                                "set_shadow",
                                                "set_simple_fullscreen",
                                                "set_size",
                                                "set_size_constraints",
                                                "set_skip_taskbar",
                                                "set_theme",
                                                "set_title",
                                                "set_title_bar_style",
                                                "set_visible_on_all_workspaces",
                                                "show",
                                                "start_dragging",
                                                "start_resize_dragging",
                                                "theme",
                                                "title",
                                                "toggle_maximize",
                                                "unmaximize",
                                                "unminimize"};
// The read-only queries, then the maximise toggle that the injected drag-region script uses.
constexpr std::string_view kWindowDefault[] = {"get_all_windows",    "scale_factor",
                                               "inner_position",     "outer_position",
                                               "inner_size",         "outer_size",
                                               "is_fullscreen",      "is_minimized",
                                               "is_maximized",       "is_focused",
                                               "is_decorated",       "is_resizable",
                                               "is_maximizable",     "is_minimizable",
                                               "is_closable",        "is_visible",
                                               "is_enabled",         "title",
                                               "current_monitor",    "primary_monitor",
                                               "monitor_from_point", "available_monitors",
                                               "cursor_position",    "theme",
                                               "is_always_on_top",   "activity_name",
                                               "scene_identifier",   "internal_toggle_maximize"};

constexpr std::string_view kLogCommands[] = {"log"};

constexpr std::string_view kNotificationCommands[] = {"batch",
                                                      "cancel",
                                                      "check_permissions",
                                                      "create_channel",
                                                      "delete_channel",
                                                      "get_active",
                                                      "get_pending",
                                                      "is_permission_granted",
                                                      "list_channels",
                                                      "notify",
                                                      "permission_state",
                                                      "register_action_types",
                                                      "register_listener",
                                                      "remove_active",
                                                      "request_permission",
                                                      "show"};
// Names all sixteen notification commands, so the capability's reference to this default set
// reaches the whole area. A further command would stay outside the set until it is listed here as
// well.
constexpr std::string_view kNotificationDefault[] = {"is_permission_granted",
                                                     "request_permission",
                                                     "notify",
                                                     "register_action_types",
                                                     "register_listener",
                                                     "cancel",
                                                     "get_pending",
                                                     "remove_active",
                                                     "get_active",
                                                     "check_permissions",
                                                     "show",
                                                     "batch",
                                                     "list_channels",
                                                     "delete_channel",
                                                     "create_channel",
                                                     "permission_state"};

// The area uses this list as its default set too, so "default" of the process manifest covers exit
// as well as restart.
constexpr std::string_view kProcessCommands[] = {"exit", "restart"};

constexpr std::string_view kUpdaterCommands[] = {"check", "download", "download_and_install", "install"};
constexpr std::string_view kUpdaterDefault[] = {"check", "download", "install", "download_and_install"};

// Areas whose default set allows every command, in key order, reuse the command list itself.
constexpr std::array<Area, 13> kAreas{{
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuCommands},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesCommands},
    {"core:tray", kTrayCommands, kTrayCommands},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"log", kLogCommands, kLogCommands},
    {"notification", kNotificationCommands, kNotificationDefault},
    {"process", kProcessCommands, kProcessCommands},
    {"updater", kUpdaterCommands, kUpdaterDefault},
}};

// The "core" manifest has no commands of its own; its default set gathers the core areas'
// default sets in this order.
constexpr std::string_view kCoreManifestKey = "core";
// These become "core:path:default", "core:event:default" and so on. All nine core areas are
// listed; one added to kAreas must also be added here if the core default set is to include it,
// since coreDefaultIsSound only looks at the areas that are named.
constexpr std::string_view kCoreDefaultAreas[] = {"core:path",      "core:event", "core:window",
                                                  "core:webview",   "core:app",   "core:image",
                                                  "core:resources", "core:menu",  "core:tray"};

// Each pair must match a manifest key and either "default" or a derived identifier, hyphens
// included. The process entry names one permission because that manifest's default set would bring
// in exit too. The static_asserts below do not look at this table, so its spelling has to be kept
// in step with the lists by hand.
constexpr PermissionReference kCapability[] = {
    {"notification", "default"},
    {"process", "allow-restart"},
    {"updater", "default"},
};

// ---- Build-time checks on the data -------------------------------------------------------
// A typo in a default set or a command listed out of order would otherwise only show as a
// permission that silently resolves to nothing.

constexpr bool contains(Names names, std::string_view name) {
  // std::find returns the end when nothing matches, so an empty list contains nothing. The helpers
  // here are constexpr because the static_asserts call them.
  return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr bool strictlyAscending(Names names) {
  // The predicate is true for a pair that is out of order or equal, so adjacent_find stops at the
  // first fault and reaches the end only for a sound list. "check", "check" fails because neither
  // is less than the other. A list of one name has no pairs and passes.
  return std::adjacent_find(names.begin(), names.end(),
                            [](std::string_view a, std::string_view b) { return !(a < b); }) == names.end();
}

// Needed for lists in their own order, where equal names need not be neighbours and
// strictlyAscending cannot be used.
constexpr bool hasNoRepeats(Names names) {
  // Compares every pair once, by starting j after i. The cost grows with the square of the length
  // but falls on the build, not on the running program.
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j)
      if (names[i] == names[j]) return false;
  return true;
}

constexpr const Area* findArea(std::string_view key) {
  // Bound by reference because the address is returned: it has to point into kAreas, which lives
  // as long as the program, and not at a loop copy.
  for (const Area& area : kAreas)
    if (area.key == key) return &area;
  // Null means no area has this key; coreDefaultIsSound depends on it to catch a misspelt entry.
  return nullptr;
}

// Checks the rules the catalogue build takes for granted, and stops at the first one broken. An
// empty default set would pass, but an empty command list does not.
constexpr bool areasAreSound() {
  for (std::size_t i = 0; i < kAreas.size(); ++i) {
    const Area& area = kAreas[i];
    // The test on i keeps the first area from looking at an entry before the start. Strict order
    // also rules out two areas with one key, the second of which would be lost on insertion.
    if (i > 0 && !(kAreas[i - 1].key < area.key)) return false;
    // Keeps every area key different from "core", which buildPermissionCatalogue inserts first.
    // "core:app" passes because it is longer and starts with "core".
    if (!(kCoreManifestKey < area.key)) return false;
    if (area.commands.empty() || !strictlyAscending(area.commands)) return false;
    if (!hasNoRepeats(area.defaultAllows)) return false;
    // Guarantees that each identifier put into a default set also exists among the permissions of
    // the same manifest.
    for (std::string_view member : area.defaultAllows)
      if (!contains(area.commands, member)) return false;
  }
  return true;
}
// Has to come after kAreas and the helpers, since it is evaluated where it stands. A failure stops
// the build, which is why the code that builds the catalogue has no error path.
static_assert(areasAreSound(), "command lists must be in key order and default sets must name listed commands");

constexpr bool coreDefaultIsSound() {
  // A key can exist in kAreas and still not belong here: "updater" would be found but fails the
  // prefix test.
  for (std::string_view key : kCoreDefaultAreas)
    if (findArea(key) == nullptr || !key.starts_with("core:")) return false;
  return hasNoRepeats(kCoreDefaultAreas);
}
static_assert(coreDefaultIsSound(), "the core default set must name core areas, each once");

std::string hyphenated(std::string_view command) {
  // Works on a copy because a string_view cannot be written through.
  std::string text(command);
  // Replaces one character by another, so the length stays the same: "set_always_on_top" becomes
  // "set-always-on-top". No listed command contains a hyphen, so two commands of an area cannot
  // end up with the same identifier.
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

}  // namespace

// Used for the permission's own key and for the members of the default sets, so the two spellings
// agree: "download_and_install" gives "allow-download-and-install" in both places.
std::string allowPermissionFor(std::string_view command) { return "allow-" + hyphenated(command); }
std::string denyPermissionFor(std::string_view command) { return "deny-" + hyphenated(command); }

// Takes the bare command name with its underscores, not a hyphenated permission identifier. The
// arguments are joined as they come, without a check that the manifest or the command exists.
std::string commandKeyFor(std::string_view manifestKey, std::string_view command) {
  constexpr std::string_view kCorePrefix = "core:";
  std::string_view plugin = manifestKey;
  // Only shortens the local view: "core:window" becomes "window", while "notification" has no
  // prefix and stays whole. A plug-in named like a core area, say "window" beside "core:window",
  // would therefore produce the same command keys.
  if (plugin.starts_with(kCorePrefix)) plugin.remove_prefix(kCorePrefix.size());
  std::string key = "plugin:";
  // For "core:window" and "title" this adds "window", "|" and "title" in turn, giving
  // "plugin:window|title".
  key.append(plugin).append("|").append(command);
  return key;
}

// Builds a new catalogue on each call and returns it by value, so the caller owns the result and
// nothing is cached here. It holds fourteen manifests: "core" and the thirteen areas.
PermissionCatalogue buildPermissionCatalogue() {
  PermissionCatalogue catalogue;

  // Keeps `permissions` and `sets` empty; only its default set carries anything.
  PermissionManifest core;
  core.defaultSet.identifier = "default";
  // The area is copied into a std::string first because a string_view cannot be joined to a
  // literal with +. The members are references to other manifests' default sets, so a reader has
  // to follow them to reach actual permissions.
  for (std::string_view area : kCoreDefaultAreas) core.defaultSet.permissions.push_back(std::string(area) + ":default");
  catalogue.emplace(kCoreManifestKey, std::move(core));

  for (const Area& area : kAreas) {
    PermissionManifest manifest;
    manifest.defaultSet.identifier = "default";
    // Every command gets both permissions, whether or not the default set allows it. The bare
    // name, underscores kept, goes into the allow or deny list, while the identifier carries the
    // hyphens.
    for (std::string_view command : area.commands) {
      PermissionDef allow;
      allow.identifier = allowPermissionFor(command);
      allow.allow.emplace_back(command);
      // A separate record, so that the allow list of a deny permission stays empty, and the other
      // way round.
      PermissionDef deny;
      deny.identifier = denyPermissionFor(command);
      deny.deny.emplace_back(command);
      // Passing the identifier and the moved record together is sound: std::move is only a cast,
      // and the map's key is copied from the identifier before the record's contents are taken
      // over.
      manifest.permissions.emplace(allow.identifier, std::move(allow));
      manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    // Runs over the default list rather than the command list, so that the set keeps its written
    // order; the permissions map sorts by identifier instead.
    for (std::string_view command : area.defaultAllows)
      manifest.defaultSet.permissions.push_back(allowPermissionFor(command));
    // The key is copied into a std::string and the manifest is moved, so its maps and lists are
    // not duplicated.
    catalogue.emplace(area.key, std::move(manifest));
  }
  return catalogue;
}

// The span views a constant table, so it stays valid for the whole run and the caller frees
// nothing.
std::span<const PermissionReference> capabilityPermissions() { return kCapability; }

}  // namespace orvane::bridge::access
