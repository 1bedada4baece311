#pragma once

// The package download: the request, the progress events and the signature check of the
// bytes before anything else may use them.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http/http.hpp"
#include "updater/plugin/options.hpp"
#include "updater/plugin/package_bytes.hpp"
#include "updater/plugin/update.hpp"

namespace orvane::updater {

// The Content-Length the download reports in its Started event.
using http::parseContentLength;

// Receives each DownloadEvent message in order.
using DownloadEventSink = std::function<void(const nlohmann::ordered_json& event)>;

nlohmann::ordered_json startedEvent(std::optional<std::uint64_t> contentLength);
nlohmann::ordered_json progressEvent(std::uint64_t chunkLength);
nlohmann::ordered_json finishedEvent();

// The message for a download answered with a status outside 2xx.
std::string downloadStatusText(int status);

// Downloads the package of `update` with its own headers and timeout and verifies it against
// the public key of the settings; the signature's trusted comment must then name the
// update's version and the file name of its download address. The bytes are returned only
// once both hold. The transfer ends soon after `pageGone` (when given) becomes true.
std::expected<PackageBytes, std::string> downloadPackage(const Update& update, const UpdaterOptions& options,
                                                         const DownloadEventSink& events,
                                                         std::shared_ptr<const std::atomic<bool>> pageGone = {});

}  // namespace orvane::updater
