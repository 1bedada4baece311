#pragma once

// The building blocks of a URL pattern component: the tokenizer, the pattern-string
// parser that turns tokens into parts, and the two generators that turn parts back into
// a regular expression and into the normalised pattern string.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::urlpattern {

struct PatternError {
  std::string message;
};

enum class TokenType : std::uint8_t {
  Open,    // "{"
  Close,   // "}"
  Regexp,  // "(...)"
  Name,    // ":name"
  Char,
  EscapedChar,    // "\x"
  OtherModifier,  // "?" or "+"
  Asterisk,
  End,
  InvalidChar,  // only produced by the lenient policy
};

struct Token {
  TokenType type;
  std::size_t index;  // code-point offset of the token in the input
  std::u32string value;
};

enum class TokenizePolicy { Strict, Lenient };

std::expected<std::vector<Token>, PatternError> tokenize(std::u32string_view input, TokenizePolicy policy);

// Whether c may appear in a group name (first is true for the name's first code point).
bool isValidNameCodePoint(char32_t c, bool first);

enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type;
  std::u32string value;  // fixed text or regular expression, by type
  PartModifier modifier = PartModifier::None;
  std::u32string name;
  std::u32string prefix;
  std::u32string suffix;
};

struct PatternOptions {
  std::u32string delimiter;  // empty or one code point
  std::u32string prefix;     // empty or one code point
  bool ignoreCase = false;
};

PatternOptions defaultOptions();
PatternOptions hostnameOptions();
PatternOptions pathnameOptions();

// Canonicalises fixed text of one component; an error makes the pattern invalid.
using EncodingCallback = std::function<std::expected<std::u32string, PatternError>(std::u32string_view)>;

std::expected<std::vector<Part>, PatternError> parsePatternString(std::u32string_view input,
                                                                  const PatternOptions& options,
                                                                  const EncodingCallback& encode);

struct GeneratedRegex {
  std::u32string source;
  std::vector<std::u32string> names;
};
GeneratedRegex generateRegex(const std::vector<Part>& parts, const PatternOptions& options);
std::u32string generatePatternString(const std::vector<Part>& parts, const PatternOptions& options);

std::u32string escapeRegexString(std::u32string_view input);
std::u32string escapePatternString(std::u32string_view input);

}  // namespace orvane::urlpattern
