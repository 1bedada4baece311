/*
 * Runs tables of inputs through judgeVersion and isDebianVersion and compares what comes back,
 * down to the full refusal text. The ordering is passed in as newerThanInstalled instead of being
 * worked out, so no case needs dpkg or an installed package. The two tests share no state.
 */
#include "updater/helper/version_rule.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane::updater {
namespace {

TEST(VersionRule, OnlyANewerPackageOfTheAnnouncedVersionPassesUnlessGoingBackWasAuthorised) {
  const std::string notNewer =
      "an older or equal version is installed only when the update allows downgrades and going back was "
      "authorised; nothing was installed";
  struct Case {
    std::string name;
    VersionFacts facts;
    HelperMode mode;
    std::string error;  // empty: allowed
  };
  // Each row fills VersionFacts by position: package, release, installed, newerThanInstalled.
  // Package and release are both strings, so swapping those fields would still compile and change
  // what the rows mean. NotInstalled passes with the flag false, since there is no installed
  // version to go back from.
  const std::vector<Case> cases{
      {"Newer", {"0.1.5", "0.1.5", "0.1.4", true}, HelperMode::Update, ""},
      {"NotInstalled", {"0.1.5", "0.1.5", std::nullopt, false}, HelperMode::Update, ""},
      // A hostile server's old, validly signed package under a high manifest version.
      {"OldPackageUnderNewVersion",
       {"0.1.3", "9.0.0", "0.1.4", false},
       HelperMode::Downgrade,
       "the update package is version `0.1.3`, but the release is version `9.0.0`; nothing was installed"},
      {"NewerButNotAnnounced",
       {"0.1.6", "0.1.5", "0.1.4", true},
       HelperMode::Update,
       "the update package is version `0.1.6`, but the release is version `0.1.5`; nothing was installed"},
      {"Older",
       {"0.1.3", "0.1.3", "0.1.4", false},
       HelperMode::Update,
       "the update package's version `0.1.3` is not newer than the installed version `0.1.4`; " + notNewer},
      {"Equal",
       {"0.1.4", "0.1.4", "0.1.4", false},
       HelperMode::Update,
       "the update package's version `0.1.4` is not newer than the installed version `0.1.4`; " + notNewer},
      {"OlderThroughTheDowngradeAction", {"0.1.3", "0.1.3", "0.1.4", false}, HelperMode::Downgrade, ""},
      {"EqualThroughTheDowngradeAction", {"0.1.4", "0.1.4", "0.1.4", false}, HelperMode::Downgrade, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto judged = judgeVersion(c.facts, c.mode);
    // An allowed verdict is turned into an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(judged ? std::string() : judged.error(), c.error);
  }
}

TEST(VersionRule, TakesOnlyTextsThatAreDebianVersions) {
  for (const char* version : {"0.1.5", "1:2.0~rc1+dfsg-3", "0.2.0-rc.1", "10.0.0+build.7"}) {
    EXPECT_TRUE(isDebianVersion(version)) << version;
  }
  for (const char* version : {"", "v1.0", "-1.0", "--force", "1.0 2", "1.0/..", "a:1.0:", "1:"}) {
    EXPECT_FALSE(isDebianVersion(version)) << version;
  }
  // A 1 and 128 zeros make 129 characters, each allowed by itself, so the length alone gets this
  // text refused.
  EXPECT_FALSE(isDebianVersion("1" + std::string(128, '0')));
}

}  // namespace
}  // namespace orvane::updater
