/*
 * Parses URL text into a Url record, edits single components and serializes the record back to
 * strings. A parse copies and cleans the input, then walks it byte by byte through a state machine
 * that writes straight into the target Url. The full parse starts at the scheme and may borrow
 * parts from a base URL. Most setters instead start the same machine at a given state on the live
 * object, which changes where it stops and which delimiters count. The getters and href() rebuild
 * text from the stored fields, where an absent part and an empty one are kept distinct.
 */
#include "base/url/url.hpp"

#include "base/ascii/ascii.hpp"
#include "base/url/detail.hpp"
#include "base/utf8/utf8.hpp"

#include <algorithm>

namespace orvane::url {

namespace {

// Lies outside the 0 to 255 range that at() yields for real bytes, so end of input can be tested
// like one more character.
constexpr int kEof = -1;

bool isAsciiTabOrNewline(char c) { return c == '\t' || c == '\n' || c == '\r'; }
bool isC0ControlOrSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The percent-encoded spelling counts too, in either case, so "%2E" acts as "." in a path.
bool isSingleDotSegment(std::string_view s) { return s == "." || ascii::equalsIgnoreCase(s, "%2e"); }

bool isDoubleDotSegment(std::string_view s) {
  return s == ".." || ascii::equalsIgnoreCase(s, ".%2e") || ascii::equalsIgnoreCase(s, "%2e.") ||
         ascii::equalsIgnoreCase(s, "%2e%2e");
}

// Accepts the old "C|" spelling as well as "C:". The Path state rewrites the bar to a colon when
// the letter is stored as the first segment.
bool isWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && ascii::isAlpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool isNormalizedWindowsDriveLetter(std::string_view s) { return s.size() == 2 && ascii::isAlpha(s[0]) && s[1] == ':'; }

// The letter pair must stand alone or be followed by a separator: "C:/x" and "C|" match, while
// "C:x" does not.
bool startsWithWindowsDriveLetter(std::string_view s) {
  if (s.size() < 2 || !isWindowsDriveLetter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

ParseError fail(std::string message) { return ParseError{std::move(message)}; }

}  // namespace

// The basic URL parser. It keeps the Standard's structure (a pointer, a buffer, a state and
// the three flags) so that each step can be checked against the algorithm's text.
class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url, std::optional<ParserState> stateOverride)
      : base_(base), url_(url), override_(stateOverride) {
    // Done before anything else so that the later byte-by-byte percent-encoding works on
    // well-formed UTF-8. The view below points into this local, so it has to stay alive until the
    // copy loop ends.
    const std::string wellFormed = utf8::replaceInvalid(input);
    std::string_view view = wellFormed;
    if (!stateOverride) {
      while (!view.empty() && isC0ControlOrSpace(view.front())) view.remove_prefix(1);
      while (!view.empty() && isC0ControlOrSpace(view.back())) view.remove_suffix(1);
    }
    input_.reserve(view.size());
    for (char c : view) {
      if (!isAsciiTabOrNewline(c)) input_.push_back(c);
    }
  }

  std::expected<void, ParseError> run();

 private:
  // The cast through unsigned char matters: where char is signed, a 0xFF byte would otherwise turn
  // into -1 and look like the end of input.
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  // The input after the current code point ("remaining" in the Standard).
  std::string_view remaining() const {
    // At end of input pointer_ + 1 is one past the size, where substr would throw, so that case
    // yields an empty view.
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view{};
  }
  // The input from the current code point on.
  std::string_view fromPointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here <= input_.size() ? std::string_view(input_).substr(here) : std::string_view{};
  }
  // Reads the scheme of the URL being built, so the answer is meaningful only once a state has
  // stored that scheme.
  bool special() const { return url_.isSpecial(); }

  std::string input_;
  // May be null. It is read only during run(), and what is needed from it is copied into url_.
  const Url* base_;
  // Filled in as states complete, not at the end. parse() passes a fresh Url, while the setters
  // pass the live object.
  Url& url_;
  std::optional<ParserState> override_;
  // Signed because a state may step back to -1, which the loop's increment turns into index 0.
  std::ptrdiff_t pointer_ = 0;
  // Holds the token being collected. States that finish a token clear it before moving on, apart
  // from the drive letter case in FileHost.
  std::string buffer_;
  bool atSignSeen_ = false;
  bool insideBrackets_ = false;
  bool passwordTokenSeen_ = false;
};

