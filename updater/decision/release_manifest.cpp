/*
 * Turns a parsed JSON manifest into a RemoteRelease in two stages. The record readers check each
 * known member's type and gather the values in ManifestMembers, where both download forms are
 * still optional. readRemoteRelease then parses the date and settles on one form, a platform table
 * winning over a top-level url and signature. The first failure ends the read, and its text
 * travels up as a plain string until it is wrapped in ManifestError.
 */
#include "updater/decision/release_manifest.hpp"

#include "base/json/record.hpp"
#include "updater/decision/messages.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace orvane::updater {
namespace {

using nlohmann::json;

std::expected<url::Url, std::string> readUrl(const json& value) {
  if (!value.is_string()) return std::unexpected(json_read::invalidType(value, "a string representing a URL"));
  auto parsed = url::parse(value.get_ref<const std::string&>());
  if (!parsed) return std::unexpected(json_read::invalidValue(value, parsed.error().message));
  return std::move(*parsed);
}

// A text of "vv1.2.0" is parsed as "1.2.0". For "v" alone the search finds no other character and
// returns npos, which std::min cuts to the length 1, so the parser gets an empty text and reports
// that.
std::expected<semver::Version, std::string> readVersion(const json& value) {
  if (!value.is_string()) return std::unexpected(json_read::invalidType(value, json_read::kString));
  std::string_view text = value.get_ref<const std::string&>();
  // Release tags are often written "v1.2.0"; only the lower-case letter is tolerated, as
  // an upper-case one more likely marks a mistake than a habit.
  text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
  auto version = semver::Version::parse(text);
  if (!version) return std::unexpected(version.error().message);
  return std::move(*version);
}

// The manifest comes from the update server and is read strictly: its failures are worded as
// the readers do, naming no member, and the members are looked at in the object's order.
const json_read::Record<ReleaseManifestPlatform> kPlatformEntry{
    {.expected = "struct ReleaseManifestPlatform", .order = json_read::Order::Members, .placeFailures = false},
    {
        {"url", &ReleaseManifestPlatform::url, readUrl, json_read::kRequired},
        {"signature", &ReleaseManifestPlatform::signature, json_read::readString, json_read::kRequired},
    }};

std::expected<PlatformTable, std::string> readPlatforms(const json& value) {
  if (!value.is_object()) return std::unexpected(json_read::invalidType(value, json_read::kMap));
  PlatformTable table;
  for (const auto& [key, entryValue] : value.items()) {
    auto entry = kPlatformEntry(entryValue);
    // The error is passed on without its key, so the message does not say which platform's entry
    // was at fault.
    if (!entry) return std::unexpected(entry.error());
    table.emplace(key, std::move(*entry));
  }
  return table;
}

// The members as written, before the two manifest forms are told apart.
struct ManifestMembers {
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  // Unset when the manifest has no table or a null one; an empty object gives a table that is set
  // but has no entries.
  std::optional<PlatformTable> platforms;
  std::optional<url::Url> url;
  std::optional<std::string> signature;
};

// `name` and `version` fill the same field, so a manifest with both fails as a duplicate.
const json_read::Record<ManifestMembers> kManifest{
    {.expected = "struct RemoteRelease", .order = json_read::Order::Members, .placeFailures = false},
    {
        {"version", &ManifestMembers::version, readVersion, {.alias = "name", .required = true}},
        {"notes", &ManifestMembers::notes, json_read::readString},
        {"pub_date", &ManifestMembers::pubDate, json_read::readString},
        {"platforms", &ManifestMembers::platforms, readPlatforms},
        {"url", &ManifestMembers::url, readUrl},
        {"signature", &ManifestMembers::signature, json_read::readString},
    }};

}  // namespace

std::expected<RemoteRelease, ManifestError> readRemoteRelease(const nlohmann::json& manifest) {
  auto read = kManifest(manifest);
  if (!read) return std::unexpected(ManifestError{std::move(read.error())});
  ManifestMembers& members = *read;

  RemoteRelease release{
      .version = std::move(members.version), .notes = std::move(members.notes), .pubDate = {}, .downloads = {}};
  // Runs after the member types have passed and before the download is chosen, so a bad date is
  // reported ahead of a missing url.
  if (members.pubDate) {
    auto date = rfc3339::parse(*members.pubDate);
    if (!date)
      return std::unexpected(
          ManifestError{fmt::format(fmt::runtime(decision_text::kInvalidPubDate), date.error().message)});
    release.pubDate = *date;
  }

  // An empty table also lands here and needs no top-level url.
  if (members.platforms) {
    release.downloads = std::move(*members.platforms);
  } else {
    if (!members.url) return std::unexpected(ManifestError{std::string(decision_text::kUrlNotSet)});
    if (!members.signature) return std::unexpected(ManifestError{std::string(decision_text::kSignatureNotSet)});
    release.downloads = ReleaseManifestPlatform{std::move(*members.url), std::move(*members.signature)};
  }
  return release;
}

}  // namespace orvane::updater
