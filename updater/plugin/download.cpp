#include "updater/plugin/download.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "updater/decision/release_comment.hpp"
#include "updater/http/http_client.hpp"
#include "updater/plugin/background_feed.hpp"
#include "updater/plugin/check.hpp"
#include "updater/plugin/messages.hpp"
#include "updater/plugin/package_bytes.hpp"
#include "updater/verify/minisign.hpp"

namespace orvane::updater {

nlohmann::ordered_json startedEvent(std::optional<std::uint64_t> contentLength) {
  nlohmann::ordered_json data;
  data["contentLength"] = contentLength ? nlohmann::ordered_json(*contentLength) : nlohmann::ordered_json(nullptr);
  return {{"event", "Started"}, {"data", std::move(data)}};
}

nlohmann::ordered_json progressEvent(std::uint64_t chunkLength) {
  return {{"event", "Progress"}, {"data", {{"chunkLength", chunkLength}}}};
}

nlohmann::ordered_json finishedEvent() { return {{"event", "Finished"}}; }

std::string downloadStatusText(int status) {
  std::string_view reason = http::reasonPhrase(status);
  if (reason.empty()) reason = plugin_text::kUnknownStatus;
  return fmt::format(plugin_text::kDownloadStatus, fmt::format("{} {}", status, reason));
}

std::expected<PackageBytes, std::string> downloadPackage(const Update& update, const UpdaterOptions& options,
                                                         const DownloadEventSink& events,
                                                         std::shared_ptr<const std::atomic<bool>> pageGone) {
  auto client = clientOptionsFor(*update.config, options, update.proxy, update.timeoutMs);
  if (!client) return std::unexpected(client.error());
  client->pageGone = std::move(pageGone);

  // Key and signature are read before the request, so a prehashed package can be hashed as
  // it arrives. Their failure is held back until the download has ended well: the page
  // learns about a failed download before it learns about a bad signature.
  auto prepared = prepareSignature(update.signature, update.config->pubkey);
  std::optional<PrehashVerifier> hasher;
  if (prepared) hasher = PrehashVerifier::begin(*prepared);
  // Hashing runs beside the download rather than inside its receiving loop.
  std::optional<BackgroundFeed> hashing;
  if (hasher) hashing.emplace([&hasher](std::span<const std::uint8_t> block) { hasher->update(block); });

  int status = 0;
  bool stoppedOnStatus = false;
  std::optional<std::uint64_t> declared;
  std::optional<PackageWriter> buffer;
  bool started = false;

  GetRequest request;
  request.url = update.downloadUrl;
  request.headers = withDefaultAccept(update.headers, "application/octet-stream");
  request.onHead = [&](const ResponseHead& head) {
    status = head.status;
    declared = parseContentLength(head.headers.get("Content-Length"));
  };
  request.onData = [&](std::span<const std::uint8_t> piece) -> std::optional<std::string> {
    if (status < 200 || status > 299) {
      stoppedOnStatus = true;
      return std::string("stopped");
    }
    if (!started) {
      if (declared && *declared > options.maxPackageBytes)
        return fmt::format(plugin_text::kPackageTooLarge, options.maxPackageBytes);
      buffer.emplace(declared ? std::optional<std::size_t>(static_cast<std::size_t>(*declared)) : std::nullopt);
    }
    if (declared && piece.size() > *declared - buffer->size())
      return fmt::format(plugin_text::kBodyLongerThanDeclared, *declared);
    if (piece.size() > options.maxPackageBytes - buffer->size())
      return fmt::format(plugin_text::kPackageTooLarge, options.maxPackageBytes);
    if (!started) {
      started = true;
      events(startedEvent(declared));
    }
    events(progressEvent(piece.size()));
    if (hashing) hashing->append(piece);
    if (auto held = buffer->append(piece); !held) return held.error();
    return std::nullopt;
  };

  auto result = httpGet(*client, request);
  if (result) status = result->status;
  if (stoppedOnStatus || (result && (status < 200 || status > 299))) return std::unexpected(downloadStatusText(status));
  if (!result) return std::unexpected(result.error().message);

  events(finishedEvent());

  auto package = buffer ? buffer->finish() : std::expected<PackageBytes, std::string>();
  if (!package) return std::unexpected(package.error());
  if (!prepared) return std::unexpected(prepared.error());
  if (hashing) hashing->finish();
  auto verified = hasher ? hasher->finish() : verifyPrepared(*prepared, *package);
  if (!verified) return std::unexpected(verified.error());
  // The comment is the maker's now that its signature holds: the bytes must be the release
  // and the file the manifest offers, or an older signed package could pass for a newer one.
  if (auto named =
          checkReleaseComment(prepared->signature.trustedComment, update.version, packageFileName(update.downloadUrl));
      !named)
    return std::unexpected(named.error());
  return std::move(*package);
}

}  // namespace orvane::updater
