/*
 * Reads the pattern text of one URL component in two passes and can write the resulting parts out
 * again in two forms. parsePatternString tokenizes the whole input strictly before it builds a
 * part, so a bad character fails the pattern before the encoding callback has run. The parser
 * gathers plain characters in a buffer and flushes it ahead of any other part, which keeps the
 * parts in source order. generateRegex and generatePatternString walk the finished parts and need
 * the options used for parsing, since a segment wildcard is stored as a bare type without its
 * delimiter.
 */
#include "base/urlpattern/pattern_parser.hpp"

#include <unicode/uchar.h>
#include "base/ascii/ascii.hpp"

#include <optional>

namespace orvane::urlpattern {
namespace {

constexpr std::u32string_view kFullWildcardRegex = U".*";

std::unexpected<PatternError> fail(std::string message) { return std::unexpected(PatternError{std::move(message)}); }

bool isAscii(char32_t c) { return c < 0x80; }

// index_ is where the current token starts and nextIndex_ is the read position. Scanning may move
// nextIndex_ far ahead, but only add() moves index_, so a scan that fails can still resume from an
// earlier point.
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::expected<std::vector<Token>, PatternError> run() {
    while (index_ < input_.size()) {
      nextIndex_ = index_;
      const char32_t c = next();
      if (c == '*') {
        addDefault(TokenType::Asterisk);
      } else if (c == '+' || c == '?') {
        addDefault(TokenType::OtherModifier);
      } else if (c == '\\') {
        if (index_ == input_.size() - 1) {
          if (auto r = error(nextIndex_, index_); !r) return std::unexpected(r.error());
          continue;
        }
        // The value holds just the escaped code point, while the token's index still points at the
        // backslash.
        const std::size_t escapedIndex = nextIndex_;
        next();
        add(TokenType::EscapedChar, nextIndex_, escapedIndex, nextIndex_ - escapedIndex);
      } else if (c == '{') {
        addDefault(TokenType::Open);
      } else if (c == '}') {
        addDefault(TokenType::Close);
      } else if (c == ':') {
        if (auto r = name(); !r) return std::unexpected(r.error());
      } else if (c == '(') {
        if (auto r = regexp(); !r) return std::unexpected(r.error());
      } else {
        addDefault(TokenType::Char);
      }
    }
    add(TokenType::End, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  char32_t next() { return input_[nextIndex_++]; }

  void add(TokenType type, std::size_t nextPosition, std::size_t valuePosition, std::size_t valueLength) {
    tokens_.push_back(Token{type, index_, std::u32string(input_.substr(valuePosition, valueLength))});
    index_ = nextPosition;
  }
  void addDefault(TokenType type) { add(type, nextIndex_, index_, nextIndex_ - index_); }

  // The strict policy ends tokenizing here. The lenient one stores an InvalidChar token and
  // reports success, and tokenizing resumes at nextPosition; for a failed group that is just after
  // the "(", so the text inside is tokenized again as ordinary input.
  std::expected<void, PatternError> error(std::size_t nextPosition, std::size_t valuePosition) {
    if (policy_ == TokenizePolicy::Strict) return fail("invalid character in pattern");
    add(TokenType::InvalidChar, nextPosition, valuePosition, nextPosition - valuePosition);
    return {};
  }

  // Takes the longest run of valid name code points after the colon. namePosition advances only
  // past accepted ones, so in ":id.json" the name is "id" and the "." is left for the next token.
  std::expected<void, PatternError> name() {
    std::size_t namePosition = nextIndex_;
    const std::size_t nameStart = namePosition;
    while (namePosition < input_.size()) {
      nextIndex_ = namePosition;
      const char32_t c = next();
      if (!isValidNameCodePoint(c, namePosition == nameStart)) break;
      namePosition = nextIndex_;
    }
    if (namePosition <= nameStart) return error(nameStart, index_);
    add(TokenType::Name, namePosition, nameStart, namePosition - nameStart);
    return {};
  }

  // Finds the closing bracket by counting depth, starting at 1 for the "(" already read. The body
  // must be ASCII, must not be empty and must not begin with "?", so "(?:a)" is refused while
  // "((?:a)b)" is accepted.
  std::expected<void, PatternError> regexp() {
    std::size_t depth = 1;
    std::size_t position = nextIndex_;
    const std::size_t start = position;
    while (position < input_.size()) {
      nextIndex_ = position;
      char32_t c = next();
      if (!isAscii(c) || (position == start && c == '?')) return error(start, index_);
      // An escaped code point is skipped together with its backslash, so "\(" and "\)" do not
      // change the depth.
      if (c == '\\') {
        if (position == input_.size() - 1) return error(start, index_);
        c = next();
        if (!isAscii(c)) return error(start, index_);
        position = nextIndex_;
        continue;
      }
      if (c == ')') {
        --depth;
        if (depth == 0) {
          position = nextIndex_;
          break;
        }
      } else if (c == '(') {
        ++depth;
        if (position == input_.size() - 1) return error(start, index_);
        const std::size_t temporary = nextIndex_;
        // Only non-capturing constructs may nest: a capturing group inside a group would
        // shift the numbering that exec() relies on.
        if (next() != '?') return error(start, index_);
        // The "?" was only peeked at; it is read again as the next character of the body.
        nextIndex_ = temporary;
      }
      position = nextIndex_;
    }
    if (depth != 0) return error(start, index_);
    // position is just past the closing bracket, hence the extra one: for "(ab)" at offset 0,
    // start is 1, position is 4 and the length is 2.
    const std::size_t length = position - start - 1;
    if (length == 0) return error(start, index_);
    add(TokenType::Regexp, position, start, length);
    return {};
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t nextIndex_ = 0;
};

std::u32string modifierString(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::Optional: return U"?";
    case PartModifier::ZeroOrMore: return U"*";
    case PartModifier::OneOrMore: return U"+";
    case PartModifier::None: break;
  }
  return U"";
}

// For a pathname this gives "[^\/]+?". With an empty delimiter it gives "[^]+?", which the regex
// translator turns into any code point.
std::u32string segmentWildcardRegex(const PatternOptions& options) {
  return U"[^" + escapeRegexString(options.delimiter) + U"]+?";
}

std::u32string numberName(std::size_t n) {
  std::u32string out;
  for (char c : std::to_string(n)) out.push_back(static_cast<char32_t>(c));
  return out;
}

// Options and callback are held by reference and must outlive the parser. The token pointers
// passed between its methods stay valid because tokens_ is not changed after construction.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segmentWildcard_(segmentWildcardRegex(options)) {}

  std::expected<std::vector<Part>, PatternError> run() {
    while (index_ < tokens_.size()) {
      // A character is taken together with the name, group or wildcard after it, because it may be
      // that part's prefix. In a pathname "/:id" becomes one part with prefix "/", while in "a:id"
      // the "a" goes back to the fixed text.
      const Token* charToken = tryConsume(TokenType::Char);
      const Token* nameToken = tryConsume(TokenType::Name);
      const Token* regexpOrWildcard = tryConsumeRegexpOrWildcard(nameToken);
      if (nameToken != nullptr || regexpOrWildcard != nullptr) {
        std::u32string prefix = charToken != nullptr ? charToken->value : U"";
        if (!prefix.empty() && prefix != options_.prefix) {
          pendingFixed_ += prefix;
          prefix.clear();
        }
        if (auto r = flushPendingFixed(); !r) return std::unexpected(r.error());
        const Token* modifierToken = tryConsumeModifier();
        if (auto r = addPart(prefix, nameToken, regexpOrWildcard, U"", modifierToken); !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      const Token* fixedToken = charToken;
      if (fixedToken == nullptr) fixedToken = tryConsume(TokenType::EscapedChar);
      if (fixedToken != nullptr) {
        pendingFixed_ += fixedToken->value;
        continue;
      }
      // Braces set prefix and suffix explicitly, so these may be longer than one code point and
      // need not equal options_.prefix: "{ab:id-cd}?" has prefix "ab" and suffix "-cd".
      if (tryConsume(TokenType::Open) != nullptr) {
        std::u32string prefix = consumeText();
        const Token* innerName = tryConsume(TokenType::Name);
        const Token* innerRegexp = tryConsumeRegexpOrWildcard(innerName);
        std::u32string suffix = consumeText();
        if (tryConsume(TokenType::Close) == nullptr) return fail("expected '}' in pattern");
        const Token* modifierToken = tryConsumeModifier();
        if (auto r = addPart(prefix, innerName, innerRegexp, suffix, modifierToken); !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      if (auto r = flushPendingFixed(); !r) return std::unexpected(r.error());
      // Anything but End cannot start a part here, for example a stray "}" or the "+" in "a+",
      // since plain text takes a modifier only when it is in braces.
      if (tryConsume(TokenType::End) == nullptr) return fail("unexpected token in pattern");
    }
    return std::move(parts_);
  }

 private:
  const Token* tryConsume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* tryConsumeModifier() {
    const Token* token = tryConsume(TokenType::OtherModifier);
    return token != nullptr ? token : tryConsume(TokenType::Asterisk);
  }
  // An asterisk after a name is left for tryConsumeModifier, so ":id*" is a repeated segment, not
  // a named wildcard.
  const Token* tryConsumeRegexpOrWildcard(const Token* nameToken) {
    const Token* token = tryConsume(TokenType::Regexp);
    if (nameToken == nullptr && token == nullptr) token = tryConsume(TokenType::Asterisk);
    return token;
  }
  std::u32string consumeText() {
    std::u32string result;
    while (true) {
      const Token* token = tryConsume(TokenType::Char);
      if (token == nullptr) token = tryConsume(TokenType::EscapedChar);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }

  // Encodes the gathered text in one call, so the callback sees neighbouring characters together.
  // An empty buffer adds no part and does not reach the callback.
  std::expected<void, PatternError> flushPendingFixed() {
    if (pendingFixed_.empty()) return {};
    auto encoded = encode_(pendingFixed_);
    if (!encoded) return std::unexpected(encoded.error());
    pendingFixed_.clear();
    parts_.push_back(Part{PartType::FixedText, std::move(*encoded), PartModifier::None, U"", U"", U""});
    return {};
  }

  std::expected<void, PatternError> addPart(const std::u32string& prefix, const Token* nameToken,
                                            const Token* regexpOrWildcard, const std::u32string& suffix,
                                            const Token* modifierToken) {
    PartModifier modifier = PartModifier::None;
    if (modifierToken != nullptr) {
      if (modifierToken->value == U"?")
        modifier = PartModifier::Optional;
      else if (modifierToken->value == U"*")
        modifier = PartModifier::ZeroOrMore;
      else if (modifierToken->value == U"+")
        modifier = PartModifier::OneOrMore;
    }
    // Braces with neither group nor modifier only delimit text, so "a{b}c" ends up as the single
    // fixed part "abc".
    if (nameToken == nullptr && regexpOrWildcard == nullptr && modifier == PartModifier::None) {
      pendingFixed_ += prefix;
      return {};
    }
    if (auto r = flushPendingFixed(); !r) return r;
    if (nameToken == nullptr && regexpOrWildcard == nullptr) {
      // The suffix is empty too in this case, because the first consumeText() already took all the
      // text. "{}?" therefore adds no part.
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return std::unexpected(encoded.error());
      parts_.push_back(Part{PartType::FixedText, std::move(*encoded), modifier, U"", U"", U""});
      return {};
    }
    std::u32string regexValue;
    if (regexpOrWildcard == nullptr) {
      regexValue = segmentWildcard_;
    } else if (regexpOrWildcard->type == TokenType::Asterisk) {
      regexValue = kFullWildcardRegex;
    } else {
      regexValue = regexpOrWildcard->value;
    }
    PartType type = PartType::Regexp;
    // A written expression that equals a wildcard's text is folded into that wildcard type, so
    // "(.*)" and "*" give the same part. The value is cleared because the generators rebuild it
    // from the type.
    if (regexValue == segmentWildcard_) {
      type = PartType::SegmentWildcard;
      regexValue.clear();
    } else if (regexValue == kFullWildcardRegex) {
      type = PartType::FullWildcard;
      regexValue.clear();
    }
    std::u32string name;
    if (nameToken != nullptr) {
      name = nameToken->value;
    } else if (regexpOrWildcard != nullptr) {
      // A number cannot clash with a written name, whose first code point may not be a digit.
      name = numberName(nextNumericName_++);
    }
    // Fixed parts have an empty name and the name here is not empty, so only groups can clash.
    for (const auto& part : parts_) {
      if (part.name == name) return fail("duplicate group name in pattern");
    }
    auto encodedPrefix = encode_(prefix);
    if (!encodedPrefix) return std::unexpected(encodedPrefix.error());
    auto encodedSuffix = encode_(suffix);
    if (!encodedSuffix) return std::unexpected(encodedSuffix.error());
    parts_.push_back(Part{type, std::move(regexValue), modifier, std::move(name), std::move(*encodedPrefix),
                          std::move(*encodedSuffix)});
    return {};
  }

  std::vector<Token> tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::u32string segmentWildcard_;
  std::vector<Part> parts_;
  std::u32string pendingFixed_;
  std::size_t index_ = 0;
  std::size_t nextNumericName_ = 0;
};

}  // namespace

bool isValidNameCodePoint(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  const auto cp = static_cast<UChar32>(c);
  if (first) return u_hasBinaryProperty(cp, UCHAR_ID_START) != 0;
  // The zero-width non-joiner and joiner are allowed after the first code point in addition to the
  // Unicode property.
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(cp, UCHAR_ID_CONTINUE) != 0;
}

std::expected<std::vector<Token>, PatternError> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// The delimiter ends a segment wildcard, and the prefix is the character a group absorbs without
// braces. A hostname segment stops at "." but absorbs nothing; a pathname uses "/" for both.
PatternOptions defaultOptions() { return PatternOptions{U"", U"", false}; }
PatternOptions hostnameOptions() { return PatternOptions{U".", U"", false}; }
PatternOptions pathnameOptions() { return PatternOptions{U"/", U"/", false}; }

std::u32string escapeRegexString(std::u32string_view input) {
  std::u32string result;
  for (char32_t c : input) {
    // The regex translator refuses unknown escapes, so a character added to this set must be
    // accepted after a backslash there as well.
    if (std::u32string_view(U".+*?^${}()[]|/\\").find(c) != std::u32string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

std::u32string escapePatternString(std::u32string_view input) {
  std::u32string result;
  for (char32_t c : input) {
    if (std::u32string_view(U"+*?:{}()\\").find(c) != std::u32string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

std::expected<std::vector<Part>, PatternError> parsePatternString(std::u32string_view input,
                                                                  const PatternOptions& options,
                                                                  const EncodingCallback& encode) {
  auto tokens = tokenize(input, TokenizePolicy::Strict);
  if (!tokens) return std::unexpected(tokens.error());
  return PatternParser(std::move(*tokens), options, encode).run();
}

// The expression is anchored at both ends, so the whole component has to match, and an empty part
// list gives "^$". Each part other than fixed text adds one name and one generated capturing
// group, in the same order.
GeneratedRegex generateRegex(const std::vector<Part>& parts, const PatternOptions& options) {
  GeneratedRegex result;
  std::u32string& out = result.source;
  out = U"^";
  for (const Part& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        out += escapeRegexString(part.value);
      } else {
        out += U"(?:" + escapeRegexString(part.value) + U")" + modifierString(part.modifier);
      }
      continue;
    }
    result.names.push_back(part.name);
    std::u32string regexValue = part.value;
    if (part.type == PartType::SegmentWildcard) {
      regexValue = segmentWildcardRegex(options);
    } else if (part.type == PartType::FullWildcard) {
      regexValue = kFullWildcardRegex;
    }
    const bool simpleModifier = part.modifier == PartModifier::None || part.modifier == PartModifier::Optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (simpleModifier) {
        out += U"(" + regexValue + U")" + modifierString(part.modifier);
      } else {
        // The modifier sits inside the capture so that the group holds the whole repetition and
        // not just its last round.
        out += U"((?:" + regexValue + U")" + modifierString(part.modifier) + U")";
      }
      continue;
    }
    const std::u32string prefix = escapeRegexString(part.prefix);
    const std::u32string suffix = escapeRegexString(part.suffix);
    if (simpleModifier) {
      // Prefix and suffix are outside the capture but inside the optional group: "/:id?" gives
      // "(?:\/([^\/]+?))?", so the slash may be absent only together with the segment.
      out += U"(?:" + prefix + U"(" + regexValue + U")" + suffix + U")" + modifierString(part.modifier);
      continue;
    }
    // The first round is written out and later ones repeat suffix and prefix between values. A
    // pathname "/:id+" gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which captures "a/b" from
    // "/a/b".
    out += U"(?:" + prefix + U"((?:" + regexValue + U")(?:" + suffix + prefix + U"(?:" + regexValue + U"))*)" + suffix +
           U")";
    // The form above needs at least one round, so zero rounds are allowed by making all of it
    // optional.
    if (part.modifier == PartModifier::ZeroOrMore) out += U"?";
  }
  out += U"$";
  return result;
}

// Adds braces and escapes where the shorter spelling would be read back as different parts.
std::u32string generatePatternString(const std::vector<Part>& parts, const PatternOptions& options) {
  std::u32string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escapePatternString(part.value);
      } else {
        result += U"{" + escapePatternString(part.value) + U"}" + modifierString(part.modifier);
      }
      continue;
    }
    const bool customName = !part.name.empty() && !ascii::isDigit(part.name[0]);
    bool needsGrouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // Without braces the next part could run into the name: ":id" before the text "x" would read
    // as ":idx", and before an unnamed group the group would become the name's own expression.
    if (!needsGrouping && customName && part.type == PartType::SegmentWildcard && part.modifier == PartModifier::None &&
        next != nullptr && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needsGrouping = !next->value.empty() && isValidNameCodePoint(next->value[0], false);
      } else {
        needsGrouping = !next->name.empty() && ascii::isDigit(next->name[0]);
      }
    }
    // Fixed text that ends in the prefix character would lose it to this part on reading back, so
    // "/{:id}" keeps its braces instead of becoming "/:id".
    if (!needsGrouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::FixedText &&
        !previous->value.empty() && !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needsGrouping = true;
    }
    if (needsGrouping) result += U"{";
    result += escapePatternString(part.prefix);
    if (customName) result += U":" + part.name;
    if (part.type == PartType::Regexp) {
      result += U"(" + part.value + U")";
    } else if (part.type == PartType::SegmentWildcard && !customName) {
      result += U"(" + segmentWildcardRegex(options) + U")";
    } else if (part.type == PartType::FullWildcard) {
      // A bare "*" straight after a group without a modifier would be read as that group's
      // modifier, so "(.*)" is written there. After fixed text, another modifier, an opening brace
      // or a prefix the short form is unambiguous.
      if (!customName && (previous == nullptr || previous->type == PartType::FixedText ||
                          previous->modifier != PartModifier::None || needsGrouping || !part.prefix.empty())) {
        result += U"*";
      } else {
        result += U"(" + std::u32string(kFullWildcardRegex) + U")";
      }
    }
    // The backslash ends the name: with name "id" and suffix "s" the result is "{:id\s}", not
    // "{:ids}".
    if (part.type == PartType::SegmentWildcard && customName && !part.suffix.empty() &&
        isValidNameCodePoint(part.suffix[0], false)) {
      result += U"\\";
    }
    result += escapePatternString(part.suffix);
    if (needsGrouping) result += U"}";
    // Written after the brace, so the modifier covers prefix and suffix too.
    result += modifierString(part.modifier);
  }
  return result;
}

}  // namespace orvane::urlpattern
