#pragma once

// What a successful check leaves in the calling page's resource table for the later
// download and install calls, and what a download leaves for a later install.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http/http.hpp"
#include "base/rfc3339/rfc3339.hpp"
#include "base/url/url.hpp"
#include "bridge/core/resources.hpp"
#include "updater/decision/config.hpp"
#include "updater/plugin/package_bytes.hpp"

namespace orvane::updater {

struct DownloadedBytes;

// The bytes the last download of one update left in the page's table.
struct LastDownload {
  std::mutex mutex;
  bridge::ResourceId rid = 0;
  std::weak_ptr<DownloadedBytes> bytes;
};

struct Update : bridge::Resource {
  std::string currentVersion;
  // Normalised, without a leading "v".
  std::string version;
  std::optional<rfc3339::DateTime> date;
  std::optional<std::string> notes;
  url::Url downloadUrl;
  // Base64 text of the minisign signature file chosen for this platform.
  std::string signature;
  // The manifest as received, members in their original order.
  nlohmann::ordered_json rawJson;
  std::string target;
  // The caller's check headers (without the Accept header the check adds); a download
  // sends them unless it brings its own.
  std::vector<http::Header> headers;
  std::optional<url::Url> proxy;
  // Empty after a check: the check's timeout does not carry over to the download.
  std::optional<std::uint64_t> timeoutMs;
  std::shared_ptr<const Config> config;
  std::string appName;
  // The program's arguments without its own path, handed on to the installer.
  std::vector<std::string> currentArguments;
  // Shared by every copy of this update, so a later download can find and replace what an
  // earlier one left.
  std::shared_ptr<LastDownload> lastDownload = std::make_shared<LastDownload>();
  // The check let any other version count as an update, so the package manager may be told
  // to accept an older one.
  bool allowDowngrades = false;
};

struct DownloadedBytes : bridge::Resource {
  explicit DownloadedBytes(PackageBytes b) : bytes(std::move(b)) {}
  PackageBytes bytes;
};

}  // namespace orvane::updater
