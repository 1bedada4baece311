#include "updater/http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "base/ascii/ascii.hpp"
#include "base/log/log.hpp"
#include "base/url/url.hpp"

namespace orvane::updater {

namespace {

constexpr std::string_view kCancelledText = "the request was cancelled: the program is ending";
constexpr std::string_view kPageGoneText = "the request was cancelled: the page that asked for it is gone";

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The system's trusted authorities followed by the development one, so that adding an
// authority never drops the system store. Read for every request rather than kept in a
// static: a static would be destroyed at exit while a transfer on a worker might still
// read it.
std::string combinedCaBundle(const std::string& extraCaFile) {
#ifdef _WIN32
  // Schannel reads a given bundle as the only authorities and has no file of the system's
  // to add: on Windows a development build trusts the development authority alone.
  return readFile(extraCaFile);
#else
  std::string bundle = readFile("/etc/ssl/certs/ca-certificates.crt");
  bundle += "\n";
  bundle += readFile(extraCaFile);
  return bundle;
#endif
}

std::atomic<int> failingOption{0};

// Sets an option whose absence would leave the request without a safety rule; a libcurl
// that refuses it must not run the request.
template <class Value>
std::optional<std::string> requireOption(CURL* curl, CURLoption option, std::string_view name, Value value) {
  CURLcode rc =
      failingOption.load() == static_cast<int>(option) ? CURLE_UNKNOWN_OPTION : curl_easy_setopt(curl, option, value);
  if (rc == CURLE_OK) return std::nullopt;
  return fmt::format("failed to build the HTTP client: the option {} was refused ({})", name, curl_easy_strerror(rc));
}

// Replaces every appearance of the credentials of `address` in `text`, in the forms a
// library may quote them (as written in the URL, or decoded).
std::string scrubCredentials(std::string text, const url::Url& address) {
  if (!address.hasCredentials()) return text;
  std::vector<std::string> secrets;
  for (const std::string& part : {address.username(), address.password()}) {
    if (part.empty()) continue;
    secrets.push_back(part);
    std::string decoded = url::percentDecode(part);
    if (decoded != part) secrets.push_back(std::move(decoded));
  }
  for (const auto& secret : secrets) {
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 8))
      text.replace(at, secret.size(), "REDACTED");
  }
  return text;
}

struct Transfer {
  const GetRequest* request;
  ResponseHead head;
  bool headDelivered = false;
  std::optional<std::string> abortReason;

  void deliverHead(CURL* curl) {
    if (headDelivered) return;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    head.status = static_cast<int>(code);
    headDelivered = true;
    if (request->onHead) request->onHead(head);
  }
  CURL* curl = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  const std::atomic<bool>* pageGone = nullptr;
};

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel && t->cancel->load()) {
    t->abortReason = std::string(kCancelledText);
    return 1;
  }
  if (t->pageGone && t->pageGone->load()) {
    t->abortReason = std::string(kPageGoneText);
    return 1;
  }
  return 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or an interim response): forget the old one.
    t->head.headers.entries.clear();
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  t->head.headers.add(std::string(line.substr(0, colon)), std::string(ascii::trim(line.substr(colon + 1), " \t\r\n")));
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->deliverHead(t->curl);
  if (!t->request->onData) return size * count;
  auto error = t->request->onData({reinterpret_cast<const std::uint8_t*>(data), size * count});
  if (error) {
    t->abortReason = std::move(error);
    return 0;
  }
  return size * count;
}

}  // namespace

std::string redactUrl(const url::Url& address) {
  if (!address.hasCredentials()) return address.href();
  url::Url copy = address;
  copy.setUsername(address.username().empty() ? "" : "REDACTED");
  copy.setPassword(address.password().empty() ? "" : "REDACTED");
  return copy.href();
}

std::string redactUrl(std::string_view address) {
  auto parsed = url::parse(address);
  if (parsed) return redactUrl(*parsed);
  if (address.find('@') == std::string_view::npos) return std::string(address);
  return "<an address that does not parse>";
}

namespace http_testing {
void failOption(int curlOption) { failingOption.store(curlOption); }
}  // namespace http_testing

