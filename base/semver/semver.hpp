#pragma once
// Semantic Versioning 2.0.0 versions: a strict parser, a writer that round-trips, and a
// total order that also ranks build metadata so that a rebuild of the same release can be
// offered as an update.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::semver {

struct ParseError {
  // Short English text; callers pass it on unchanged, so it must make sense on its own.
  std::string message;

  friend bool operator==(const ParseError&, const ParseError&) = default;
};

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after "-" and after "+", in their written order.
  std::vector<std::string> preRelease;
  std::vector<std::string> build;

  // Accepts exactly major.minor.patch[-pre][+build]: no surrounding white space, no
  // leading "v", no leading zeros in the three numbers or in numeric pre-release
  // identifiers, and no empty identifiers.
  static std::expected<Version, ParseError> parse(std::string_view text);

  std::string toString() const;

  // Every part takes part in equality, build metadata included.
  friend bool operator==(const Version&, const Version&) = default;
  // Precedence first; versions of equal precedence are then ordered by build metadata,
  // so two versions compare equal only when they are written identically.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

}  // namespace orvane::semver
