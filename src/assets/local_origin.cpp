#include "src/assets/local_origin.hpp"

#include <array>
#include <optional>
#include <utility>

namespace orvane::assets {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies well-formed UTF-8 through and replaces each maximal ill-formed subsequence with
// U+FFFD, following the decoder of the WHATWG Encoding Standard.
std::string toValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t start = 0;  // first byte of the sequence being read
  int needed = 0;
  int seen = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      start = i;
      if (byte <= 0x7F) {
        out.push_back(static_cast<char>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;  // overlong forms
        if (byte == 0xED) upper = 0x9F;  // surrogates
        needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;  // overlong forms
        if (byte == 0xF4) upper = 0x8F;  // beyond U+10FFFF
        needed = 3;
      } else {
        out += kReplacementCharacter;
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The sequence so far is one error; the byte that broke it starts afresh.
      out += kReplacementCharacter;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      out.append(bytes.substr(start, i - start + 1));
      needed = seen = 0;
    }
  }
  if (needed != 0) out += kReplacementCharacter;
  return out;
}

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

std::string percentDecodeLossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return toValidUtf8(bytes);
}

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
      if (http::equalsIgnoreCase(extension, known)) return type;
  }
  return "application/octet-stream";
}

http::Response serveLocal(const AssetTable& table, std::string_view requestUri,
                          std::string_view requestingOrigin) {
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
  const std::string name =
      decoded.empty() ? std::string("index.html") : decoded.substr(firstCodePointLength(decoded));

  const std::array<std::string, 4> candidates{
      keyFor(name), keyFor(name + ".html"), keyFor(name + "/index.html"), keyFor("index.html")};
  for (const std::string& key : candidates) {
    // A damaged entry counts as absent, so the search goes on to the next candidate.
    std::optional<std::vector<std::uint8_t>> content = table.retrieve(key);
    if (!content) continue;
    // No content-security policy is configured, so pages go out exactly as stored.
    http::Response response;
    response.status = 200;
    response.headers.add("Access-Control-Allow-Origin", std::string(requestingOrigin));
    response.headers.add("Content-Type", std::string(contentTypeFor(key)));
    response.body = std::move(*content);
    return response;
  }
  return http::Response::text(500, "text/plain", "asset not found: " + name);
}

}  // namespace orvane::assets
