#pragma once

// Shell-style wildcard patterns over window and web-view labels.
//
// Syntax, matched against the whole label and case-sensitively:
//   *        any run of code points, the empty run included
//   ?        exactly one code point
//   [abc]    one code point from the set; ranges such as [a-z] are allowed
//   [!abc]   one code point not in the set
// A "]" directly after "[" or "[!" is a member of the set, and a "-" first or last in
// the set is a literal, as in POSIX shells. There is no escape character: a literal
// "*", "?" or "[" is written as a one-member class ("[*]").
//
// A malformed class ("[", "[a", "[a-", "[z-a]") is a compile error rather than a
// literal: the patterns are compiled once from built-in data, so a typo should stop
// start-up loudly instead of silently matching a different set of labels.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::wildcard {

enum class LabelPatternError {
  UnterminatedClass,  // "[" without its closing "]"
  InvalidRange,       // a range whose end is below its start, e.g. "[z-a]"
  InvalidUtf8,        // the pattern text is not valid UTF-8
};

std::string_view describe(LabelPatternError error);

class LabelPattern {
 public:
  static std::expected<LabelPattern, LabelPatternError> compile(std::string_view text);

  // True when the pattern covers the whole label. Runs in O(pattern x label) time at
  // worst, whatever the number of stars. A label that is not valid UTF-8 never matches.
  bool match(std::string_view label) const;

  const std::string& text() const { return text_; }

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Element {
    enum class Kind : std::uint8_t { Literal, AnyOne, AnyRun, Class } kind;
    bool negated = false;
    char32_t literal = 0;
    std::vector<Range> ranges;
    bool admits(char32_t c) const;
  };

  std::string text_;
  std::vector<Element> elements_;
};

}  // namespace orvane::wildcard
