/*
 * Compiles a URL pattern into eight per-component matchers and runs URLs against them. A pattern
 * string is first cut into an Init by a token-driven state machine, while a caller's Init skips
 * that step; both then go through processInit, which merges in a base URL, and through
 * compileComponent, which yields a regex plus shortcuts for trivial patterns. Matching reduces the
 * input to eight canonical strings in Component order and hands them to execValues, which stops at
 * the first component that fails. Pattern text and URL input share the canonicalize helpers, so
 * both sides are compared in the same normal form. Results have three outcomes: an error, an empty
 * optional or false for no match, and a match.
 */
#include "base/urlpattern/url_pattern.hpp"

#include <fmt/format.h>

#include "base/url/url.hpp"
#include "base/urlpattern/pattern_parser.hpp"
#include "base/urlpattern/regex_engine.hpp"
#include "base/utf8/utf8.hpp"

namespace orvane::urlpattern {
namespace {

// Lists the components in the order that also indexes Values, components_ and the table in
// componentName, so a reordering here has to be made in those places and in valuesOf too.
constexpr std::array<Component, kComponentCount> kComponents = {
    Component::Protocol, Component::Username, Component::Password, Component::Hostname,
    Component::Port,     Component::Pathname, Component::Search,   Component::Hash};

std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

std::string invalidComponent(Component component, std::string_view why) {
  return fmt::format("invalid {} in URL pattern: {}", componentName(component), why);
}

// ---- Canonicalisation of component text through the URL parser ----------------------

using Canonical = std::expected<std::string, Error>;

// Puts the text in the scheme position of a throwaway URL and reads back what the parser made of
// it, so "HTTPS" comes back as "https". Empty text is returned early because "://dummy.invalid/"
// has no scheme to parse.
Canonical canonicalizeProtocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = url::parse(fmt::format("{}://dummy.invalid/", value));
  if (!parsed) return fail("invalid protocol");
  return parsed->scheme();
}

// Built once on first use and then shared. Callers copy it before calling a setter or parser on
// it, so one canonicalisation can't leak into the next. It has a host because the URL Standard
// ignores credentials set on a URL without one.
const url::Url& dummyUrl() {
  static const url::Url dummy = *url::parse("https://dummy.invalid/");
  return dummy;
}

Canonical canonicalizeUsername(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummyUrl();
  if (!dummy.setUsername(value)) return fail("invalid username");
  return dummy.username();
}

Canonical canonicalizePassword(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummyUrl();
  if (!dummy.setPassword(value)) return fail("invalid password");
  return dummy.password();
}

// Runs just the parser's hostname state over a copy of the https dummy, so the text gets the host
// rules of a special scheme whatever protocol the pattern names.
Canonical canonicalizeHostname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummyUrl();
  if (!url::basicParse(value, dummy, url::ParserState::Hostname)) return fail("invalid hostname");
  return url::serializeHost(dummy.hostRecord());
}

// Checks characters only and lowercases hex digits, so "[::AB" becomes "[::ab". It doesn't ask for
// a complete address, because the pattern parser may pass it fragments of fixed text around groups
// and wildcards.
Canonical canonicalizeIpv6Hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return fail("invalid IPv6 hostname");
    result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return result;
}

// The protocol decides whether a port is dropped as a default: with "https", "443" gives an empty
// string, while "8443" is kept.
Canonical canonicalizePort(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // Without a protocol no port is anyone's default, so "443" stays "443".
  url::Url dummy = url::Url::record(protocol.value_or(""));
  if (!url::basicParse(value, dummy, url::ParserState::Port)) return fail("invalid port");
  return dummy.port();
}

Canonical canonicalizePathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leadingSlash = value.front() == '/';
  // A relative pattern such as "foo/:bar" is canonicalised as if it were absolute and the
  // stand-in prefix removed afterwards, so that "." and ".." segments are not resolved
  // against a slash the author never wrote.
  const std::string modified = leadingSlash ? std::string(value) : fmt::format("/-{}", value);
  url::Url dummy = url::Url::record("https");
  if (!url::basicParse(modified, dummy, url::ParserState::PathStart)) return fail("invalid pathname");
  std::string result = dummy.pathname();
  if (!leadingSlash) result.erase(0, std::min<std::size_t>(2, result.size()));
  return result;
}

// Used for schemes that aren't special, where the path is one opaque string. It isn't split into
// segments, so the dots in "a/../b" are kept rather than resolved.
Canonical canonicalizeOpaquePathname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = url::Url::record("", true);
  if (!url::basicParse(value, dummy, url::ParserState::OpaquePath)) return fail("invalid pathname");
  return dummy.pathname();
}

