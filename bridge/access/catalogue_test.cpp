#include "bridge/access/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvane::bridge::access {
namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  const PermissionCatalogue catalogue = buildPermissionCatalogue();

  const PermissionManifest& manifest(const std::string& key) const { return catalogue.at(key); }
};

TEST_F(CatalogueTest, HoldsEveryManifestWithItsPermissionAndDefaultSetSizes) {
  struct Expected {
    std::string key;
    std::size_t permissions;
    std::size_t defaultMembers;
  };
  const std::vector<Expected> expected = {
      {"core", 0, 9},          {"core:app", 30, 8},     {"core:event", 8, 4},     {"core:image", 10, 5},
      {"core:menu", 44, 22},   {"core:path", 16, 8},    {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 156, 28}, {"log", 2, 1},            {"notification", 32, 16},
      {"process", 4, 2},       {"updater", 8, 4},
  };
  std::vector<std::string> keys;
  for (const auto& [key, _] : catalogue) keys.push_back(key);
  std::vector<std::string> expectedKeys;
  for (const auto& row : expected) expectedKeys.push_back(row.key);
  EXPECT_EQ(keys, expectedKeys);

  std::size_t permissions = 0;
  std::set<std::string> commands;
  for (const auto& row : expected) {
    SCOPED_TRACE(row.key);
    const PermissionManifest& m = manifest(row.key);
    EXPECT_EQ(m.permissions.size(), row.permissions);
    EXPECT_EQ(m.defaultSet.permissions.size(), row.defaultMembers);
    EXPECT_EQ(m.defaultSet.identifier, "default");
    EXPECT_TRUE(m.defaultSet.description.empty());
    EXPECT_TRUE(m.sets.empty());
    permissions += m.permissions.size();
    for (const auto& [_, def] : m.permissions)
      for (const auto& command : def.allow) commands.insert(row.key + "/" + command);
  }
  EXPECT_EQ(permissions, 372u);
  EXPECT_EQ(commands.size(), 186u);
}

// Each command has exactly its allow- and deny- pair, and neither reaches into the other's list.
TEST_F(CatalogueTest, EveryCommandHasAnAllowAndADenyPermissionOfItsOwn) {
  for (const auto& [key, m] : catalogue) {
    for (const auto& [identifier, def] : m.permissions) {
      SCOPED_TRACE(key + " " + identifier);
      EXPECT_EQ(def.identifier, identifier);
      EXPECT_TRUE(def.description.empty() && !def.version && def.allowedScope.empty() && def.deniedScope.empty() &&
                  def.platforms.empty());
      if (identifier.starts_with("allow-")) {
        ASSERT_EQ(def.allow.size(), 1u);
        EXPECT_TRUE(def.deny.empty());
        EXPECT_EQ(allowPermissionFor(def.allow[0]), identifier);
        const auto deny = m.permissions.find(denyPermissionFor(def.allow[0]));
        ASSERT_NE(deny, m.permissions.end());
        EXPECT_EQ(deny->second.deny, def.allow);
        EXPECT_TRUE(deny->second.allow.empty());
      } else {
        ASSERT_TRUE(identifier.starts_with("deny-"));
        ASSERT_EQ(def.deny.size(), 1u);
        EXPECT_TRUE(m.permissions.contains(allowPermissionFor(def.deny[0])));
      }
    }
  }
}

TEST_F(CatalogueTest, NamesPermissionsWithHyphensForUnderscores) {
  struct Sample {
    std::string manifest;
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
  };
  const std::vector<Sample> samples = {
      {"core:window", "allow-set-always-on-top", {"set_always_on_top"}, {}},
      {"core:window", "deny-set-always-on-top", {}, {"set_always_on_top"}},
      {"core:window", "allow-set-as-windows-menu-for-nsapp", {}, {}},  // menu command, not a window one
      {"core:menu", "allow-set-as-windows-menu-for-nsapp", {"set_as_windows_menu_for_nsapp"}, {}},
      {"updater", "allow-download-and-install", {"download_and_install"}, {}},
      {"core:app", "allow-orvane-version", {"orvane_version"}, {}},
      {"core:app", "deny-orvane-version", {}, {"orvane_version"}},
      {"process", "deny-exit", {}, {"exit"}},
      {"notification", "allow-is-permission-granted", {"is_permission_granted"}, {}},
  };
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.manifest + " " + sample.identifier);
    const auto& permissions = manifest(sample.manifest).permissions;
    const auto found = permissions.find(sample.identifier);
    if (sample.allow.empty() && sample.deny.empty()) {
      EXPECT_EQ(found, permissions.end());
      continue;
    }
    ASSERT_NE(found, permissions.end());
    EXPECT_EQ(found->second.allow, sample.allow);
    EXPECT_EQ(found->second.deny, sample.deny);
  }
  EXPECT_FALSE(manifest("core:window").permissions.contains("allow-set_always_on_top"));
}

TEST_F(CatalogueTest, EveryDefaultSetMemberNamesAnExistingPermission) {
  for (const auto& [key, m] : catalogue) {
    for (const auto& member : m.defaultSet.permissions) {
      SCOPED_TRACE(key + " -> " + member);
      if (key == "core") {
        ASSERT_TRUE(member.ends_with(":default"));
        EXPECT_TRUE(catalogue.contains(member.substr(0, member.size() - std::string(":default").size())));
      } else {
        EXPECT_TRUE(m.permissions.contains(member));
      }
    }
  }
}

TEST_F(CatalogueTest, DefaultSetsKeepTheirStatedOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"core",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"allow-version", "allow-name", "allow-orvane-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image", {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:path",
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
        "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:webview",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"core:window",
       {"allow-get-all-windows",   "allow-scale-factor",     "allow-inner-position",     "allow-outer-position",
        "allow-inner-size",        "allow-outer-size",       "allow-is-fullscreen",      "allow-is-minimized",
        "allow-is-maximized",      "allow-is-focused",       "allow-is-decorated",       "allow-is-resizable",
        "allow-is-maximizable",    "allow-is-minimizable",   "allow-is-closable",        "allow-is-visible",
        "allow-is-enabled",        "allow-title",            "allow-current-monitor",    "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
        "allow-is-always-on-top",  "allow-activity-name",    "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
      {"log", {"allow-log"}},
      {"notification",
       {"allow-is-permission-granted", "allow-request-permission", "allow-notify", "allow-register-action-types",
        "allow-register-listener", "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
        "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
        "allow-create-channel", "allow-permission-state"}},
      {"process", {"allow-exit", "allow-restart"}},
      {"updater", {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
  };
  for (const auto& [key, members] : expected) {
    SCOPED_TRACE(key);
    EXPECT_EQ(manifest(key).defaultSet.permissions, members);
  }
}

TEST(CommandKeyTest, AddressesCoreAreasByTheirAreaName) {
  EXPECT_EQ(commandKeyFor("notification", "notify"), "plugin:notification|notify");
  EXPECT_EQ(commandKeyFor("core:window", "start_dragging"), "plugin:window|start_dragging");
}

}  // namespace
}  // namespace orvane::bridge::access
