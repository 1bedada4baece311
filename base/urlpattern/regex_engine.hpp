#pragma once

// The regular-expression engine behind URL patterns, kept behind a small interface so
// that the engine can be replaced without touching the pattern code.
//
// Patterns are written in ECMAScript syntax with the Unicode-sets ("v") flag, which is
// what URL patterns are defined against. The implementation translates them to PCRE2.
// PCRE2 was chosen over the alternatives because, in UTF mode, it matches by code point
// like ECMAScript's Unicode modes, supports lookbehind, named groups and lazy
// quantifiers, and exposes match and heap limits that bound catastrophic backtracking.
// std::regex offers only the pre-Unicode ECMAScript dialect (UTF-16 or byte units, no
// lookbehind, recursion that can exhaust the stack) and ICU regex lacks per-match step
// limits with the same precision. The translation step closes the remaining gaps: it
// rejects PCRE2-only syntax (verbs, recursion, possessive quantifiers, inline options)
// that ECMAScript would reject, gives "\s" and "." their ECMAScript meaning, and rewrites
// Unicode-sets class operations (intersection "&&" and subtraction "--") as lookaheads,
// which this PCRE2 release has no syntax for.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::urlpattern {

struct RegexError {
  std::string message;
};

class Regex {
 public:
  // Index 0 holds the whole match; a group that took no part in the match is empty.
  using Groups = std::vector<std::optional<std::string>>;

  virtual ~Regex() = default;

  // No match yields an empty optional; an error means the engine gave up (a match limit
  // was reached or the subject is not valid UTF-8), which callers treat as no match.
  virtual std::expected<std::optional<Groups>, RegexError> exec(std::string_view subject) const = 0;
  virtual std::expected<bool, RegexError> test(std::string_view subject) const = 0;
};

// Compiles an ECMAScript (Unicode-sets mode) pattern; ignoreCase adds the "i" flag.
std::expected<std::shared_ptr<const Regex>, RegexError> compileRegex(std::string_view pattern, bool ignoreCase);

namespace detail {
// Exposed for tests: the ECMAScript-to-PCRE2 translation on its own.
std::expected<std::string, RegexError> translateToPcre2(std::string_view ecmaPattern);
}  // namespace detail

}  // namespace orvane::urlpattern
