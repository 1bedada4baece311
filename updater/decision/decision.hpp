#pragma once

// Judges one release manifest: whether its version counts as an update over the running
// one, and which download and signature apply to this platform and package format.

#include "base/semver/semver.hpp"
#include "updater/decision/installer_kind.hpp"
#include "updater/decision/release_manifest.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::updater {

enum class VersionRule {
  // The release is an update when its version is greater than the current one.
  NewerOnly,
  // The release is an update when its version differs in any part, downgrades included.
  AnyDifference,
};

bool isUpdate(const semver::Version& current, const semver::Version& release, VersionRule rule);

struct PlatformQuery {
  // The page's `target` option: when set it is the only key looked up.
  std::optional<std::string> targetOption;
  std::string target = "windows";
  std::string arch = "x86_64";
  InstallerKind kind = InstallerKind::Nsis;
};

struct DecisionError {
  std::string message;

  friend bool operator==(const DecisionError&, const DecisionError&) = default;
};

// Receives diagnostic lines; an empty sink drops them.
using DebugLog = std::function<void(std::string_view)>;

// Keys tried without a `target` option, most specific first: target-arch-kind, then
// target-arch (only the latter when the kind is unknown).
std::vector<std::string> candidatePlatformKeys(const PlatformQuery& query);

std::expected<ReleaseManifestPlatform, DecisionError> selectPlatform(const RemoteRelease& release,
                                                                     const PlatformQuery& query,
                                                                     const DebugLog& log = {});

// The download to offer, nothing when the release is no update, or a failure. The platform
// is selected first, so a manifest that lacks this platform fails even when it offers no
// update: a broken manifest should surface rather than pass as "up to date".
std::expected<std::optional<ReleaseManifestPlatform>, DecisionError> decide(const RemoteRelease& release,
                                                                            const semver::Version& current,
                                                                            VersionRule rule,
                                                                            const PlatformQuery& query,
                                                                            const DebugLog& log = {});

// The version text as it is put into endpoint URLs: control bytes, DEL, every non-ASCII
// byte and "+" are written as "%" and two upper-case hex digits, so build metadata
// ("1.2.0+5") survives as a literal plus sign instead of reading as a space.
std::string encodeVersionForUrl(std::string_view version);

}  // namespace orvane::updater