Canonical canonicalizeSearch(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = url::Url::record("");
  if (!url::basicParse(value, dummy, url::ParserState::Query)) return fail("invalid search");
  return dummy.query().value_or("");
}

Canonical canonicalizeHash(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = url::Url::record("");
  if (!url::basicParse(value, dummy, url::ParserState::Fragment)) return fail("invalid hash");
  return dummy.fragment().value_or("");
}

bool isSpecialScheme(std::string_view scheme) { return url::isSpecialScheme(scheme); }

// Compares literal text, so it holds for "https" with "443" but not for a protocol pattern such as
// "http{s}?", which isn't itself a special scheme name.
bool isDefaultPort(std::string_view protocol, std::string_view port) {
  if (!isSpecialScheme(protocol)) return false;
  const auto standard = url::defaultPort(protocol);
  return standard.has_value() && port == std::to_string(*standard);
}

// ---- Component compilation ------------------------------------------------------------

EncodingCallback encoderFor(Canonical (*canonicalize)(std::string_view)) {
  return [canonicalize](std::u32string_view text) -> std::expected<std::u32string, PatternError> {
    auto result = canonicalize(utf8::encode(text));
    if (!result) return std::unexpected(PatternError{result.error().message});
    auto decoded = utf8::decode(*result);
    if (!decoded) return std::unexpected(PatternError{"canonical form is not UTF-8"});
    return *decoded;
  };
}

// Gives canonicalizePort the one-argument signature encoderFor needs. A compiled port has no
// single protocol to test against, since the protocol is itself a pattern; create() clears a
// default port beforehand when the protocol is literal.
Canonical canonicalizePortWithoutProtocol(std::string_view value) { return canonicalizePort(value, std::nullopt); }

