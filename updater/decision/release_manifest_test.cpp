/*
 * Feeds small JSON manifests to readRemoteRelease and compares the fields of the result or the
 * exact error text. Accepted manifests go through mustRead, which reports an unexpected refusal
 * itself; the tests for refusals call the reader directly. The cases cover the version prefix,
 * both download forms, null and unknown members, and which failure is reported when a manifest has
 * several.
 */
#include "updater/decision/release_manifest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orvane::updater {
namespace {

using nlohmann::json;

// A refusal is recorded with EXPECT, which does not stop the test, so an empty RemoteRelease is
// returned for the caller's own checks to run on. The text must be well-formed JSON, because
// json::parse throws otherwise.
RemoteRelease mustRead(const std::string& text) {
  auto release = readRemoteRelease(json::parse(text));
  EXPECT_TRUE(release.has_value()) << text << ": " << (release ? "" : release.error().message);
  return release ? std::move(*release) : RemoteRelease{};
}

// The "vv" case shows that the whole run of leading letters goes while the pre-release and build
// parts stay. The last case gives the version under `name` and expects the same prefix handling.
TEST(RemoteRelease, ReadsVersionWithLeadingLowerCaseVRemoved) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"version": "1.2.0", "url": "https://d.example/a.exe", "signature": "s"})", "1.2.0"},
      {R"({"version": "v1.2.0", "url": "https://d.example/a.exe", "signature": "s"})", "1.2.0"},
      {R"({"version": "vv1.2.0-rc.1+7", "url": "https://d.example/a.exe", "signature": "s"})", "1.2.0-rc.1+7"},
      {R"({"name": "v0.2.0", "url": "https://d.example/a.exe", "signature": "s"})", "0.2.0"},
  };
  for (const auto& [text, version] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(mustRead(text).version.toString(), version);
  }
}

// The null `platforms` must count as absent, or the reader would look for a table and the
// top-level download would be lost. The unknown `extra` member must not cause a failure, whatever
// it contains.
TEST(RemoteRelease, SinglePlatformFormWithOptionalMembers) {
  const RemoteRelease release = mustRead(R"({
    "version": "0.2.0", "notes": "Fixes", "pub_date": "2026-12-15T12:30:00+02:00",
    "platforms": null, "url": "https://d.example/Orvane%20Terminal.exe", "signature": "c2ln",
    "extra": {"anything": [1, 2]}})");
  EXPECT_EQ(release.notes, "Fixes");
  ASSERT_TRUE(release.pubDate.has_value());
  // The instant and the offset are kept apart: 12:30 at +02:00 is 10:30 UTC, which is the second
  // count here, and the two hours come back as 120 minutes.
  EXPECT_EQ(release.pubDate->unixSeconds, 1'797'330'600);
  EXPECT_EQ(release.pubDate->offsetMinutes, 120);
  const auto* single = std::get_if<ReleaseManifestPlatform>(&release.downloads);
  ASSERT_NE(single, nullptr);
  // The escaped space must come back as %20, neither decoded nor escaped a second time.
  EXPECT_EQ(single->url.href(), "https://d.example/Orvane%20Terminal.exe");
  EXPECT_EQ(single->signature, "c2ln");

  // A null optional member reads the same as one left out. For `pub_date` this means that the date
  // parser is never run on it.
  const RemoteRelease nulls = mustRead(
      R"({"version": "0.2.0", "notes": null, "pub_date": null, "url": "https://d.example/a", "signature": "s"})");
  EXPECT_FALSE(nulls.notes.has_value());
  EXPECT_FALSE(nulls.pubDate.has_value());
}

// The first manifest has no top-level url or signature at all, so it passes only if the table
// alone is enough. The `size` member checks that unknown members are ignored inside an entry too.
TEST(RemoteRelease, MultiPlatformFormIgnoresTopLevelDownload) {
  const RemoteRelease release = mustRead(R"({
    "version": "0.2.0",
    "platforms": {
      "windows-x86_64-nsis": {"url": "https://d.example/setup.exe", "signature": "n", "size": 5},
      "windows-x86_64": {"url": "https://d.example/setup.msi", "signature": "m"}
    }})");
  const auto* table = std::get_if<PlatformTable>(&release.downloads);
  ASSERT_NE(table, nullptr);
  // Stops the test on a wrong count, before the at() calls below, which throw when a key is
  // absent.
  ASSERT_EQ(table->size(), 2u);
  EXPECT_EQ(table->at("windows-x86_64-nsis").url.href(), "https://d.example/setup.exe");
  EXPECT_EQ(table->at("windows-x86_64-nsis").signature, "n");
  EXPECT_EQ(table->at("windows-x86_64").signature, "m");

  // The top-level download is neither required nor used alongside a table.
  const RemoteRelease withTop = mustRead(R"({"version": "0.2.0", "url": "https://d.example/top", "platforms": {}})");
  // The empty object still selects the table form, so the absent top-level signature is no error
  // and there is simply nothing in the table.
  EXPECT_TRUE(std::get_if<PlatformTable>(&withTop.downloads)->empty());
}

// The messages are compared whole, so a change in wording or in the order of the checks shows up
// here. A member of the wrong JSON type fails in the record reader; a missing url or signature in
// the single form is found only later, which is why the two kinds are worded differently.
TEST(RemoteRelease, RejectsInvalidManifestsWithTheirMessages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([])", "invalid type: sequence, expected struct RemoteRelease"},
      {R"("1.2.0")", R"(invalid type: string "1.2.0", expected struct RemoteRelease)"},
      {R"({"url": "https://d.example/a", "signature": "s"})", "missing field `version`"},
      {R"({"version": null, "url": "https://d.example/a", "signature": "s"})", "invalid type: null, expected a string"},
      {R"({"version": 1, "url": "https://d.example/a", "signature": "s"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"version": "V1.2.0", "url": "https://d.example/a", "signature": "s"})",
       "unexpected character 'V' while parsing major version number"},
      {R"({"version": "v", "url": "https://d.example/a", "signature": "s"})",
       "empty string, expected a semantic version"},
      {R"({"version": "1.2", "url": "https://d.example/a", "signature": "s"})",
       "unexpected end of input after minor version number"},
      {R"({"version": "1.2.0", "name": "1.2.0", "url": "https://d.example/a", "signature": "s"})",
       "duplicate field `version`"},
      {R"({"version": "1.2.0", "notes": 3, "url": "https://d.example/a", "signature": "s"})",
       "invalid type: integer `3`, expected a string"},
      // Members are looked at in key order: `notes` before `version`.
      {R"({"version": 1, "notes": 3})", "invalid type: integer `3`, expected a string"},
      {R"({"version": "1.2.0", "pub_date": "2026-12-15T10:30:00Zjunk", "url": "https://d.example/a", "signature": "s"})",
       "invalid value for `pub_date`: unexpected trailing characters; the end of input was expected"},
      {R"({"version": "1.2.0", "pub_date": "2026-02-30T10:30:00Z", "url": "https://d.example/a", "signature": "s"})",
       "invalid value for `pub_date`: day out of range; 2026-02 has 28 days"},
      {R"({"version": "1.2.0", "pub_date": 1700000000, "url": "https://d.example/a", "signature": "s"})",
       "invalid type: integer `1700000000`, expected a string"},
      {R"({"version": "1.2.0"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.2.0", "platforms": null, "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.2.0", "url": "https://d.example/a"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.2.0", "url": "https://d.example/a", "signature": null})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.2.0", "url": "https://d.example/a", "signature": 7})",
       "invalid type: integer `7`, expected a string"},
      {R"({"version": "1.2.0", "url": 7, "signature": "s"})",
       "invalid type: integer `7`, expected a string representing a URL"},
      {R"({"version": "1.2.0", "platforms": []})", "invalid type: sequence, expected a map"},
      {R"({"version": "1.2.0", "platforms": {"windows-x86_64": "https://d.example/a"}})",
       R"(invalid type: string "https://d.example/a", expected struct ReleaseManifestPlatform)"},
      // An entry missing its signature fails the manifest as a whole, not just that key.
      {R"({"version": "1.2.0", "platforms": {"windows-x86_64-nsis": {"url": "https://d.example/a"},
          "windows-x86_64": {"url": "https://d.example/b", "signature": "s"}}})",
       "missing field `signature`"},
      {R"({"version": "1.2.0", "platforms": {"windows-x86_64": {"signature": "s"}}})", "missing field `url`"},
      {R"({"version": "1.2.0", "platforms": {"windows-x86_64": {"url": "https://d.example/a", "signature": null}}})",
       "invalid type: null, expected a string"},
      {R"({"version": "1.2.0", "platforms": {"windows-x86_64": {"url": null, "signature": "s"}}})",
       "invalid type: null, expected a string representing a URL"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto release = readRemoteRelease(json::parse(text));
    // Leaves the test at the first manifest that is accepted, since error() may not be read from a
    // result that holds a value.
    ASSERT_FALSE(release.has_value());
    EXPECT_EQ(release.error().message, message);
  }
}

// The download address must be absolute in either form; the message carries the URL
// parser's own text.
TEST(RemoteRelease, RejectsRelativeDownloadUrlInEitherForm) {
  const std::string relative = "/downloads/setup.exe";
  // The expected text is taken from the parser itself, so this test checks how the message is put
  // together and does not depend on the parser's wording.
  const auto parserError = url::parse(relative);
  ASSERT_FALSE(parserError.has_value());
  const std::string expected = "invalid value: string \"" + relative + "\", expected " + parserError.error().message;
  // The second manifest has a table, so its top-level url would not be used, yet a relative one
  // still fails because members are checked before the form is chosen. json::object() is spelled
  // out there because empty braces would make a null, which counts as no table.
  const std::vector<json> manifests = {
      {{"version", "1.2.0"}, {"url", relative}, {"signature", "s"}},
      {{"version", "1.2.0"}, {"url", relative}, {"platforms", json::object()}},
      {{"version", "1.2.0"}, {"platforms", {{"windows-x86_64", {{"url", relative}, {"signature", "s"}}}}}},
  };
  for (const json& manifest : manifests) {
    SCOPED_TRACE(manifest.dump());
    const auto release = readRemoteRelease(manifest);
    ASSERT_FALSE(release.has_value());
    EXPECT_EQ(release.error().message, expected);
  }
}

}  // namespace
}  // namespace orvane::updater
