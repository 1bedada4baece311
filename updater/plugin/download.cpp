#include "updater/plugin/download.hpp"

#include <sys/mman.h>

#include <cstdint>

#include <fmt/format.h>

#include "updater/http/http_client.hpp"
#include "updater/plugin/check.hpp"
#include "updater/plugin/messages.hpp"
#include "updater/verify/minisign.hpp"

namespace orvane::updater {

namespace {

// A package of hundreds of MiB is first touched piece by piece as it arrives; with 4 KiB pages
// that is one fault per page. Asking for large pages on the reserved range cuts the faults by a
// factor of 512 where the kernel offers them; elsewhere the advice is ignored.
void adviseLargePages(void* start, std::size_t length) {
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const auto begin = (first + kLarge - 1) & ~(kLarge - 1);
  const auto end = (first + length) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::optional<std::uint64_t> parseContentLength(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  std::string_view text = *header;
  for (unsigned char c : text)
    if (!(c == '\t' || (c >= 0x21 && c <= 0x7E))) return std::nullopt;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = c - '0';
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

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

std::expected<std::vector<std::uint8_t>, std::string> downloadPackage(const Update& update,
                                                                      const UpdaterOptions& options,
                                                                      const DownloadEventSink& events) {
  auto client = clientOptionsFor(*update.config, options, update.proxy, update.timeoutMs);
  if (!client) return std::unexpected(client.error());

  // Key and signature are read before the request, so a prehashed package can be hashed as
  // it arrives. Their failure is held back until the download has ended well: the page
  // learns about a failed download before it learns about a bad signature.
  auto prepared = prepareSignature(update.signature, update.config->pubkey);
  std::optional<PrehashVerifier> hasher;
  if (prepared) hasher = PrehashVerifier::begin(*prepared);

  int status = 0;
  bool stoppedOnStatus = false;
  std::optional<std::uint64_t> declared;
  std::vector<std::uint8_t> buffer;
  bool started = false;

  GetRequest request;
  request.url = update.downloadUrl.href();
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
      // Reserving the announced size up front means the buffer is never copied to grow.
      if (declared) {
        buffer.reserve(static_cast<std::size_t>(*declared));
        adviseLargePages(buffer.data(), buffer.capacity());
      }
    }
    if (declared && piece.size() > *declared - buffer.size())
      return fmt::format(plugin_text::kBodyLongerThanDeclared, *declared);
    if (piece.size() > options.maxPackageBytes - buffer.size())
      return fmt::format(plugin_text::kPackageTooLarge, options.maxPackageBytes);
    if (!started) {
      started = true;
      events(startedEvent(declared));
    }
    events(progressEvent(piece.size()));
    if (hasher) hasher->update(piece);
    buffer.insert(buffer.end(), piece.begin(), piece.end());
    return std::nullopt;
  };

  auto result = httpGet(*client, request);
  if (result) status = result->status;
  if (stoppedOnStatus || (result && (status < 200 || status > 299)))
    return std::unexpected(downloadStatusText(status));
  if (!result) return std::unexpected(result.error().message);

  events(finishedEvent());

  if (!prepared) return std::unexpected(prepared.error());
  auto verified = hasher ? hasher->finish() : verifyPrepared(*prepared, buffer);
  if (!verified) return std::unexpected(verified.error());
  return buffer;
}

}  // namespace orvane::updater
