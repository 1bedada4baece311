#pragma once
// The updater's HTTP client: one GET at a time over libcurl, with the settings the update
// check and the download share (product-token User-Agent, certificate leniency only when
// the settings ask for it, the development certificate authority, timeout, proxy).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/http/http.hpp"
#include "base/url/url.hpp"

namespace orvane::updater {

inline constexpr const char* kUserAgent = "orvane-updater-plugin/0.1.4";

// Limits for a request whose caller set no timeout, so a server that stalls cannot hold a
// worker for ever: connecting may take kConnectTimeoutMs, and a transfer that moves fewer
// than kLowSpeedBytesPerSecond on average over kLowSpeedSeconds ends.
struct StallLimits {
  long connectTimeoutMs = 30'000;
  long lowSpeedBytesPerSecond = 1024;
  long lowSpeedSeconds = 30;
};

// The proxy the system's settings choose for a request's address, or nothing for a direct
// connection (libcurl then follows the proxy environment variables).
using ProxyLookup = std::function<std::optional<url::Url>(const url::Url& target)>;

struct ClientOptions {
  bool acceptInvalidCerts = false;
  bool acceptInvalidHostnames = false;
  // Trusted in addition to the system store (development builds); empty for none.
  std::string extraCaFile;
  std::optional<std::uint64_t> timeoutMs;
  std::optional<url::Url> proxy;
  // Asked when `proxy` is empty; none leaves the choice to the environment variables.
  ProxyLookup systemProxy;
  // When false, a redirect may not leave https.
  bool allowInsecureRedirects = false;
  // Applied only when timeoutMs is empty.
  StallLimits stallLimits;
  // When it becomes true, a running transfer ends within about a second (the program is
  // ending); a request started after that is refused.
  std::shared_ptr<const std::atomic<bool>> cancel;
  // The same for the page that asked for the transfer: true once that page is gone.
  std::shared_ptr<const std::atomic<bool>> pageGone;
};

struct ResponseHead {
  int status = 0;
  http::Headers headers;
};

struct GetRequest {
  url::Url url;
  // Sent in order; a name may repeat.
  std::vector<http::Header> headers;
  // Called once the status line and headers have arrived.
  std::function<void(const ResponseHead&)> onHead;
  // Called for every piece of the body as it arrives; return an error text to stop.
  std::function<std::optional<std::string>(std::span<const std::uint8_t>)> onData;
};

struct GetError {
  std::string message;
  bool beforeResponse = true;  // no status was received
};

// Performs `request`. A non-2xx status is not an error here: the caller reads it from the head.
std::expected<ResponseHead, GetError> httpGet(const ClientOptions& options, const GetRequest& request);

// `address` with its user name and password replaced by "REDACTED", for any text that may
// reach the page or the diagnostics.
std::string redactUrl(const url::Url& address);
// The same for an address in text; text that does not parse as a URL is kept whole only
// when it has no "@" that could introduce credentials.
std::string redactUrl(std::string_view address);

// Checks a header pair the way the HTTP library does before any request is made:
// "invalid HTTP header name" / "failed to parse header value".
std::expected<void, std::string> validateHeader(std::string_view name, std::string_view value);

// Fault injection for the tests: makes setting the libcurl option with this number fail,
// as an older or differently built libcurl would; 0 clears it.
namespace http_testing {
void failOption(int curlOption);
}  // namespace http_testing

}  // namespace orvane::updater
