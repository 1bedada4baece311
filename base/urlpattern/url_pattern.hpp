#pragma once

// URL patterns after the WHATWG URL Pattern standard: a pattern per URL component
// (protocol, username, password, hostname, port, pathname, search, hash), each compiled
// to a regular expression, matched against URLs or component dictionaries.
//
// Failures that the standard reports by throwing a TypeError are error values here.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvane::url {
class Url;
}

namespace orvane::urlpattern {

class Regex;

struct Error {
  std::string message;
};

enum class Component : std::uint8_t { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
inline constexpr std::size_t kComponentCount = 8;
std::string_view componentName(Component component);

// A pattern or URL given component by component; absent members are "not given".
struct Init {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> baseURL;

  std::optional<std::string>& operator[](Component component);
  const std::optional<std::string>& operator[](Component component) const;
  friend bool operator==(const Init&, const Init&) = default;
};

struct Options {
  bool ignoreCase = false;
};

struct ComponentResult {
  std::string input;
  // In group order; a group that took no part in the match has no value.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

using Input = std::variant<std::string, Init>;

struct MatchResult {
  std::vector<Input> inputs;
  std::array<ComponentResult, kComponentCount> components;
  const ComponentResult& operator[](Component component) const {
    return components[static_cast<std::size_t>(component)];
  }
};

// Parses a constructor string ("https://example.com/*") into its components, without
// compiling them. Exposed because callers such as the remote-origin pattern adjust
// components between parsing and compiling.
std::expected<Init, Error> parseConstructorString(std::string_view input);

class UrlPattern {
 public:
  // From a constructor string, resolved against baseUrl when given. A string without a
  // protocol needs a base URL.
  static std::expected<UrlPattern, Error> create(std::string_view input,
                                                 std::optional<std::string_view> baseUrl = std::nullopt,
                                                 Options options = {});
  static std::expected<UrlPattern, Error> create(const Init& init, Options options = {});

  // The normalised pattern string of one component.
  const std::string& pattern(Component component) const;
  bool hasRegexpGroups() const;

  // Matching. An empty optional is "no match". Errors: a base URL given together with
  // a component dictionary (as the standard's TypeError), or a regular expression that
  // exceeded the engine's limits.
  std::expected<std::optional<MatchResult>, Error> exec(std::string_view url,
                                                        std::optional<std::string_view> baseUrl = std::nullopt) const;
  std::expected<std::optional<MatchResult>, Error> exec(const Init& input,
                                                        std::optional<std::string_view> baseUrl = std::nullopt) const;
  std::expected<bool, Error> test(std::string_view url, std::optional<std::string_view> baseUrl = std::nullopt) const;
  std::expected<bool, Error> test(const Init& input, std::optional<std::string_view> baseUrl = std::nullopt) const;
  // Matches an already parsed URL without collecting groups.
  std::expected<bool, Error> test(const url::Url& url) const;

 private:
  struct CompiledComponent {
    std::string patternString;
    std::shared_ptr<const Regex> regex;
    std::vector<std::string> names;
    bool hasRegexpGroups = false;
    // The pattern is the bare "*": it admits every input without running the engine.
    bool matchesEverything = false;
    // The pattern is plain text compared case-sensitively: equality decides the match.
    std::optional<std::string> exactText;
  };
  using Values = std::array<std::string, kComponentCount>;

  static std::expected<CompiledComponent, Error> compileComponent(std::string_view input, Component component,
                                                                  bool protocolIsSpecial, bool ignoreCase);
  std::expected<std::optional<MatchResult>, Error> execValues(const Values& values, std::vector<Input> inputs,
                                                              bool collectGroups) const;

  std::array<CompiledComponent, kComponentCount> components_;
};

}  // namespace orvane::urlpattern
