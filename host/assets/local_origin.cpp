#include "host/assets/local_origin.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/ascii/ascii.hpp"
#include "base/url/url.hpp"
#include "base/utf8/utf8.hpp"

namespace orvane::assets {
namespace {

// Length of the first code point of valid UTF-8 text.
std::size_t firstCodePointLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::string keyFor(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 1);
  key.push_back('/');
  key.append(name);
  return key;
}

}  // namespace

std::string percentDecodeLossy(std::string_view text) { return utf8::replaceInvalid(url::percentDecode(text)); }

std::string_view contentTypeFor(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"wasm", "application/wasm"},
  }};
  const std::string_view file = key.substr(key.rfind('/') + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = file.substr(dot + 1);
    for (const auto& [known, type] : kTypes)
      if (ascii::equalsIgnoreCase(extension, known)) return type;
  }
  return "application/octet-stream";
}

http::Response serveLocal(const AssetTable& table, std::string_view requestUri, std::string_view requestingOrigin,
                          std::span<const std::string> readers) {
  std::string_view path = requestUri.substr(0, requestUri.find_first_of("?#"));
  if (path.starts_with(kLocalRequestPrefix)) {
    path.remove_prefix(kLocalRequestPrefix.size());
  } else {
    path = {};
  }
  if (path.ends_with('/')) path.remove_suffix(1);

  const std::string decoded = percentDecodeLossy(path);
  // The decoded path is valid UTF-8, so dropping a whole code point keeps the name valid
  // even when the path does not begin with "/".
  const std::string name = decoded.empty() ? std::string("index.html") : decoded.substr(firstCodePointLength(decoded));

  const std::array<std::string, 4> candidates{keyFor(name), keyFor(name + ".html"), keyFor(name + "/index.html"),
                                              keyFor("index.html")};
  for (const std::string& key : candidates) {
    // A damaged entry counts as absent, so the search goes on to the next candidate.
    std::optional<std::vector<std::uint8_t>> content = table.retrieve(key);
    if (!content) continue;
    // No content-security policy is configured, so pages go out exactly as stored.
    http::Response response;
    response.status = 200;
    if (std::ranges::find(readers, requestingOrigin) != readers.end())
      response.headers.add("Access-Control-Allow-Origin", std::string(requestingOrigin));
    response.headers.add("Content-Type", std::string(contentTypeFor(key)));
    response.body = std::move(*content);
    return response;
  }
  return http::Response::text(500, "text/plain", "asset not found: " + name);
}

}  // namespace orvane::assets
