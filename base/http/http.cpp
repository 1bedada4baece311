/*
 * Looks up and replaces headers, builds text responses and reads two header values strictly.
 * Header names go through the case-insensitive ASCII comparison, while the media type is cut up
 * with views into the caller's text and copied only once the whole value has proved well formed.
 * Values that break the grammar come back as nullopt, not as a partial result.
 */
#include "base/http/http.hpp"

#include <algorithm>

#include "base/ascii/ascii.hpp"
#include "base/decimal/decimal.hpp"

namespace orvane::http {

// The view points into the stored entry, so it is good only until the entries change.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : entries)
    if (ascii::equalsIgnoreCase(n, name)) return std::string_view(v);
  return std::nullopt;
}

void Headers::set(std::string name, std::string value) {
  // Erasing must come before the move below, since the comparison still reads name. The new entry
  // goes to the end, whatever position the old ones had.
  std::erase_if(entries, [&](const Header& h) { return ascii::equalsIgnoreCase(h.first, name); });
  entries.emplace_back(std::move(name), std::move(value));
}

// Sets Content-Type as the only header; the body is copied byte for byte, with no terminator.
Response Response::text(int status, std::string_view contentType, std::string_view body) {
  Response r;
  r.status = status;
  r.headers.add("Content-Type", std::string(contentType));
  r.body.assign(body.begin(), body.end());
  return r;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// Walks the parameters one by one after checking the essence. They are dropped from the result,
// but one malformed parameter refuses the whole value: "a/b; c" gives nullopt although "a/b" is
// fine.
std::optional<std::string> mediaTypeEssence(std::string_view value) {
  value = ascii::trim(value);
  const std::size_t semicolon = value.find(';');
  // With no semicolon the count is npos, and substr then takes the whole value.
  const std::string_view essence = ascii::trim(value.substr(0, semicolon));
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos || !ascii::isToken(essence.substr(0, slash)) ||
      !ascii::isToken(essence.substr(slash + 1)))
    return std::nullopt;
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
  // Each pass consumes one parameter and its semicolon. A trailing semicolon leaves rest empty and
  // is accepted, as in "text/plain;".
  while (!(rest = ascii::trim(rest)).empty()) {
    const std::size_t equals = rest.find('=');
    // The search for '=' may run past a semicolon, but the name then contains that semicolon and
    // fails as a token, so "c; d=e" is refused.
    if (equals == std::string_view::npos || !ascii::isToken(ascii::trim(rest.substr(0, equals)))) return std::nullopt;
    std::string_view parameter = ascii::trim(rest.substr(equals + 1));
    if (!parameter.empty() && parameter.front() == '"') {
      std::size_t i = 1;
      // A backslash skips the character after it, so neither \" nor a semicolon inside the quotes
      // ends the value. In "d;e\"f" the scan jumps from the backslash at 4 to 6 and stops at the
      // closing quote at 7.
      for (; i < parameter.size() && parameter[i] != '"'; ++i)
        if (parameter[i] == '\\') ++i;
      // Reached without a closing quote; a final backslash can carry i one past the size, hence >=
      // and not ==.
      if (i >= parameter.size()) return std::nullopt;
      rest = ascii::trim(parameter.substr(i + 1));
      // After the closing quote only a semicolon or the end may follow.
      if (!rest.empty() && rest.front() != ';') return std::nullopt;
      if (!rest.empty()) rest.remove_prefix(1);
    } else {
      const std::size_t next = parameter.find(';');
      // An unquoted value must be a non-empty token, so "c=" is refused while c="" passes above.
      if (!ascii::isToken(ascii::trim(parameter.substr(0, next)))) return std::nullopt;
      rest = next == std::string_view::npos ? std::string_view() : parameter.substr(next + 1);
    }
  }
  std::string lower(essence);
  for (char& c : lower) c = ascii::toLower(c);
  return lower;
}

std::optional<std::uint64_t> parseContentLength(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  // The text is not trimmed first, so " 5" is unknown, as is a number above 64 bits; "+5" reads as
  // 5.
  return decimal::parseUnsigned<std::uint64_t>(*value, decimal::Plus::Accepted);
}

}  // namespace orvane::http
