#pragma once

// The release manifest that the update server returns: the release's version, notes and
// publication date, and either one download for every platform or a table of downloads
// keyed by platform.

#include "base/rfc3339/rfc3339.hpp"
#include "base/semver/semver.hpp"
#include "base/url/url.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace orvane::updater {

struct ReleaseManifestPlatform {
  url::Url url;
  // Base64 text of a minisign signature file.
  std::string signature;

  friend bool operator==(const ReleaseManifestPlatform&, const ReleaseManifestPlatform&) = default;
};

// Keys are matched exactly, so an ordered map keeps lookups and diagnostics predictable.
using PlatformTable = std::map<std::string, ReleaseManifestPlatform>;

struct RemoteRelease {
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<rfc3339::DateTime> pubDate;
  // One download for every platform (the manifest has no `platforms`), or a table.
  std::variant<ReleaseManifestPlatform, PlatformTable> downloads;
};

struct ManifestError {
  std::string message;

  friend bool operator==(const ManifestError&, const ManifestError&) = default;
};

// Reads a parsed manifest. A version written with leading lower-case "v" characters is
// accepted without them; members not part of the format are ignored.
std::expected<RemoteRelease, ManifestError> readRemoteRelease(const nlohmann::json& manifest);

}  // namespace orvane::updater