// Recognises an IPv6 host by its opening bracket, written plainly as "[::1]", inside a group as
// "{[::1]}", or escaped as "\[::1]". Text shorter than two characters can't hold a bracketed
// address.
bool hostnamePatternIsIpv6(std::u32string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// Pairs the canonicalizer for fixed text with the parsing options of one component. The same
// options must be used for parsing, regex generation and pattern string generation, which is why
// they travel together.
struct ComponentPlan {
  EncodingCallback encode;
  PatternOptions options;
};

// Chooses how a component is parsed and encoded. ignoreCase reaches pathname, search and hash
// only; the other components keep the case setting of their default options.
ComponentPlan planFor(Component component, std::u32string_view input, bool protocolIsSpecial, bool ignoreCase) {
  switch (component) {
    case Component::Protocol: return {encoderFor(canonicalizeProtocol), defaultOptions()};
    case Component::Username: return {encoderFor(canonicalizeUsername), defaultOptions()};
    case Component::Password: return {encoderFor(canonicalizePassword), defaultOptions()};
    case Component::Hostname:
      if (hostnamePatternIsIpv6(input)) return {encoderFor(canonicalizeIpv6Hostname), hostnameOptions()};
      return {encoderFor(canonicalizeHostname), hostnameOptions()};
    case Component::Port: return {encoderFor(canonicalizePortWithoutProtocol), defaultOptions()};
    case Component::Pathname: {
      // With a special protocol the path is hierarchical and uses the pathname options; otherwise
      // it is opaque and falls back to the default options, as the text has no segments to split
      // on.
      if (protocolIsSpecial) {
        PatternOptions options = pathnameOptions();
        options.ignoreCase = ignoreCase;
        return {encoderFor(canonicalizePathname), options};
      }
      PatternOptions options = defaultOptions();
      options.ignoreCase = ignoreCase;
      return {encoderFor(canonicalizeOpaquePathname), options};
    }
    case Component::Search:
    case Component::Hash: {
      PatternOptions options = defaultOptions();
      options.ignoreCase = ignoreCase;
      return {encoderFor(component == Component::Search ? canonicalizeSearch : canonicalizeHash), options};
    }
  }
  // Not reached for the eight enumerators, which all return above; it gives the function a value
  // on the path after the switch.
  return {encoderFor(canonicalizeProtocol), defaultOptions()};
}

// Looks for the characters that "." doesn't match in an ECMAScript regex: LF, CR, and U+2028 and
// U+2029 in their UTF-8 form. execValues needs this to know when the full wildcard shortcut would
// differ from the regex.
bool containsLineTerminator(std::string_view text) {
  return text.find_first_of("\n\r") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos ||
         text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Whether a compiled protocol pattern admits one of the special schemes; this decides
// whether the pathname is parsed as a hierarchical or an opaque path.
std::expected<bool, Error> matchesSpecialScheme(std::u32string_view protocolPattern) {
  auto parts = parsePatternString(protocolPattern, defaultOptions(), encoderFor(canonicalizeProtocol));
  if (!parts) return fail(invalidComponent(Component::Protocol, parts.error().message));
  const auto generated = generateRegex(*parts, defaultOptions());
  auto regex = compileRegex(utf8::encode(generated.source), false);
  if (!regex) return fail(invalidComponent(Component::Protocol, regex.error().message));
  // The compiled protocol is tried against real scheme names because it may be a pattern:
  // "http{s}?" and "*" both admit "http", so both count as special. A failed regex run on one
  // scheme is treated as no match and the next is tried.
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    auto matched = (*regex)->test(scheme);
    if (matched && *matched) return true;
  }
  return false;
}

// ---- Constructor-string parser ----------------------------------------------------------

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::u32string input) : input_(std::move(input)) {}

  std::expected<Init, Error> run() {
    // Lenient tokenizing lets ordinary URL punctuation that isn't valid pattern syntax through as
    // tokens, since at this stage the string hasn't yet been cut into separate patterns.
    auto tokens = tokenize(input_, TokenizePolicy::Lenient);
    if (!tokens) return fail(tokens.error().message);
    tokens_ = std::move(*tokens);
    while (tokenIndex_ < tokens_.size()) {
      // Reset on each turn. changeState and rewind set it to 0 because they have already placed
      // tokenIndex_ on the next token to read, and adding 1 would skip that token.
      tokenIncrement_ = 1;
      if (tokens_[tokenIndex_].type == TokenType::End) {
        // No protocol suffix was found, so the string is relative. It is read again from the start
        // as a hash, a search or a pathname: "?q" becomes a search with its "?" skipped, while
        // "foo/bar" keeps all its text.
        if (state_ == State::Init) {
          rewind();
          if (isHashPrefix()) {
            changeState(State::Hash, 1);
          } else if (isSearchPrefix()) {
            changeState(State::Search, 1);
          } else {
            changeState(State::Pathname, 0);
          }
          tokenIndex_ += tokenIncrement_;
          continue;
        }
        if (state_ == State::Authority) {
          rewindAndSetState(State::Hostname);
          tokenIndex_ += tokenIncrement_;
          continue;
        }
        changeState(State::Done, 0);
        break;
      }
      // Tokens inside "{...}" are passed over, so a delimiter there doesn't end the component. The
      // closing brace falls through to step() once the depth has been lowered.
      if (isGroupOpen()) {
        ++groupDepth_;
        tokenIndex_ += tokenIncrement_;
        continue;
      }
      if (groupDepth_ > 0) {
        if (isGroupClose()) {
          --groupDepth_;
        } else {
          tokenIndex_ += tokenIncrement_;
          continue;
        }
      }
      if (auto r = step(); !r) return std::unexpected(r.error());
      tokenIndex_ += tokenIncrement_;
    }
    // A host name given without a port means the default port, not any port.
    if (result_.hostname.has_value() && !result_.port.has_value()) result_.port = "";
    return std::move(result_);
  }

 private:
  enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

  // Handles one token outside a group. A token that isn't a delimiter for the current state leaves
  // everything unchanged, and the component simply grows by it.
  std::expected<void, Error> step() {
    switch (state_) {
      case State::Init:
        if (isProtocolSuffix()) rewindAndSetState(State::Protocol);
        break;
      case State::Protocol:
        if (isProtocolSuffix()) {
          // Must run before changeState, because componentText() measures from componentStart_,
          // which changeState moves. The answer picks the next state here and the default pathname
          // later.
          auto special = matchesSpecialScheme(componentText());
          if (!special) return std::unexpected(special.error());
          protocolIsSpecial_ = *special;
          State next = State::Pathname;
          std::size_t skip = 1;
          if (nextIsAuthoritySlashes()) {
            next = State::Authority;
            skip = 3;
          } else if (protocolIsSpecial_) {
            next = State::Authority;
          }
          changeState(next, skip);
        }
        break;
      case State::Authority:
        // An authority may or may not start with credentials, and that is known only once "@" or
        // the end of the authority is seen. Either way the text is scanned again from its start
        // under the right state.
        if (isIdentityTerminator()) {
          rewindAndSetState(State::Username);
        } else if (isPathnameStart() || isSearchPrefix() || isHashPrefix()) {
          rewindAndSetState(State::Hostname);
        }
        break;
      case State::Username:
        if (isPasswordPrefix()) {
          changeState(State::Password, 1);
        } else if (isIdentityTerminator()) {
          changeState(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (isIdentityTerminator()) changeState(State::Hostname, 1);
        break;
      case State::Hostname:
        // Tracks brackets so that the colons of an IPv6 address aren't taken for a port separator.
        // In "[::1]:80" only the last colon is met at depth 0 and starts the port.
        if (isNonSpecialPatternChar(tokenIndex_, U'[')) {
          ++ipv6BracketDepth_;
        } else if (isNonSpecialPatternChar(tokenIndex_, U']')) {
          if (ipv6BracketDepth_ > 0) --ipv6BracketDepth_;
        } else if (isNonSpecialPatternChar(tokenIndex_, U':') && ipv6BracketDepth_ == 0) {
          changeState(State::Port, 1);
        } else if (isPathnameStart()) {
          changeState(State::Pathname, 0);
        } else if (isSearchPrefix()) {
          changeState(State::Search, 1);
        } else if (isHashPrefix()) {
          changeState(State::Hash, 1);
        }
        break;
      case State::Port:
        if (isPathnameStart()) {
          changeState(State::Pathname, 0);
        } else if (isSearchPrefix()) {
          changeState(State::Search, 1);
        } else if (isHashPrefix()) {
          changeState(State::Hash, 1);
        }
        break;
      case State::Pathname:
        if (isSearchPrefix()) {
          changeState(State::Search, 1);
        } else if (isHashPrefix()) {
          changeState(State::Hash, 1);
        }
        break;
      case State::Search:
        if (isHashPrefix()) changeState(State::Hash, 1);
        break;
      case State::Hash:
      case State::Done: break;
    }
    return {};
  }

  // Returns null for Init, Authority and Done, which have no component of their own, so
  // changeState stores nothing when it leaves them.
  std::optional<std::string>* fieldFor(State state) {
    switch (state) {
      case State::Protocol: return &result_.protocol;
      case State::Username: return &result_.username;
      case State::Password: return &result_.password;
      case State::Hostname: return &result_.hostname;
      case State::Port: return &result_.port;
      case State::Pathname: return &result_.pathname;
      case State::Search: return &result_.search;
      case State::Hash: return &result_.hash;
      default: return nullptr;
    }
  }

  // Closes the current component and opens newState. The text is saved first, while state_,
  // componentStart_ and tokenIndex_ still describe the old component; skip then steps over the
  // delimiter, which belongs to neither side.
  void changeState(State newState, std::size_t skip) {
    if (auto* field = fieldFor(state_)) *field = utf8::encode(componentText());
    const auto in = [](State s, std::initializer_list<State> set) {
      for (State candidate : set) {
        if (candidate == s) return true;
      }
      return false;
    };
    if (state_ != State::Init && newState != State::Done) {
      if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password}) &&
          in(newState, {State::Port, State::Pathname, State::Search, State::Hash}) && !result_.hostname) {
        result_.hostname = "";
      }
      if (in(state_,
             {State::Protocol, State::Authority, State::Username, State::Password, State::Hostname, State::Port}) &&
          in(newState, {State::Search, State::Hash}) && !result_.pathname) {
        result_.pathname = protocolIsSpecial_ ? "/" : "";
      }
      if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password, State::Hostname, State::Port,
                      State::Pathname}) &&
          newState == State::Hash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = newState;
    tokenIndex_ += skip;
    componentStart_ = tokenIndex_;
    tokenIncrement_ = 0;
  }

  void rewind() {
    tokenIndex_ = componentStart_;
    tokenIncrement_ = 0;
  }
  void rewindAndSetState(State state) {
    rewind();
    state_ = state;
  }

  // Allows the look-ahead in nextIsAuthoritySlashes to run past the end by answering with the last
  // token. It needs a non-empty tokens_, which holds inside the loop of run().
  const Token& safeToken(std::size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    return tokens_.back();
  }
  // True if the token stands for this literal character and not for pattern syntax. InvalidChar is
  // accepted too, so a delimiter the lenient tokenizer couldn't fit into any syntax still
  // separates components.
  bool isNonSpecialPatternChar(std::size_t index, char32_t value) const {
    const Token& token = safeToken(index);
    if (token.value.size() != 1 || token.value[0] != value) return false;
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }
  bool isProtocolSuffix() const { return isNonSpecialPatternChar(tokenIndex_, U':'); }
  bool nextIsAuthoritySlashes() const {
    return isNonSpecialPatternChar(tokenIndex_ + 1, U'/') && isNonSpecialPatternChar(tokenIndex_ + 2, U'/');
  }
  bool isIdentityTerminator() const { return isNonSpecialPatternChar(tokenIndex_, U'@'); }
  bool isPasswordPrefix() const { return isNonSpecialPatternChar(tokenIndex_, U':'); }
  bool isPathnameStart() const { return isNonSpecialPatternChar(tokenIndex_, U'/'); }
  bool isHashPrefix() const { return isNonSpecialPatternChar(tokenIndex_, U'#'); }
  // A "?" that was tokenized as a modifier is still a search prefix if there is nothing before it
  // to modify. In "/foo?bar" it follows a plain character and starts the search, but in "/:id?" it
  // follows a name and makes it optional.
  bool isSearchPrefix() const {
    if (isNonSpecialPatternChar(tokenIndex_, U'?')) return true;
    if (tokens_[tokenIndex_].value != U"?") return false;
    if (tokenIndex_ == 0) return true;
    // A "?" after a name, group or wildcard is that part's modifier, not a search.
    const TokenType previous = safeToken(tokenIndex_ - 1).type;
    return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close &&
           previous != TokenType::Asterisk;
  }
  bool isGroupOpen() const { return tokens_[tokenIndex_].type == TokenType::Open; }
  bool isGroupClose() const { return tokens_[tokenIndex_].type == TokenType::Close; }

  // Slices the source between two tokens instead of joining token values, so braces, backslashes
  // and group syntax stay as written for the later pattern parse. The current token is excluded,
  // and an empty span gives an empty string.
  std::u32string componentText() const {
    const std::size_t start = safeToken(componentStart_).index;
    const std::size_t end = tokens_[tokenIndex_].index;
    return input_.substr(start, end > start ? end - start : 0);
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  Init result_;
  std::size_t componentStart_ = 0;
  std::size_t tokenIndex_ = 0;
  std::size_t tokenIncrement_ = 1;
  std::size_t groupDepth_ = 0;
  std::size_t ipv6BracketDepth_ = 0;
  bool protocolIsSpecial_ = false;
  State state_ = State::Init;
};

