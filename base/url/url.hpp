#pragma once

// URL parsing and serialisation following the WHATWG URL Standard.
//
// The page bridge admits or refuses a caller by the origin this code computes, so the parser
// follows the Standard's basic URL parser state machine step by step rather than approximating
// it: any disagreement with a browser's parser would be a disagreement about who is calling.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::url {

// A failure message short enough to be handed to the page unchanged.
struct ParseError {
  std::string message;
};

// ---- Percent-encoding -------------------------------------------------------

// The percent-encode sets of the URL Standard, each a superset of the one before it in the
// Standard's chain (C0 control < fragment < query < special-query; query < path < userinfo <
// component < application/x-www-form-urlencoded).
enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

// True when the code point is in the set. Every code point above U+007E is in every set.
bool inEncodeSet(char32_t c, EncodeSet set);

// Percent-encodes each byte of the UTF-8 input that belongs to the set. With spaceAsPlus,
// U+0020 becomes '+' (as application/x-www-form-urlencoded serialisation wants).
std::string percentEncode(std::string_view utf8, EncodeSet set, bool spaceAsPlus = false);

// Decodes %XX sequences into bytes; a '%' not followed by two hex digits is kept as is.
// The result is bytes and need not be valid UTF-8.
std::string percentDecode(std::string_view input);

// ---- Hosts -------------------------------------------------------------------

enum class HostKind {
  None,    // the URL has no host (null host)
  Domain,  // an ASCII domain after IDNA processing
  IPv4,
  IPv6,
  Opaque,  // the host of a non-special URL, kept percent-encoded
  Empty,   // the empty host, as in "file:///x"
};

struct Host {
  HostKind kind = HostKind::None;
  std::string name;                     // Domain and Opaque hosts
  std::uint32_t ipv4 = 0;               // IPv4 hosts
  std::array<std::uint16_t, 8> ipv6{};  // IPv6 hosts, pieces in network order

  friend bool operator==(const Host&, const Host&) = default;
};

// The host parser. isOpaque is true for the hosts of non-special URLs.
std::expected<Host, ParseError> parseHost(std::string_view input, bool isOpaque = false);

// The host serialiser: dotted decimal for IPv4, bracketed compressed form for IPv6, the name
// otherwise, and the empty string for the null and the empty host.
std::string serializeHost(const Host& host);

// UTS #46 ToASCII with the URL Standard's fixed flags (non-transitional, CheckBidi,
// CheckJoiners, no CheckHyphens, no DNS length check; UseSTD3ASCIIRules = beStrict).
// Fails on any IDNA error and on an empty result.
std::expected<std::string, ParseError> domainToAscii(std::string_view domain, bool beStrict = false);

// ---- Schemes -----------------------------------------------------------------

// "ftp", "file", "http", "https", "ws" and "wss".
bool isSpecialScheme(std::string_view scheme);

// The default port of a special scheme; none for "file" and for non-special schemes.
std::optional<std::uint16_t> defaultPort(std::string_view scheme);

// ---- URL records ---------------------------------------------------------------

// The states of the basic URL parser; a state override is one of these.
enum class ParserState {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

class Url;

// The basic URL parser run on an existing URL record with a state override, as the URL API
// setters and URL Pattern canonicalisation use it. On failure the URL may have been partly
// modified, exactly as the Standard's algorithm leaves it.
std::expected<void, ParseError> basicParse(std::string_view input, Url& url, ParserState stateOverride);

class Url {
 public:
  // A new URL record: empty scheme, no credentials, null host and port, an empty path list,
  // null query and fragment. Its href is ":" and it is only useful as a target for basicParse.
  Url() = default;

  // A new URL record with the given scheme set as is (no validation), and with an empty
  // opaque path instead of a path list when opaquePath is true. URL Pattern canonicalisation
  // builds its dummy URLs this way.
  static Url record(std::string_view scheme, bool opaquePath = false);

  // ---- Getters, as the URL API defines them ----
  std::string href() const;
  std::string origin() const;    // serialised; "null" for an opaque origin
  std::string protocol() const;  // scheme followed by ':'
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;  // hostname, plus ':' and port when a port is set
  std::string hostname() const;
  std::string port() const;  // empty when the port is null
  std::string pathname() const;
  std::string search() const;  // '?' + query, or empty when the query is null or empty
  std::string hash() const;    // '#' + fragment, or empty when the fragment is null or empty

  // ---- Record access ----
  const std::string& scheme() const { return scheme_; }
  bool isSpecial() const { return isSpecialScheme(scheme_); }
  bool hasOpaquePath() const { return opaquePath_; }
  bool hasCredentials() const { return !username_.empty() || !password_.empty(); }
  HostKind hostKind() const { return host_.kind; }
  const Host& hostRecord() const { return host_; }
  std::optional<std::uint16_t> portNumber() const { return port_; }
  // The explicit port, else the scheme's default port.
  std::optional<std::uint16_t> portOrDefault() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // Path segments of a URL without an opaque path (already percent-encoded).
  const std::vector<std::string>& pathSegments() const { return path_; }

  // ---- Setters, following the URL API's setter algorithms ----
  // setHref replaces the whole URL when the value parses, and fails otherwise.
  std::expected<void, ParseError> setHref(std::string_view value);
  // The others return false when the value was not applied: the setter's own preconditions
  // refused it (for example a port on a URL that cannot have one) or the basic URL parser
  // reported failure. Like the URL API, they may still have changed part of the URL when
  // the parser fails late (for example setHost("example.com:99999") sets the host).
  bool setProtocol(std::string_view value);
  bool setUsername(std::string_view value);
  bool setPassword(std::string_view value);
  bool setHost(std::string_view value);
  bool setHostname(std::string_view value);
  bool setPort(std::string_view value);
  bool setPathname(std::string_view value);
  bool setSearch(std::string_view value);
  bool setHash(std::string_view value);

  friend bool operator==(const Url& a, const Url& b) = default;

 private:
  friend class Parser;

  bool cannotHaveUsernamePasswordPort() const;
  void shortenPath();

  std::string scheme_;
  std::string username_;
  std::string password_;
  Host host_;
  std::optional<std::uint16_t> port_;
  bool opaquePath_ = false;
  std::string opaque_;             // the path when opaquePath_ is true
  std::vector<std::string> path_;  // the path segments otherwise
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses input against an optional base URL. The input is bytes that should be UTF-8; invalid
// sequences are replaced with U+FFFD before parsing, as the Standard's decoding does.
std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);
// Same, with the base given as text; fails when the base itself does not parse.
std::expected<Url, ParseError> parse(std::string_view input, std::string_view base);

bool canParse(std::string_view input, const Url* base = nullptr);
bool canParse(std::string_view input, std::string_view base);

}  // namespace orvane::url
