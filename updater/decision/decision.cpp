/*
 * Decides whether a release is offered to a running copy and which download that copy gets. decide
 * applies the version rule through isUpdate and picks the download through selectPlatform, which
 * tries the keys from candidatePlatformKeys in order. encodeVersionForUrl stands apart and escapes
 * a version for use in a URL.
 */
#include "updater/decision/decision.hpp"

#include "updater/decision/messages.hpp"

#include <fmt/format.h>

namespace orvane::updater {
namespace {

// ["a", "b"]: the list notation the failure text promises.
std::string listNotation(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i != 0) out += ", ";
    out += '"';
    out += keys[i];
    out += '"';
  }
  out += ']';
  return out;
}

void emit(const DebugLog& log, const std::string& line) {
  if (log) log(line);
}

}  // namespace

// AnyDifference also accepts an older release, so it permits downgrades.
bool isUpdate(const semver::Version& current, const semver::Version& release, VersionRule rule) {
  return rule == VersionRule::AnyDifference ? release != current : release > current;
}

// Most specific key first: target `linux`, arch `x86_64` and a kind keyed `deb` give
// `linux-x86_64-deb`, then `linux-x86_64`. The base key is added unconditionally, so front() is
// valid on the result.
std::vector<std::string> candidatePlatformKeys(const PlatformQuery& query) {
  std::vector<std::string> keys;
  const std::string base = fmt::format("{}-{}", query.target, query.arch);
  if (auto kind = installerKindKeyName(query.kind)) keys.push_back(fmt::format("{}-{}", base, *kind));
  keys.push_back(base);
  return keys;
}

std::expected<ReleaseManifestPlatform, DecisionError> selectPlatform(const RemoteRelease& release,
                                                                     const PlatformQuery& query, const DebugLog& log) {
  const auto* single = std::get_if<ReleaseManifestPlatform>(&release.downloads);
  // Dereferenced below only once `single` is ruled out, which relies on downloads holding one of
  // these two types.
  const auto* table = std::get_if<PlatformTable>(&release.downloads);

  // An explicit target is the whole key: no architecture or kind is appended and there is no
  // fallback.
  if (query.targetOption) {
    if (single) return *single;
    if (auto it = table->find(*query.targetOption); it != table->end()) return it->second;
    return std::unexpected(
        DecisionError{fmt::format(fmt::runtime(decision_text::kPlatformNotFound), *query.targetOption)});
  }

  const std::vector<std::string> keys = candidatePlatformKeys(query);
  for (const std::string& key : keys) {
    emit(log, fmt::format(fmt::runtime(decision_text::kSearchingTarget), key));
    if (single) return *single;
    if (auto it = table->find(key); it != table->end()) return it->second;
  }
  return std::unexpected(
      DecisionError{fmt::format(fmt::runtime(decision_text::kNoFallbackPlatform), listNotation(keys))});
}

std::expected<std::optional<ReleaseManifestPlatform>, DecisionError> decide(const RemoteRelease& release,
                                                                            const semver::Version& current,
                                                                            VersionRule rule,
                                                                            const PlatformQuery& query,
                                                                            const DebugLog& log) {
  const bool update = isUpdate(current, release.version, rule);
  auto platform = selectPlatform(release, query, log);
  // Comes before the update test, so a release lacking this platform is an error even when no
  // update is due.
  if (!platform) return std::unexpected(platform.error());
  if (!update) return std::nullopt;
  return std::move(*platform);
}

std::string encodeVersionForUrl(std::string_view version) {
  std::string out;
  out.reserve(version.size());
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    // `1.2.0+5` becomes `1.2.0%2B5`; a bare plus can be decoded as a space in a query. Non-ASCII
    // text is escaped byte by byte.
    if (byte < 0x20 || byte >= 0x7F || c == '+') {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace orvane::updater
