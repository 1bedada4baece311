/*
 * Tests the built permission catalogue, both as plain data and through the access decisions that
 * follow from it. The fixture builds a catalogue for each test, and most tests walk all its
 * manifests instead of a fixed list, so new commands are covered without new cases. The first test
 * also creates an AccessAuthority and asks it about each command; the others look at the pairing,
 * spelling and references of the permissions. Hand-written samples stand beside the walks, because
 * a walk alone would not notice a command that has vanished.
 */
#include "bridge/access/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access/authority.hpp"

namespace orvane::bridge::access {
namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so no test sees another's catalogue.
  const PermissionCatalogue catalogue = buildPermissionCatalogue();

  // at() throws on an unknown key, so a misspelt manifest name fails the test instead of yielding
  // an empty manifest.
  const PermissionManifest& manifest(const std::string& key) const { return catalogue.at(key); }
};

// What a page may call is the whole point of the catalogue: resolved through the program's
// capability, every command it names is either granted to the terminal page and the local page
// or refused to both. Granted are the notification and updater default sets (which hold every
// command of those two) and the process manifest's restart; everything else, the whole of the
// core areas included, is refused.
TEST_F(CatalogueTest, ThroughTheCapabilityGrantsItsCommandsAndRefusesEveryOther) {
  auto authority = AccessAuthority::create({.terminalHost = "terminal.veltrax.com",
                                            .origins = {.form = AddressForm::Linux, .useHttpsScheme = false},
                                            .extraGrantedKeys = {}});
  // Ends the test here on failure, since the code below dereferences the result.
  ASSERT_TRUE(authority.has_value()) << authority.error();
  // States the expected outcome by hand rather than reading capabilityPermissions, so a change to
  // the capability makes the test fail until this rule is changed too.
  const auto expectGranted = [](const std::string& key, const std::string& command) {
    return key == "notification" || key == "updater" || (key == "process" && command == "restart");
  };
  std::set<std::string> granted;
  std::set<std::string> refused;
  for (const auto& [key, m] : catalogue) {
    for (const auto& [identifier, def] : m.permissions) {
      // Deny permissions have an empty allow list, on which at(0) below would throw. One pass over
      // the allow permissions already meets each command once.
      if (!identifier.starts_with("allow-")) continue;
      const std::string command = commandKeyFor(key, def.allow.at(0));
      SCOPED_TRACE(command);
      for (std::string_view page : {"https://terminal.veltrax.com/app", "orvane://localhost/index.html"}) {
        const auto result = (*authority)->resolveAccess(command, "main", "main", (*authority)->classifyOrigin(page));
        if (expectGranted(key, def.allow[0])) {
          EXPECT_TRUE(result.has_value()) << page;
        } else {
          // An ASSERT, unlike the granted branch, because error() may only be read when there is
          // no value.
          ASSERT_FALSE(result.has_value()) << page;
          EXPECT_EQ(result.error(), Refusal::NotGranted) << page;
        }
      }
      (expectGranted(key, def.allow[0]) ? granted : refused).insert(command);
    }
  }
  // Spot checks by name: had a command been dropped from the catalogue, the loop above would
  // simply never have asked about it.
  for (const char* command : {"plugin:notification|notify", "plugin:notification|request_permission",
                              "plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"})
    EXPECT_TRUE(granted.contains(command)) << command << " is missing from the catalogue";
  for (const char* command : {"plugin:process|exit", "plugin:window|close", "plugin:window|title", "plugin:app|version",
                              "plugin:event|listen", "plugin:webview|create_webview_window", "plugin:path|resolve"})
    EXPECT_TRUE(refused.contains(command)) << command << " is missing from the catalogue";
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
        // The size is asserted before the element is read, as indexing an empty vector is
        // undefined.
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
        // Looks from deny to allow, while the branch above looks from allow to deny, so an orphan
        // on either side is found.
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
    // A sample with both lists empty means that the manifest must not have this permission at all.
    if (sample.allow.empty() && sample.deny.empty()) {
      EXPECT_EQ(found, permissions.end());
      continue;
    }
    ASSERT_NE(found, permissions.end());
    EXPECT_EQ(found->second.allow, sample.allow);
    EXPECT_EQ(found->second.deny, sample.deny);
  }
  // The underscore spelling must not exist beside the hyphenated one.
  EXPECT_FALSE(manifest("core:window").permissions.contains("allow-set_always_on_top"));
}

TEST_F(CatalogueTest, EveryDefaultSetMemberNamesAnExistingPermission) {
  for (const auto& [key, m] : catalogue) {
    for (const auto& member : m.defaultSet.permissions) {
      SCOPED_TRACE(key + " -> " + member);
      if (key == "core") {
        // Must hold before the suffix is cut off, or the subtraction below could wrap round.
        // "core:path:default" then leaves "core:path", which has to be a manifest key.
        ASSERT_TRUE(member.ends_with(":default"));
        EXPECT_TRUE(catalogue.contains(member.substr(0, member.size() - std::string(":default").size())));
      } else {
        EXPECT_TRUE(m.permissions.contains(member));
      }
    }
  }
}

// Covers both paths of commandKeyFor: a key without the "core:" prefix is kept whole, and one with
// it loses the prefix.
TEST(CommandKeyTest, AddressesCoreAreasByTheirAreaName) {
  EXPECT_EQ(commandKeyFor("notification", "notify"), "plugin:notification|notify");
  EXPECT_EQ(commandKeyFor("core:window", "start_dragging"), "plugin:window|start_dragging");
}

}  // namespace
}  // namespace orvane::bridge::access