// ---- URLPatternInit processing -------------------------------------------------------------

enum class InitType { Pattern, Url };

// Base URL text is literal, so for a pattern its special characters are escaped; otherwise a "*"
// in the base path would turn into a wildcard. For URL input it is used unchanged.
std::string processBaseUrlString(std::string_view input, InitType type) {
  if (type != InitType::Pattern) return std::string(input);
  auto decoded = utf8::decode(input);
  if (!decoded) return std::string(input);
  return utf8::encode(escapePatternString(*decoded));
}

// In a pattern the leading slash may be escaped or grouped, so "\/foo" and "{/foo}" also count as
// absolute. In URL input those characters are plain text and the path is relative.
bool isAbsolutePathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  return input.size() >= 2 && (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Merges init over the base URL and the defaults. In Pattern mode values are copied as written,
// because encoding happens per fixed part during compilation; in Url mode they are canonicalised
// here and the first failure ends the merge.
std::expected<Init, Error> processInit(const Init& init, InitType type, const Init& defaults) {
  Init result = defaults;
  std::optional<url::Url> baseUrl;
  const auto has = [&init](std::initializer_list<Component> components) {
    for (Component c : components) {
      if (init[c].has_value()) return true;
    }
    return false;
  };
  using C = Component;
  if (init.baseURL) {
    auto parsed = url::parse(*init.baseURL);
    if (!parsed) return fail("invalid base URL");
    baseUrl = std::move(*parsed);
    const url::Url& base = *baseUrl;
    if (!init.protocol) result.protocol = processBaseUrlString(base.scheme(), type);
    // A component is inherited only if neither it nor a more significant one was given. With
    // pathname set, protocol, hostname and port still come from the base, but search and hash
    // don't. An empty string counts as given. Credentials are never inherited into a pattern, so
    // there they end up as "*".
    if (type != InitType::Pattern && !has({C::Protocol, C::Hostname, C::Port, C::Username})) {
      result.username = processBaseUrlString(base.username(), type);
    }
    if (type != InitType::Pattern && !has({C::Protocol, C::Hostname, C::Port, C::Username, C::Password})) {
      result.password = processBaseUrlString(base.password(), type);
    }
    if (!has({C::Protocol, C::Hostname})) {
      result.hostname = processBaseUrlString(url::serializeHost(base.hostRecord()), type);
    }
    if (!has({C::Protocol, C::Hostname, C::Port})) result.port = base.port();
    if (!has({C::Protocol, C::Hostname, C::Port, C::Pathname})) {
      result.pathname = processBaseUrlString(base.pathname(), type);
    }
    if (!has({C::Protocol, C::Hostname, C::Port, C::Pathname, C::Search})) {
      result.search = processBaseUrlString(base.query().value_or(""), type);
    }
    if (!has({C::Protocol, C::Hostname, C::Port, C::Pathname, C::Search, C::Hash})) {
      result.hash = processBaseUrlString(base.fragment().value_or(""), type);
    }
  }
  const bool pattern = type == InitType::Pattern;
  // Protocol is settled first because the port and pathname steps below read result.protocol. One
  // trailing ":" is dropped, so "https:" and "https" mean the same.
  if (init.protocol) {
    std::string stripped = *init.protocol;
    if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
    if (pattern) {
      result.protocol = stripped;
    } else {
      auto canonical = canonicalizeProtocol(stripped);
      if (!canonical) return std::unexpected(canonical.error());
      result.protocol = *canonical;
    }
  }
  const auto apply = [&](const std::optional<std::string>& value, std::optional<std::string>& target,
                         Canonical (*canonicalize)(std::string_view)) -> std::expected<void, Error> {
    if (!value) return {};
    if (pattern) {
      target = *value;
      return {};
    }
    auto canonical = canonicalize(*value);
    if (!canonical) return std::unexpected(canonical.error());
    target = *canonical;
    return {};
  };
  if (auto r = apply(init.username, result.username, canonicalizeUsername); !r) return std::unexpected(r.error());
  if (auto r = apply(init.password, result.password, canonicalizePassword); !r) return std::unexpected(r.error());
  if (auto r = apply(init.hostname, result.hostname, canonicalizeHostname); !r) return std::unexpected(r.error());
  // Handled apart from apply because canonicalizePort also needs the protocol, which may have come
  // from init, the base URL or the defaults.
  if (init.port) {
    if (pattern) {
      result.port = *init.port;
    } else {
      auto canonical = canonicalizePort(*init.port, result.protocol);
      if (!canonical) return std::unexpected(canonical.error());
      result.port = *canonical;
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // Resolves a relative path against the directory of the base path: with base "/a/b" and
    // pathname "c", everything up to the last slash is kept, giving "/a/c". An opaque base path
    // has no directories and is not used.
    if (baseUrl && !baseUrl->hasOpaquePath() && !isAbsolutePathname(pathname, type)) {
      const std::string basePath = processBaseUrlString(baseUrl->pathname(), type);
      const auto slash = basePath.rfind('/');
      if (slash != std::string::npos) pathname = basePath.substr(0, slash + 1) + pathname;
    }
    if (pattern) {
      result.pathname = pathname;
    } else {
      // An empty protocol is treated like a special one, so URL input given without a protocol has
      // its pathname canonicalised as hierarchical.
      const std::string protocol = result.protocol.value_or("");
      auto canonical = protocol.empty() || isSpecialScheme(protocol) ? canonicalizePathname(pathname)
                                                                     : canonicalizeOpaquePathname(pathname);
      if (!canonical) return std::unexpected(canonical.error());
      result.pathname = *canonical;
    }
  }
  const auto applyStripped = [&](const std::optional<std::string>& value, char lead, std::optional<std::string>& target,
                                 Canonical (*canonicalize)(std::string_view)) -> std::expected<void, Error> {
    if (!value) return {};
    std::string stripped = *value;
    if (!stripped.empty() && stripped.front() == lead) stripped.erase(0, 1);
    return apply(stripped, target, canonicalize);
  };
  if (auto r = applyStripped(init.search, '?', result.search, canonicalizeSearch); !r)
    return std::unexpected(r.error());
  if (auto r = applyStripped(init.hash, '#', result.hash, canonicalizeHash); !r) return std::unexpected(r.error());
  return result;
}

}  // namespace

std::string_view componentName(Component component) {
  static constexpr std::array<std::string_view, kComponentCount> names = {
      "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};
  return names[static_cast<std::size_t>(component)];
}

std::optional<std::string>& Init::operator[](Component component) {
  // Shares the lookup of the const overload. The object is non-const here, so removing the const
  // that as_const added is legal.
  return const_cast<std::optional<std::string>&>(std::as_const(*this)[component]);
}

const std::optional<std::string>& Init::operator[](Component component) const {
  switch (component) {
    case Component::Protocol: return protocol;
    case Component::Username: return username;
    case Component::Password: return password;
    case Component::Hostname: return hostname;
    case Component::Port: return port;
    case Component::Pathname: return pathname;
    case Component::Search: return search;
    case Component::Hash: return hash;
  }
  return hash;
}

std::expected<Init, Error> parseConstructorString(std::string_view input) {
  auto decoded = utf8::decode(input);
  if (!decoded) return fail("URL pattern is not valid UTF-8");
  return ConstructorStringParser(std::move(*decoded)).run();
}

// Goes from pattern text to parts, and from the parts to both the regex and the normalised pattern
// string. It also records which shortcuts execValues may take instead of running the regex.
std::expected<UrlPattern::CompiledComponent, Error> UrlPattern::compileComponent(std::string_view input,
                                                                                 Component component,
                                                                                 bool protocolIsSpecial,
                                                                                 bool ignoreCase) {
  auto decoded = utf8::decode(input);
  if (!decoded) return fail(invalidComponent(component, "not valid UTF-8"));
  const ComponentPlan plan = planFor(component, *decoded, protocolIsSpecial, ignoreCase);
  auto parts = parsePatternString(*decoded, plan.options, plan.encode);
  if (!parts) return fail(invalidComponent(component, parts.error().message));
  const GeneratedRegex generated = generateRegex(*parts, plan.options);
  auto regex = compileRegex(utf8::encode(generated.source), plan.options.ignoreCase);
  if (!regex) return fail(invalidComponent(component, regex.error().message));

  CompiledComponent compiled;
  compiled.patternString = utf8::encode(generatePatternString(*parts, plan.options));
  compiled.regex = std::move(*regex);
  for (const auto& name : generated.names) compiled.names.push_back(utf8::encode(name));
  for (const auto& part : *parts) {
    if (part.type == PartType::Regexp) compiled.hasRegexpGroups = true;
  }
  // Holds for a bare "*" and nothing else around it. A prefix, suffix or modifier would make the
  // pattern demand more than arbitrary text, so such patterns go to the regex.
  compiled.matchesEverything = parts->size() == 1 && (*parts)[0].type == PartType::FullWildcard &&
                               (*parts)[0].modifier == PartModifier::None && (*parts)[0].prefix.empty() &&
                               (*parts)[0].suffix.empty();
  // A pattern made purely of unmodified fixed text can be compared as a string, which is
  // case-sensitive and so is ruled out under ignoreCase. With no parts at all allFixed stays true
  // and the text is empty, so only an empty value matches.
  if (!plan.options.ignoreCase) {
    std::u32string text;
    bool allFixed = true;
    for (const auto& part : *parts) {
      allFixed = allFixed && part.type == PartType::FixedText && part.modifier == PartModifier::None;
      text += part.value;
    }
    if (allFixed) compiled.exactText = utf8::encode(text);
  }
  return compiled;
}

std::expected<UrlPattern, Error> UrlPattern::create(std::string_view input, std::optional<std::string_view> baseUrl,
                                                    Options options) {
  auto init = parseConstructorString(input);
  if (!init) return std::unexpected(init.error());
  // Without a protocol in the string there is nothing to resolve a relative pattern against, so
  // this is an error rather than a pattern with a wildcard protocol.
  if (!baseUrl && !init->protocol) return fail("a relative URL pattern needs a base URL");
  if (baseUrl) init->baseURL = std::string(*baseUrl);
  return create(*init, options);
}

std::expected<UrlPattern, Error> UrlPattern::create(const Init& init, Options options) {
  auto processed = processInit(init, InitType::Pattern, Init{});
  if (!processed) return std::unexpected(processed.error());
  // Absent components match anything, while an empty string that was set explicitly matches only
  // an empty value. Filling them all also makes the dereferences below valid.
  for (Component c : kComponents) {
    if (!(*processed)[c]) (*processed)[c] = "*";
  }
  // URL records store a default port as an empty string, so a pattern of "https" with port "443"
  // would never match unless it is cleared the same way.
  if (isDefaultPort(*processed->protocol, *processed->port)) processed->port = "";

  UrlPattern pattern;
  auto protocolText = utf8::decode(*processed->protocol);
  if (!protocolText) return fail(invalidComponent(Component::Protocol, "not valid UTF-8"));
  // Worked out once from the finished protocol pattern, then passed to compileComponent, where it
  // decides how the pathname is parsed.
  auto protocolIsSpecial = matchesSpecialScheme(*protocolText);
  if (!protocolIsSpecial) return std::unexpected(protocolIsSpecial.error());
  for (Component c : kComponents) {
    auto compiled = compileComponent(*(*processed)[c], c, *protocolIsSpecial, options.ignoreCase);
    if (!compiled) return std::unexpected(compiled.error());
    pattern.components_[static_cast<std::size_t>(c)] = std::move(*compiled);
  }
  return pattern;
}

const std::string& UrlPattern::pattern(Component component) const {
  return components_[static_cast<std::size_t>(component)].patternString;
}

bool UrlPattern::hasRegexpGroups() const {
  for (const auto& component : components_) {
    if (component.hasRegexpGroups) return true;
  }
  return false;
}

// Checks components in order and returns an empty optional at the first mismatch. With
// collectGroups false a match still returns a MatchResult, but its component results are left
// unfilled; test() needs only its presence.
std::expected<std::optional<MatchResult>, Error> UrlPattern::execValues(const Values& values, std::vector<Input> inputs,
                                                                        bool collectGroups) const {
  MatchResult result;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    const CompiledComponent& component = components_[i];
    const std::string& value = values[i];
    ComponentResult& out = result.components[i];
    // A value with a line terminator goes on to the regex, so the shortcut never accepts something
    // the regex would reject. The lone wildcard is the single group, hence names.front().
    if (component.matchesEverything && !containsLineTerminator(value)) {
      if (collectGroups) {
        out.input = value;
        out.groups.emplace_back(component.names.front(), value);
      }
      continue;
    }
    if (component.exactText) {
      // Settles the component without the regex. Fixed text contains no groups, so only the input
      // needs recording.
      if (value != *component.exactText) return std::optional<MatchResult>{};
      if (collectGroups) out.input = value;
      continue;
    }
    if (!collectGroups) {
      auto matched = component.regex->test(value);
      if (!matched) return fail(matched.error().message);
      if (!*matched) return std::optional<MatchResult>{};
      continue;
    }
    auto matched = component.regex->exec(value);
    if (!matched) return fail(matched.error().message);
    if (!*matched) return std::optional<MatchResult>{};
    out.input = value;
    const auto& groups = **matched;
    // Entry 0 of the regex result is the whole match, so the name at g belongs to entry g + 1. A
    // group missing from the result is reported as nullopt, which keeps it distinct from one that
    // matched an empty string.
    for (std::size_t g = 0; g < component.names.size(); ++g) {
      out.groups.emplace_back(component.names[g], g + 1 < groups.size() ? groups[g + 1] : std::nullopt);
    }
  }
  result.inputs = std::move(inputs);
  return std::optional<MatchResult>(std::move(result));
}

namespace {
// The order must follow Component, since execValues pairs these strings with components_ by index.
// Absent query and fragment become empty strings, so they can't be told apart from empty ones.
std::array<std::string, kComponentCount> valuesOf(const url::Url& url) {
  return {url.scheme(), url.username(), url.password(),           url::serializeHost(url.hostRecord()),
          url.port(),   url.pathname(), url.query().value_or(""), url.fragment().value_or("")};
}
}  // namespace

// An input or base URL that doesn't parse is reported as no match, not as an error. The strings
// are recorded in inputs as the caller gave them, before any canonicalisation.
std::expected<std::optional<MatchResult>, Error> UrlPattern::exec(std::string_view input,
                                                                  std::optional<std::string_view> baseUrl) const {
  std::vector<Input> inputs{std::string(input)};
  std::optional<url::Url> base;
  if (baseUrl) {
    auto parsed = url::parse(*baseUrl);
    if (!parsed) return std::optional<MatchResult>{};
    base = std::move(*parsed);
    inputs.emplace_back(std::string(*baseUrl));
  }
  auto parsed = url::parse(input, base ? &*base : nullptr);
  if (!parsed) return std::optional<MatchResult>{};
  return execValues(valuesOf(*parsed), std::move(inputs), true);
}

std::expected<std::optional<MatchResult>, Error> UrlPattern::exec(const Init& input,
                                                                  std::optional<std::string_view> baseUrl) const {
  if (baseUrl) return fail("a base URL cannot be combined with URL components");
  // Starts all eight components as empty strings, so one the caller leaves out is matched as
  // empty. This is the opposite of create(), where an omitted component becomes "*".
  const Init empty{"", "", "", "", "", "", "", "", std::nullopt};
  auto applied = processInit(input, InitType::Url, empty);
  // Components that cannot be canonicalised cannot match any pattern.
  if (!applied) return std::optional<MatchResult>{};
  Values values;
  for (Component c : kComponents) values[static_cast<std::size_t>(c)] = (*applied)[c].value_or("");
  return execValues(values, {input}, true);
}

// Parses like exec() but takes the path without group collection, so no inputs or captures are
// copied.
std::expected<bool, Error> UrlPattern::test(std::string_view input, std::optional<std::string_view> baseUrl) const {
  std::optional<url::Url> base;
  if (baseUrl) {
    auto parsed = url::parse(*baseUrl);
    if (!parsed) return false;
    base = std::move(*parsed);
  }
  auto parsed = url::parse(input, base ? &*base : nullptr);
  if (!parsed) return false;
  return test(*parsed);
}

// Goes through the full exec(), so combining Init input with a base URL gives the same error here,
// while components that can't be canonicalised give false.
std::expected<bool, Error> UrlPattern::test(const Init& input, std::optional<std::string_view> baseUrl) const {
  auto result = exec(input, baseUrl);
  if (!result) return std::unexpected(result.error());
  return result->has_value();
}

std::expected<bool, Error> UrlPattern::test(const url::Url& url) const {
  auto result = execValues(valuesOf(url), {}, false);
  if (!result) return std::unexpected(result.error());
  return result->has_value();
}

}  // namespace orvane::urlpattern