// Each pass feeds one byte, or kEof, to the current state. A state that wants its successor to see
// the same byte decrements pointer_, cancelling the loop's increment. With an override, several
// states return as soon as their component is stored instead of moving on.
std::expected<void, ParseError> Parser::run() {
  using S = ParserState;
  S state = override_.value_or(S::SchemeStart);
  const bool hasOverride = override_.has_value();

  for (;; ++pointer_) {
    const int c = at(pointer_);
    switch (state) {
      case S::SchemeStart:
        if (c != kEof && ascii::isAlpha(static_cast<char>(c))) {
          buffer_.push_back(ascii::toLower(static_cast<char>(c)));
          state = S::Scheme;
        } else if (!hasOverride) {
          state = S::NoScheme;
          --pointer_;
        } else {
          return std::unexpected(fail("invalid scheme"));
        }
        break;

      case S::Scheme:
        if (c != kEof && (ascii::isAlphanumeric(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
          buffer_.push_back(ascii::toLower(static_cast<char>(c)));
        } else if (c == ':') {
          if (hasOverride) {
            // The three checks below refuse a scheme change but still return success with the URL
            // untouched. Special and non-special schemes cannot be swapped, so setting "foo" on an
            // http URL does nothing.
            if (url_.isSpecial() != isSpecialScheme(buffer_)) return {};
            // A file URL carries neither credentials nor a port, so one that has them cannot
            // become file.
            if ((url_.hasCredentials() || url_.port_) && buffer_ == "file") return {};
            // The other special schemes need a host, which a file URL with an empty one could not
            // supply.
            if (url_.scheme_ == "file" && url_.host_.kind == HostKind::Empty) return {};
          }
          url_.scheme_ = buffer_;
          if (hasOverride) {
            // Keeps the rule that a default port is not stored: http with port 443 switched to
            // https ends up with no port.
            if (url_.port_ && url_.port_ == defaultPort(url_.scheme_)) url_.port_.reset();
            return {};
          }
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state = S::File;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state = S::SpecialRelativeOrAuthority;
          } else if (special()) {
            state = S::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = S::PathOrAuthority;
            ++pointer_;
          } else {
            url_.opaquePath_ = true;
            url_.opaque_.clear();
            url_.path_.clear();
            state = S::OpaquePath;
          }
        } else if (!hasOverride) {
          buffer_.clear();
          state = S::NoScheme;
          // What looked like a scheme had no colon, so reading restarts from the first byte: the
          // increment takes -1 to 0. For "path/x" the buffered "path" is dropped and read again as
          // a relative reference.
          pointer_ = -1;
        } else {
          return std::unexpected(fail("invalid scheme"));
        }
        break;

      case S::NoScheme:
        // A base with an opaque path has no segments to resolve against, so the only reference it
        // accepts is one starting with "#".
        if (base_ == nullptr || (base_->opaquePath_ && c != '#')) {
          return std::unexpected(fail(base_ == nullptr ? "relative URL without a base"
                                                       : "relative URL against a base that cannot be a base"));
        } else if (base_->opaquePath_ && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.opaquePath_ = true;
          url_.opaque_ = base_->opaque_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = S::Fragment;
        } else if (base_->scheme_ != "file") {
          state = S::Relative;
          --pointer_;
        } else {
          state = S::File;
          --pointer_;
        }
        break;

      case S::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state = S::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = S::Relative;
          --pointer_;
        }
        break;

      case S::PathOrAuthority:
        if (c == '/') {
          state = S::Authority;
        } else {
          state = S::Path;
          --pointer_;
        }
        break;

      case S::Relative:
        // Must come first, because special() in the next test depends on the scheme just copied.
        url_.scheme_ = base_->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state = S::RelativeSlash;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          url_.path_ = base_->path_;
          // An empty reference stops here with the base's path and query but not its fragment. A
          // "?" replaces the query, and "#" keeps it.
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = S::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = S::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // Drops the base's last segment so the new text takes its place: "c" against "/a/b"
            // gives "/a/c".
            url_.shortenPath();
            state = S::Path;
            --pointer_;
          }
        }
        break;

      case S::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = S::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = S::Authority;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          state = S::Path;
          --pointer_;
        }
        break;

      case S::SpecialAuthoritySlashes:
        state = S::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case S::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = S::Authority;
          --pointer_;
        }
        break;

      case S::Authority:
        if (c == '@') {
          // An earlier "@" turned out to belong to the credentials, so it is put back in encoded
          // form. In "a@b@h" the second "@" turns the buffered "b" into "%40b", and the host is
          // "h".
          if (atSignSeen_) buffer_.insert(0, "%40");
          atSignSeen_ = true;
          for (char b : buffer_) {
            // Only the first colon divides name from password; the flag outlives this loop, so
            // later colons and later "@" parts go to the password.
            if (b == ':' && !passwordTokenSeen_) {
              passwordTokenSeen_ = true;
              continue;
            }
            detail::appendPercentEncoded(passwordTokenSeen_ ? url_.password_ : url_.username_, b, EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (atSignSeen_ && buffer_.empty()) return std::unexpected(fail("missing host"));
          // The buffered text after the last "@" was really host and port, so go back and read it
          // again. With "h:8" buffered at the "/", moving back 4 lands just before "h", and the
          // loop's increment then reaches it.
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state = S::Host;
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case S::Host:
      case S::Hostname:
        if (hasOverride && url_.scheme_ == "file") {
          --pointer_;
          state = S::FileHost;
        } else if (c == ':' && !insideBrackets_) {
          if (buffer_.empty()) return std::unexpected(fail("missing host"));
          if (override_ == S::Hostname) return std::unexpected(fail("unexpected port"));
          // The second argument tells parseHost whether the scheme is non-special.
          auto host = parseHost(buffer_, !special());
          if (!host) return std::unexpected(host.error());
          url_.host_ = std::move(*host);
          buffer_.clear();
          state = S::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // Leaves the delimiter for PathStart, which has to see whether it is a slash, "?" or
          // "#".
          --pointer_;
          if (special() && buffer_.empty()) return std::unexpected(fail("missing host"));
          // Emptying the host through a setter is refused while credentials or a port still depend
          // on it.
          if (hasOverride && buffer_.empty() && (url_.hasCredentials() || url_.port_)) {
            return std::unexpected(fail("missing host"));
          }
          auto host = parseHost(buffer_, !special());
          if (!host) return std::unexpected(host.error());
          url_.host_ = std::move(*host);
          buffer_.clear();
          state = S::PathStart;
          if (hasOverride) return {};
        } else {
          // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the one after "]"
          // starts the port.
          if (c == '[') insideBrackets_ = true;
          if (c == ']') insideBrackets_ = false;
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case S::Port:
        if (c != kEof && ascii::isDigit(static_cast<char>(c))) {
          // With an override any non-digit ends the number, so "8080abc" sets 8080. In a full
          // parse a stray character is an error.
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || hasOverride) {
          if (!buffer_.empty()) {
            // Leading zeros are allowed in any number, so skip them before judging
            // the length; more than five significant digits is out of range.
            const auto firstNonZero = buffer_.find_first_not_of('0');
            // All zeros leave nothing after the skip, so "000" is read as "0"; "00080" is read as
            // "80".
            const std::string_view digits = firstNonZero == std::string::npos
                                                ? std::string_view("0")
                                                : std::string_view(buffer_).substr(firstNonZero);
            std::uint32_t port = 0;
            if (digits.size() > 5) return std::unexpected(fail("port out of range"));
            for (char d : digits) port = port * 10 + static_cast<std::uint32_t>(d - '0');
            if (port > 65535) return std::unexpected(fail("port out of range"));
            if (defaultPort(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
            if (hasOverride) return {};
          }
          if (hasOverride) return std::unexpected(fail("invalid port"));
          state = S::PathStart;
          --pointer_;
        } else {
          return std::unexpected(fail("invalid port"));
        }
        break;

      case S::File:
        url_.scheme_ = "file";
        url_.host_ = Host{HostKind::Empty, {}, 0, {}};
        if (c == '/' || c == '\\') {
          state = S::FileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = S::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = S::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // A reference with its own drive letter replaces the whole base path; otherwise only
            // the last segment is dropped.
            if (!startsWithWindowsDriveLetter(fromPointer())) {
              url_.shortenPath();
            } else {
              url_.path_.clear();
            }
            state = S::Path;
            --pointer_;
          }
        } else {
          state = S::Path;
          --pointer_;
        }
        break;

      case S::FileSlash:
        if (c == '/' || c == '\\') {
          state = S::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!startsWithWindowsDriveLetter(fromPointer()) && !base_->path_.empty() &&
                isNormalizedWindowsDriveLetter(base_->path_.front())) {
              url_.path_.push_back(base_->path_.front());
            }
          }
          state = S::Path;
          --pointer_;
        }
        break;

      case S::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (!hasOverride && isWindowsDriveLetter(buffer_)) {
            // The buffer is kept: it becomes the first path segment.
            state = S::Path;
          } else if (buffer_.empty()) {
            url_.host_ = Host{HostKind::Empty, {}, 0, {}};
            if (hasOverride) return {};
            state = S::PathStart;
          } else {
            auto host = parseHost(buffer_, !special());
            if (!host) return std::unexpected(host.error());
            if (host->kind == HostKind::Domain && host->name == "localhost") {
              *host = Host{HostKind::Empty, {}, 0, {}};
            }
            url_.host_ = std::move(*host);
            if (hasOverride) return {};
            buffer_.clear();
            state = S::PathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case S::PathStart:
        if (special()) {
          state = S::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!hasOverride && c == '?') {
          url_.query_ = std::string();
          state = S::Query;
        } else if (!hasOverride && c == '#') {
          url_.fragment_ = std::string();
          state = S::Fragment;
        } else if (c != kEof) {
          state = S::Path;
          if (c != '/') --pointer_;
        } else if (hasOverride && url_.host_.kind == HostKind::None) {
          url_.path_.emplace_back();
        }
        break;

      case S::Path:
        // "?" and "#" end the path only in a full parse. In a pathname setter they are path data
        // and go through the encoder.
        if (c == kEof || c == '/' || (special() && c == '\\') || (!hasOverride && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special() && c == '\\');
          if (isDoubleDotSegment(buffer_)) {
            url_.shortenPath();
            // A final dot segment leaves a trailing slash, made by an empty last segment:
            // "/a/b/.." gives "/a/" and "/a/." gives "/a/".
            if (!slash) url_.path_.emplace_back();
          } else if (isSingleDotSegment(buffer_) && !slash) {
            url_.path_.emplace_back();
          } else if (!isSingleDotSegment(buffer_)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && isWindowsDriveLetter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path_.push_back(std::move(buffer_));
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = std::string();
            state = S::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = S::Fragment;
          }
        } else {
          detail::appendPercentEncoded(buffer_, static_cast<char>(c), EncodeSet::Path);
        }
        break;

      case S::OpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state = S::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = S::Fragment;
        } else if (c == ' ') {
          // A space just before the query or fragment is encoded so that it is not lost
          // when that query or fragment is later removed.
          const std::string_view rest = remaining();
          if (rest.starts_with('?') || rest.starts_with('#')) {
            url_.opaque_ += "%20";
          } else {
            url_.opaque_ += ' ';
          }
        } else if (c != kEof) {
          detail::appendPercentEncoded(url_.opaque_, static_cast<char>(c), EncodeSet::C0Control);
        }
        break;

      case S::Query:
        // The query is collected whole and encoded at its end, with a set chosen by scheme. With
        // an override "#" is ordinary query text.
        if ((!hasOverride && c == '#') || c == kEof) {
          const EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
          if (!url_.query_) url_.query_ = std::string();
          for (char b : buffer_) detail::appendPercentEncoded(*url_.query_, b, set);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state = S::Fragment;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case S::Fragment:
        if (c != kEof) {
          if (!url_.fragment_) url_.fragment_ = std::string();
          detail::appendPercentEncoded(*url_.fragment_, static_cast<char>(c), EncodeSet::Fragment);
        }
        break;
    }
    // Tested after the switch, so each state gets to handle kEof. A state that stepped back at the
    // end is below the size and gets another pass, letting its successor see kEof too.
    if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  return {};
}

// ---- Url ------------------------------------------------------------------------

Url Url::record(std::string_view scheme, bool opaquePath) {
  // Builds a bare record without parsing; the scheme is taken as given, with no check or
  // lowercasing.
  Url url;
  url.scheme_ = std::string(scheme);
  url.opaquePath_ = opaquePath;
  return url;
}

void Url::shortenPath() {
  if (scheme_ == "file" && path_.size() == 1 && isNormalizedWindowsDriveLetter(path_.front())) return;
  if (!path_.empty()) path_.pop_back();
}

bool Url::cannotHaveUsernamePasswordPort() const {
  return host_.kind == HostKind::None || host_.kind == HostKind::Empty || scheme_ == "file";
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::hostname() const { return serializeHost(host_); }

std::string Url::host() const {
  if (host_.kind == HostKind::None) return {};
  std::string out = serializeHost(host_);
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// Each segment brings its own leading slash: no segments give "", one empty segment gives "/", and
// "a" plus an empty one gives "/a/".
std::string Url::pathname() const {
  if (opaquePath_) return opaque_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

// Absent and empty queries both read as "" here, while href() still writes the bare "?" for an
// empty one. hash() treats fragments the same way.
std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return "#" + *fragment_;
}

std::optional<std::uint16_t> Url::portOrDefault() const {
  if (port_) return port_;
  return defaultPort(scheme_);
}

std::string Url::href() const {
  std::string out = scheme_;
  out += ':';
  if (host_.kind != HostKind::None) {
    out += "//";
    if (hasCredentials()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += serializeHost(host_);
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  }
  // Without a host, a path starting with an empty segment would read back as an authority;
  // "/." keeps it a path.
  if (host_.kind == HostKind::None && !opaquePath_ && path_.size() > 1 && path_.front().empty()) out += "/.";
  out += pathname();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL carries its creator's origin in its path; only http(s) creators count.
    auto inner = parse(pathname());
    // The recursion goes one level at most, since an http or https URL takes the branch below.
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + serializeHost(host_);
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
    return out;
  }
  return "null";
}

// ---- Setters ----------------------------------------------------------------------

std::expected<void, ParseError> Url::setHref(std::string_view value) {
  // Parsed into a separate object without a base, so a relative or invalid value leaves this URL
  // unchanged.
  auto parsed = parse(value);
  if (!parsed) return std::unexpected(parsed.error());
  *this = std::move(*parsed);
  return {};
}

bool Url::setProtocol(std::string_view value) {
  std::string input(value);
  // Lets a bare "https" end the scheme. The parser stops at the first colon, so "https:" or
  // "https:rest" works as well.
  input += ':';
  return basicParse(input, *this, ParserState::SchemeStart).has_value();
}

bool Url::setUsername(std::string_view value) {
  if (cannotHaveUsernamePasswordPort()) return false;
  // The value does not go through the parser, so its tab and newline removal does not apply here.
  username_ = percentEncode(value, EncodeSet::Userinfo);
  return true;
}

bool Url::setPassword(std::string_view value) {
  if (cannotHaveUsernamePasswordPort()) return false;
  password_ = percentEncode(value, EncodeSet::Userinfo);
  return true;
}

bool Url::setHost(std::string_view value) {
  if (opaquePath_) return false;
  return basicParse(value, *this, ParserState::Host).has_value();
}

bool Url::setHostname(std::string_view value) {
  if (opaquePath_) return false;
  return basicParse(value, *this, ParserState::Hostname).has_value();
}

bool Url::setPort(std::string_view value) {
  if (cannotHaveUsernamePasswordPort()) return false;
  // Empty means remove the port. The Port state would report an empty number as an error, so this
  // is settled first.
  if (value.empty()) {
    port_.reset();
    return true;
  }
  return basicParse(value, *this, ParserState::Port).has_value();
}

bool Url::setPathname(std::string_view value) {
  if (opaquePath_) return false;
  // The parser appends segments to path_, so the old ones have to go first.
  path_.clear();
  return basicParse(value, *this, ParserState::PathStart).has_value();
}

bool Url::setSearch(std::string_view value) {
  if (value.empty()) {
    query_.reset();
    return true;
  }
  if (value.front() == '?') value.remove_prefix(1);
  // Encoding appends to the field, so it starts empty. A lone "?" therefore leaves a present but
  // empty query, unlike "", which removes it.
  query_ = std::string();
  return basicParse(value, *this, ParserState::Query).has_value();
}

bool Url::setHash(std::string_view value) {
  if (value.empty()) {
    fragment_.reset();
    return true;
  }
  if (value.front() == '#') value.remove_prefix(1);
  fragment_ = std::string();
  return basicParse(value, *this, ParserState::Fragment).has_value();
}

// ---- Entry points ----------------------------------------------------------------

std::expected<void, ParseError> basicParse(std::string_view input, Url& url, ParserState stateOverride) {
  // These states resolve against a base URL, which a state-override run never has; the
  // Standard never starts there, and running them here would read a base that is absent.
  switch (stateOverride) {
    case ParserState::NoScheme:
    case ParserState::SpecialRelativeOrAuthority:
    case ParserState::Relative:
    case ParserState::RelativeSlash: return std::unexpected(fail("unsupported state override"));
    default: break;
  }
  // The File and FileSlash states check base_ for null themselves, so they can run without a base.
  return Parser(input, nullptr, url, stateOverride).run();
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  Url url;
  // On failure the partly filled record is discarded and only the error is returned.
  auto result = Parser(input, base, url, std::nullopt).run();
  if (!result) return std::unexpected(result.error());
  return url;
}

std::expected<Url, ParseError> parse(std::string_view input, std::string_view base) {
  auto baseUrl = parse(base);
  if (!baseUrl) return std::unexpected(ParseError{"invalid base URL"});
  // The base is a local that lives through this call; the result holds its own copies of what it
  // took.
  return parse(input, &*baseUrl);
}

bool canParse(std::string_view input, const Url* base) { return parse(input, base).has_value(); }

bool canParse(std::string_view input, std::string_view base) { return parse(input, base).has_value(); }

}  // namespace orvane::url
