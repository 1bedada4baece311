#include "updater/decision/decision.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orvane::updater {
namespace {

using nlohmann::json;

semver::Version version(std::string_view text) { return semver::Version::parse(text).value(); }

TEST(VersionRule, DefaultWantsNewerAndDowngradeRuleWantsAnyDifference) {
  struct Case {
    std::string current, release;
    bool newer, different;
  };
  const std::vector<Case> cases = {
      {"0.1.4", "0.1.4", false, false},
      {"0.1.4", "0.1.3", false, true},
      {"0.1.4", "0.1.5", true, true},
      {"0.1.4", "0.1.4+7", true, true},
      {"0.1.4+7", "0.1.4", false, true},
      {"0.1.4+7", "0.1.4+07", true, true},
      {"0.1.4", "0.1.5-rc.1", true, true},
      {"0.1.4", "0.1.4-rc.1", false, true},
      {"0.1.4-rc.1", "0.1.4-rc.1", false, false},
      {"0.1.4-rc.1+b", "0.1.4-rc.1+a", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current + " -> " + c.release);
    EXPECT_EQ(isUpdate(version(c.current), version(c.release), VersionRule::NewerOnly), c.newer);
    EXPECT_EQ(isUpdate(version(c.current), version(c.release), VersionRule::AnyDifference), c.different);
  }
}

// Reads a manifest from text and decides against the running version 0.1.4, recording
// the diagnostic lines.
class Decide : public ::testing::Test {
 protected:
  std::expected<std::optional<ReleaseManifestPlatform>, DecisionError> run(const std::string& manifest,
                                                                           VersionRule rule = VersionRule::NewerOnly) {
    auto release = readRemoteRelease(json::parse(manifest));
    EXPECT_TRUE(release.has_value()) << (release ? "" : release.error().message);
    if (!release) return std::unexpected(DecisionError{"manifest did not read"});
    return decide(*release, version("0.1.4"), rule, query, [this](std::string_view line) { log.emplace_back(line); });
  }

  static std::string manifest(std::string_view versionText, std::string_view platforms) {
    return fmt::format(R"({{"version": "{}", "platforms": {}}})", versionText, platforms);
  }

  static std::string singleForm(std::string_view versionText) {
    return fmt::format(R"({{"version": "{}", "url": "https://d.example/top.exe", "signature": "top"}})", versionText);
  }

  PlatformQuery query;
  std::vector<std::string> log;
};

constexpr const char* kBothKeys = R"({
  "windows-x86_64-nsis": {"url": "https://d.example/setup.exe", "signature": "nsis"},
  "windows-x86_64": {"url": "https://d.example/generic.exe", "signature": "generic"},
  "linux-x86_64": {"url": "https://d.example/a.AppImage", "signature": "linux"}})";
constexpr const char* kGenericKeyOnly = R"({
  "windows-x86_64": {"url": "https://d.example/generic.exe", "signature": "generic"}})";
constexpr const char* kOtherKeys = R"({
  "linux-x86_64": {"url": "https://d.example/a.AppImage", "signature": "linux"},
  "Windows-x86_64": {"url": "https://d.example/case.exe", "signature": "case"}})";

TEST_F(Decide, PrefersKindSpecificKeyThenFallsBack) {
  auto both = run(manifest("0.2.0", kBothKeys));
  ASSERT_TRUE(both.has_value()) << both.error().message;
  ASSERT_TRUE(both->has_value());
  EXPECT_EQ((*both)->signature, "nsis");
  EXPECT_EQ((*both)->url.href(), "https://d.example/setup.exe");
  EXPECT_EQ(log, (std::vector<std::string>{"Searching for updater target 'windows-x86_64-nsis' in release data"}));

  log.clear();
  auto generic = run(manifest("0.2.0", kGenericKeyOnly));
  ASSERT_TRUE(generic.has_value()) << generic.error().message;
  ASSERT_TRUE(generic->has_value());
  EXPECT_EQ((*generic)->signature, "generic");
  EXPECT_EQ(log, (std::vector<std::string>{"Searching for updater target 'windows-x86_64-nsis' in release data",
                                           "Searching for updater target 'windows-x86_64' in release data"}));
}

TEST_F(Decide, MissingPlatformFailsEvenWhenReleaseIsNotNewer) {
  for (const char* versionText : {"0.2.0", "0.1.4", "0.1.3"}) {
    SCOPED_TRACE(versionText);
    auto result = run(manifest(versionText, kOtherKeys));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message,
              "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the "
              "response `platforms` object");
  }
}

TEST_F(Decide, VersionRuleDecidesOnceAPlatformIsFound) {
  struct Case {
    std::string release;
    VersionRule rule;
    bool update;
  };
  const std::vector<Case> cases = {
      {"0.1.4", VersionRule::NewerOnly, false},  {"0.1.4", VersionRule::AnyDifference, false},
      {"0.1.3", VersionRule::NewerOnly, false},  {"0.1.3", VersionRule::AnyDifference, true},
      {"0.1.4+7", VersionRule::NewerOnly, true}, {"v0.1.5", VersionRule::NewerOnly, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    for (const std::string& text : {manifest(c.release, kBothKeys), singleForm(c.release)}) {
      auto result = run(text, c.rule);
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(result->has_value(), c.update);
    }
  }
}

TEST_F(Decide, SinglePlatformFormServesWhicheverPlatformAsks) {
  auto result = run(singleForm("0.2.0"));
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_EQ((*result)->signature, "top");
  EXPECT_EQ(log.size(), 1u);

  query.targetOption = "beta";
  result = run(singleForm("0.2.0"));
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_EQ((*result)->url.href(), "https://d.example/top.exe");
}

TEST_F(Decide, TargetOptionIsTheOnlyKeyLookedUp) {
  query.targetOption = "beta";
  auto missing = run(manifest("0.2.0", kBothKeys));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "the platform `beta` was not found in the response `platforms` object");

  // The option replaces the candidate keys instead of adding to them.
  query.targetOption = "linux-x86_64";
  auto found = run(manifest("0.1.0", kBothKeys));
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_FALSE(found->has_value());
  found = run(manifest("0.2.0", kBothKeys));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->signature, "linux");
}

TEST_F(Decide, UnknownInstallerKindHasOnlyTheGenericCandidate) {
  query.kind = InstallerKind::Unknown;
  EXPECT_EQ(candidatePlatformKeys(query), (std::vector<std::string>{"windows-x86_64"}));
  auto result = run(manifest("0.2.0", kOtherKeys));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response `platforms` object");

  query.kind = InstallerKind::Msi;
  EXPECT_EQ(candidatePlatformKeys(query), (std::vector<std::string>{"windows-x86_64-msi", "windows-x86_64"}));
}

TEST(EncodeVersionForUrl, EscapesPlusControlAndNonAsciiBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0.1.4", "0.1.4"},
      {"1.2.0+5", "1.2.0%2B5"},
      {"1.2.0-rc.1+build.7", "1.2.0-rc.1%2Bbuild.7"},
      {std::string("a\x01\x1F\x7F b", 6), "a%01%1F%7F b"},
      {"\xC3\xA9", "%C3%A9"},
      {"%/?#", "%/?#"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(encodeVersionForUrl(input), expected) << input;
  }
}

}  // namespace
}  // namespace orvane::updater
