/*
 * Parses, writes and orders semantic versions. Version::parse hands the text to a Parser, which
 * moves one cursor from left to right through the three numbers, the optional pre-release and the
 * optional build metadata, and stops at the first error. Ordering compares the numbers first, then
 * the pre-release lists, then the build lists, with both kinds of list going through
 * compareIdentifierLists. Identifiers stay as text throughout, so writing gives back the exact
 * spelling and numeric comparison has no size limit.
 */
#include "base/semver/semver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace orvane::semver {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifierChar(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

// An empty text is not numeric; all_of alone would return true for it.
bool isNumeric(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

// Messages quote the offending character. Control and non-ASCII bytes are written as
// code numbers so that the message stays readable and valid UTF-8 whatever the input was.
std::string describeChar(char c) {
  // Without the unsigned cast, bytes from 0x80 up could be negative and would not print as two hex
  // digits.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02X}", byte);
}

ParseError error(std::string message) { return ParseError{std::move(message)}; }

// Single-use parser: pos_ is the index of the next unread byte and only moves forward, so run() is
// meant to be called once per object.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Version, ParseError> run() {
    if (text_.empty()) return std::unexpected(error("empty string, expected a semantic version"));
    Version v;
    auto major = number("major version number");
    if (!major) return std::unexpected(major.error());
    v.major = *major;
    if (auto dot = expectDot("major version number"); !dot) return std::unexpected(dot.error());
    auto minor = number("minor version number");
    if (!minor) return std::unexpected(minor.error());
    v.minor = *minor;
    if (auto dot = expectDot("minor version number"); !dot) return std::unexpected(dot.error());
    auto patch = number("patch version number");
    if (!patch) return std::unexpected(patch.error());
    v.patch = *patch;

    // At the end of input peek() gives '\0', which matches neither lead character, so "1.2.3"
    // skips both optional parts. The pre-release must be tried first: in "1.2.3+a-b" the '-'
    // belongs to the build metadata.
    if (peek() == '-') {
      ++pos_;
      auto pre = identifiers("pre-release version", true);
      if (!pre) return std::unexpected(pre.error());
      v.preRelease = std::move(*pre);
    }
    if (peek() == '+') {
      ++pos_;
      auto build = identifiers("build metadata", false);
      if (!build) return std::unexpected(build.error());
      v.build = std::move(*build);
    }
    // Whatever the steps above did not consume is an error. The vectors tell which part came last,
    // since a part that parsed successfully holds at least one identifier.
    if (pos_ < text_.size()) {
      const char* after = !v.build.empty()        ? "build metadata"
                          : !v.preRelease.empty() ? "pre-release version"
                                                  : "patch version number";
      return std::unexpected(error(fmt::format("unexpected character {} after {}", describeChar(text_[pos_]), after)));
    }
    return v;
  }

 private:
  // A real NUL byte in the input also reads as '\0', so code that must tell the two apart asks
  // atEnd() or compares pos_ with the size.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool atEnd() const { return pos_ >= text_.size(); }

  std::expected<std::uint64_t, ParseError> number(std::string_view part) {
    if (atEnd()) return std::unexpected(error(fmt::format("unexpected end of input while parsing {}", part)));
    if (!isDigit(peek())) {
      return std::unexpected(
          error(fmt::format("unexpected character {} while parsing {}", describeChar(peek()), part)));
    }
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    bool overflow = false;
    while (!atEnd() && isDigit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // Tests before multiplying whether value * 10 + digit would pass the 64-bit maximum. With
      // value 1844674407370955161, digit 5 gives a limit of 1844674407370955161 and fits exactly,
      // while digit 6 lowers the limit to 1844674407370955160 and sets the flag. The loop keeps
      // reading so that the whole digit run is consumed; the wrapped value is never returned.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      value = value * 10 + digit;
      ++pos_;
    }
    // A lone "0" is valid, so only runs of two or more digits are checked. This comes before the
    // overflow check, so a long run that starts with zero is reported for its zero.
    if (pos_ - start > 1 && text_[start] == '0') {
      return std::unexpected(error(fmt::format("invalid leading zero in {}", part)));
    }
    if (overflow) {
      return std::unexpected(error(fmt::format("value of {} exceeds the largest supported number", part)));
    }
    return value;
  }

  std::expected<void, ParseError> expectDot(std::string_view after) {
    if (atEnd()) return std::unexpected(error(fmt::format("unexpected end of input after {}", after)));
    if (peek() != '.') {
      return std::unexpected(error(fmt::format("unexpected character {} after {}", describeChar(peek()), after)));
    }
    ++pos_;
    return {};
  }

  // Reads dot-separated identifiers up to the next '+' or the end of input. Anything else
  // is left for the caller, which reports it as trailing input.
  std::expected<std::vector<std::string>, ParseError> identifiers(std::string_view part,
                                                                  bool numericNeedsNoLeadingZero) {
    std::vector<std::string> out;
    while (true) {
      const std::size_t start = pos_;
      while (!atEnd() && isIdentifierChar(peek())) ++pos_;
      const std::string_view ident = text_.substr(start, pos_ - start);
      if (ident.empty()) {
        // An empty identifier has two causes. A '.', a '+' or the end of input means nothing was
        // written there, as in "1.2.3-a..b"; any other character is itself the problem and is
        // quoted.
        if (!atEnd() && peek() != '.' && peek() != '+') {
          return std::unexpected(
              error(fmt::format("unexpected character {} while parsing {}", describeChar(peek()), part)));
        }
        return std::unexpected(error(fmt::format("empty identifier in {}", part)));
      }
      // Only purely numeric identifiers are restricted: "01" fails, while "0" and "0a" pass.
      if (numericNeedsNoLeadingZero && ident.size() > 1 && ident[0] == '0' && isNumeric(ident)) {
        return std::unexpected(error(fmt::format("invalid leading zero in {} identifier", part)));
      }
      out.emplace_back(ident);
      // Stepping over the dot commits to another identifier, so a trailing dot as in "1.2.3-a."
      // ends in the empty identifier error on the next round.
      if (peek() != '.') return out;
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Compares two all-digit texts by value without converting them, so identifiers of any
// length work. Leading zeros are skipped first; build metadata may carry them.
std::strong_ordering compareNumeric(std::string_view a, std::string_view b) {
  const auto stripZeros = [](std::string_view s) {
    const auto first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  const std::string_view x = stripZeros(a);
  const std::string_view y = stripZeros(b);
  // Without leading zeros the longer number is the larger one, so "10" beats "2". At equal length,
  // character order is the same as numeric order. Zero in any spelling becomes an empty text and
  // ranks below everything else.
  if (x.size() != y.size()) return x.size() <=> y.size();
  return x.compare(y) <=> 0;
}

// The first differing identifier decides. Numbers compare by value, other texts by byte, and a
// number ranks below a text.
std::strong_ordering compareIdentifierLists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const bool aNum = isNumeric(a[i]);
    const bool bNum = isNumeric(b[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (aNum && bNum) {
      order = compareNumeric(a[i], b[i]);
      // Equal values written differently ("7" and "007", possible in build metadata)
      // still need an order so that only identical versions compare equal; the shorter
      // text ranks first.
      if (order == 0) order = a[i].size() <=> b[i].size();
    } else if (aNum != bNum) {
      order = aNum ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = a[i].compare(b[i]) <=> 0;
    }
    if (order != 0) return order;
  }
  // When all shared positions are equal the shorter list ranks first, so "alpha" comes before
  // "alpha.1", and a version without build metadata comes before the same version with some.
  return a.size() <=> b.size();
}

}  // namespace

std::expected<Version, ParseError> Version::parse(std::string_view text) { return Parser(text).run(); }

std::string Version::toString() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  const auto append = [&out](char lead, const std::vector<std::string>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // The lead character is written only along with a first identifier, so an empty list adds
      // nothing, not even a stray '-' or '+'.
      out += i == 0 ? lead : '.';
      out += parts[i];
    }
  };
  append('-', preRelease);
  append('+', build);
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.preRelease.empty() != b.preRelease.empty()) {
    return a.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Both lists are empty or both are filled here. The check above is needed because the list
  // comparison alone would rank an empty list first, placing 1.0.0 before 1.0.0-rc.1.
  if (auto c = compareIdentifierLists(a.preRelease, b.preRelease); c != 0) return c;
  return compareIdentifierLists(a.build, b.build);
}

}  // namespace orvane::semver