std::expected<void, std::string> validateHeader(std::string_view name, std::string_view value) {
  if (!ascii::isToken(name)) return std::unexpected(std::string("invalid HTTP header name"));
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return std::unexpected(std::string("failed to parse header value"));
  return {};
}

std::expected<ResponseHead, GetError> httpGet(const ClientOptions& options, const GetRequest& request) {
  globalInit();
  if (options.cancel && options.cancel->load()) return std::unexpected(GetError{std::string(kCancelledText), true});
  if (options.pageGone && options.pageGone->load()) return std::unexpected(GetError{std::string(kPageGoneText), true});
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(GetError{"failed to build the HTTP client", true});

  char errorText[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is how libcurl is told to send a header whose value is empty.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  // libcurl adds "Accept: */*" on its own; the caller's headers decide instead.
  bool hasAccept = false;
  for (const auto& h : request.headers) hasAccept = hasAccept || ascii::equalsIgnoreCase(h.first, "Accept");
  if (!hasAccept) headers = curl_slist_append(headers, "Accept:");

  Transfer transfer{&request, {}, false, std::nullopt, curl, options.cancel.get(), options.pageGone.get()};
  const std::string address = request.url.href();
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);

  std::string bundle;
  std::optional<std::string> refused =
      requireOption(curl, CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https");
  if (!refused)
    refused = requireOption(curl, CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR",
                            options.allowInsecureRedirects ? "http,https" : "https");
  if (!refused)
    refused =
        requireOption(curl, CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", options.acceptInvalidCerts ? 0L : 1L);
  if (!refused)
    refused =
        requireOption(curl, CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", options.acceptInvalidHostnames ? 0L : 2L);
  if (!refused && !options.extraCaFile.empty()) {
    bundle = combinedCaBundle(options.extraCaFile);
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
    refused = requireOption(curl, CURLOPT_CAINFO_BLOB, "CURLOPT_CAINFO_BLOB", &blob);
  }
  if (refused) {
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return std::unexpected(GetError{std::move(*refused), true});
  }

  if (options.timeoutMs) {
    // libcurl reads 0 as "no limit", the opposite of what a zero timeout asks for, and a
    // value beyond `long` would be refused and leave no limit at all.
    const auto limit = std::clamp<std::uint64_t>(*options.timeoutMs, 1, std::numeric_limits<long>::max());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit));
  } else {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.stallLimits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.stallLimits.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallLimits.lowSpeedSeconds);
  }
  // The caller's proxy, else the one the system's settings choose for this address.
  std::optional<url::Url> proxyUrl = options.proxy;
  if (!proxyUrl && options.systemProxy) {
    proxyUrl = options.systemProxy(request.url);
    if (proxyUrl) log::debug("using the system's proxy {} for {}", redactUrl(*proxyUrl), redactUrl(request.url));
  }
  const std::string proxy = proxyUrl ? proxyUrl->href() : std::string();
  if (proxyUrl) curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // libcurl calls this about once a second even while nothing arrives, which is how a
  // transfer hears that the program is ending.
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) transfer.deliverHead(curl);
  long connectCode = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  if (rc != CURLE_OK) {
    GetError error;
    error.beforeResponse = !transfer.headDelivered;
    if (transfer.abortReason) {
      error.message = *transfer.abortReason;
    } else {
      std::string detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc));
      // The address may carry credentials, and libcurl may quote them (or the proxy's) in
      // its own text; neither may reach the page or the diagnostics.
      detail = scrubCredentials(std::move(detail), request.url);
      if (proxyUrl) detail = scrubCredentials(std::move(detail), *proxyUrl);
      // libcurl says only that the tunnel failed; a person needs to know which proxy wants
      // what.
      if (proxyUrl && connectCode == 407)
        detail = fmt::format(
            "the proxy {} asks for a user name and password, and {} (407 Proxy Authentication Required)",
            redactUrl(*proxyUrl), proxyUrl->username().empty() ? "none is set for it" : "refused the ones set for it");
      error.message = fmt::format("error sending request for url ({}): {}", redactUrl(request.url), detail);
    }
    return std::unexpected(std::move(error));
  }
  return transfer.head;
}

}  // namespace orvane::updater
