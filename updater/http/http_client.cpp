#include "updater/http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

namespace orvane::updater {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The system's trusted authorities followed by the development one, so that adding an
// authority never drops the system store.
const std::string& combinedCaBundle(const std::string& extraCaFile) {
  static std::mutex mutex;
  static std::string cachedFor, bundle;
  std::lock_guard lock(mutex);
  if (cachedFor != extraCaFile || bundle.empty()) {
    bundle = readFile("/etc/ssl/certs/ca-certificates.crt");
    bundle += "\n";
    bundle += readFile(extraCaFile);
    cachedFor = extraCaFile;
  }
  return bundle;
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
};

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
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  t->head.headers.add(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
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

std::expected<void, std::string> validateHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return std::unexpected(std::string("invalid HTTP header name"));
  for (unsigned char c : name)
    if (!isTokenChar(c)) return std::unexpected(std::string("invalid HTTP header name"));
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return std::unexpected(std::string("failed to parse header value"));
  return {};
}

std::expected<ResponseHead, GetError> httpGet(const ClientOptions& options, const GetRequest& request) {
  globalInit();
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
  for (const auto& h : request.headers) hasAccept = hasAccept || http::equalsIgnoreCase(h.first, "Accept");
  if (!hasAccept) headers = curl_slist_append(headers, "Accept:");

  Transfer transfer{&request, {}, false, std::nullopt, curl};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, options.allowInsecureRedirects ? "http,https" : "https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.acceptInvalidCerts ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.acceptInvalidHostnames ? 0L : 2L);
  if (!options.extraCaFile.empty()) {
    const std::string& bundle = combinedCaBundle(options.extraCaFile);
    curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (options.timeoutMs) {
    // libcurl reads 0 as "no limit", the opposite of what a zero timeout asks for, and a
    // value beyond `long` would be refused and leave no limit at all.
    const auto limit = std::clamp<std::uint64_t>(*options.timeoutMs, 1, std::numeric_limits<long>::max());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit));
  }
  if (options.proxy) curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy->c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) transfer.deliverHead(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  if (rc != CURLE_OK) {
    GetError error;
    error.beforeResponse = !transfer.headDelivered;
    if (transfer.abortReason) {
      error.message = *transfer.abortReason;
    } else {
      std::string detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc));
      error.message = fmt::format("error sending request for url ({}): {}", request.url, detail);
    }
    return std::unexpected(std::move(error));
  }
  return transfer.head;
}

}  // namespace orvane::updater
