#pragma once
// Plain HTTP request and response records shared by the custom-protocol handlers and the
// web view layer. They carry no behaviour: the handlers decide, the platform transports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::http {

using Header = std::pair<std::string, std::string>;

struct Headers {
  std::vector<Header> entries;

  // First value whose name matches case-insensitively, as HTTP names compare.
  std::optional<std::string_view> get(std::string_view name) const;
  void add(std::string name, std::string value) { entries.emplace_back(std::move(name), std::move(value)); }
  // Replaces every entry of that name with one entry.
  void set(std::string name, std::string value);
};

struct Request {
  std::string method;
  std::string uri;
  Headers headers;
  std::vector<std::uint8_t> body;
};

struct Response {
  int status = 200;
  Headers headers;
  std::vector<std::uint8_t> body;

  static Response text(int status, std::string_view contentType, std::string_view body);
};

// Standard reason phrase of a status code, or an empty view when the code has none.
std::string_view reasonPhrase(int status);

// The lower-cased essence ("type/subtype") of a media type with optional ";name=value"
// parameters, as Content-Type holds one; nothing when the value is not a media type.
std::optional<std::string> mediaTypeEssence(std::string_view value);

// A Content-Length value (absent when the response has none) as an unsigned 64-bit decimal
// number with an optional leading "+"; anything else, white space included, reads as unknown.
std::optional<std::uint64_t> parseContentLength(std::optional<std::string_view> value);

}  // namespace orvane::http
