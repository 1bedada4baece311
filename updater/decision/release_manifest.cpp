#include "updater/decision/release_manifest.hpp"

#include "base/json/read.hpp"
#include "updater/decision/messages.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>

namespace orvane::updater {
namespace {

using json_read::Field;
using nlohmann::json;

std::expected<url::Url, std::string> readUrl(const json& value) {
  if (!value.is_string()) return std::unexpected(json_read::invalidType(value, "a string representing a URL"));
  auto parsed = url::parse(value.get_ref<const std::string&>());
  if (!parsed) return std::unexpected(json_read::invalidValue(value, parsed.error().message));
  return std::move(*parsed);
}

std::expected<std::optional<std::string>, std::string> readOptionalString(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return std::unexpected(json_read::invalidType(value, json_read::kString));
  return value.get<std::string>();
}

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

std::expected<ReleaseManifestPlatform, std::string> readPlatformEntry(const json& value) {
  if (!value.is_object()) return std::unexpected(json_read::invalidType(value, "struct ReleaseManifestPlatform"));
  static constexpr std::array<Field, 2> kFields = {{{"url", ""}, {"signature", ""}}};
  std::array<bool, kFields.size()> seen{};
  ReleaseManifestPlatform entry;
  auto read = json_read::readFields(
      value, kFields, seen, [&entry](std::size_t field, const json& member) -> std::expected<void, std::string> {
        if (field == 0) {
          auto parsed = readUrl(member);
          if (!parsed) return std::unexpected(parsed.error());
          entry.url = std::move(*parsed);
        } else {
          auto signature = json_read::readString(member);
          if (!signature) return std::unexpected(signature.error());
          entry.signature = std::move(*signature);
        }
        return {};
      });
  if (!read) return std::unexpected(read.error());
  if (!seen[0]) return std::unexpected(json_read::missingField("url"));
  if (!seen[1]) return std::unexpected(json_read::missingField("signature"));
  return entry;
}

std::expected<std::optional<PlatformTable>, std::string> readPlatforms(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return std::unexpected(json_read::invalidType(value, json_read::kMap));
  PlatformTable table;
  for (const auto& [key, entryValue] : value.items()) {
    auto entry = readPlatformEntry(entryValue);
    if (!entry) return std::unexpected(entry.error());
    table.emplace(key, std::move(*entry));
  }
  return table;
}

// The members as written, before the two manifest forms are told apart.
struct ManifestMembers {
  std::optional<semver::Version> version;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  std::optional<PlatformTable> platforms;
  std::optional<url::Url> url;
  std::optional<std::string> signature;
};

enum ManifestField : std::size_t { kVersion, kNotes, kPubDate, kPlatforms, kUrl, kSignature };

constexpr std::array<Field, 6> kManifestFields = {{
    {"version", "name"},
    {"notes", ""},
    {"pub_date", ""},
    {"platforms", ""},
    {"url", ""},
    {"signature", ""},
}};

std::expected<void, std::string> readManifestField(ManifestMembers& members, std::size_t field, const json& value) {
  const auto assign = [](auto& target, auto result) -> std::expected<void, std::string> {
    if (!result) return std::unexpected(result.error());
    target = std::move(*result);
    return {};
  };
  switch (field) {
    case kVersion: return assign(members.version, readVersion(value));
    case kNotes: return assign(members.notes, readOptionalString(value));
    case kPubDate: return assign(members.pubDate, readOptionalString(value));
    case kPlatforms: return assign(members.platforms, readPlatforms(value));
    case kUrl:
      if (value.is_null()) return {};
      return assign(members.url, readUrl(value));
    case kSignature: return assign(members.signature, readOptionalString(value));
    default: return {};
  }
}

}  // namespace

std::expected<RemoteRelease, ManifestError> readRemoteRelease(const nlohmann::json& manifest) {
  if (!manifest.is_object())
    return std::unexpected(ManifestError{json_read::invalidType(manifest, "struct RemoteRelease")});
  ManifestMembers members;
  std::array<bool, kManifestFields.size()> seen{};
  auto read = json_read::readFields(manifest, kManifestFields, seen, [&members](std::size_t field, const json& value) {
    return readManifestField(members, field, value);
  });
  if (!read) return std::unexpected(ManifestError{read.error()});
  if (!members.version) return std::unexpected(ManifestError{json_read::missingField("version")});

  RemoteRelease release{
      .version = std::move(*members.version), .notes = std::move(members.notes), .pubDate = {}, .downloads = {}};
  if (members.pubDate) {
    auto date = rfc3339::parse(*members.pubDate);
    if (!date)
      return std::unexpected(
          ManifestError{fmt::format(fmt::runtime(decision_text::kInvalidPubDate), date.error().message)});
    release.pubDate = *date;
  }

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
