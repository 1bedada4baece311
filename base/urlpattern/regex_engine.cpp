/*
 * Compiles ECMAScript-style patterns with PCRE2 and runs them under fixed work limits.
 * compileRegex decodes the pattern to code points, rewrites it in one left-to-right pass, compiles
 * the result and binds it to a match context. Translation and matching are tied together by
 * callouts: the translator plants a group number after certain quantified captures, and the
 * function registered on the context reads it back during the match. Failures at any stage come
 * back as a RegexError, while a subject that simply does not match is an ordinary result.
 */
#include "base/urlpattern/regex_engine.hpp"

#include "base/ascii/ascii.hpp"
// Has to come before pcre2.h, which uses it to map the unsuffixed names to the 8-bit library that
// takes UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

#include "base/utf8/utf8.hpp"

namespace orvane::urlpattern {
namespace {

// ECMAScript's \s: the white-space and line-terminator code points, written as the
// inside of a PCRE2 class. Without PCRE2_UCP, PCRE2's own \s is ASCII only.
constexpr std::string_view kWhiteSpace =
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
    "\\x{205f}\\x{3000}\\x{feff}";
// The inline "s" flag lets the dot match line breaks too, whatever the compile options say.
constexpr std::string_view kAnyCodePoint = "(?s:.)";

bool isSyntaxCharacter(char32_t c) {
  return std::u32string_view(U"^$\\.*+?()[]{}|/").find(c) != std::u32string_view::npos;
}

// Writes "a" as "\x{61}", a form that PCRE2 takes literally both inside and outside a class.
std::string hexEscape(char32_t cp) { return fmt::format("\\x{{{:x}}}", static_cast<std::uint32_t>(cp)); }

// Translates one ECMAScript pattern. Only the constructs that mean the same in both
// dialects are passed through; everything else is rewritten or rejected, so a pattern
// that ECMAScript would refuse is refused here too rather than given PCRE2's meaning.
class Translator {
 public:
  explicit Translator(std::u32string input) : in_(std::move(input)) {}

  // Appends each construct to out_ as it is read. canQuantify tells whether the item just written
  // may be repeated, and groups holds the brackets still open, so any left at the end mean an
  // unterminated group.
  std::expected<std::string, RegexError> run() {
    std::vector<Group> groups;
    bool canQuantify = false;
    // Set right after a capturing group closes, for the quantifier rewrite below.
    std::optional<Group> justClosedCapture;
    while (pos_ < in_.size()) {
      const char32_t c = in_[pos_++];
      std::optional<Group> closedCapture;
      // Moves the record out and clears it, so closedCapture is set only when the previous item
      // was the closing bracket of a capture.
      std::swap(closedCapture, justClosedCapture);
      switch (c) {
        case '\\': {
          auto atom = escapeOutsideClass();
          if (!atom) return std::unexpected(atom.error());
          out_ += atom->text;
          canQuantify = atom->quantifiable;
          break;
        }
        case '(': {
          // Remembered so that the quantifier rewrite can later insert text in front of this
          // group's opening bracket.
          const std::size_t groupStart = out_.size();
          bool assertion = false;
          bool capturing = false;
          if (peek() == '?') {
            if (peek(1) == ':') {
              out_ += "(?:";
              pos_ += 2;
            } else if (peek(1) == '=' || peek(1) == '!') {
              out_ += "(?";
              out_ += static_cast<char>(peek(1));
              pos_ += 2;
              assertion = true;
            } else if (peek(1) == '<' && (peek(2) == '=' || peek(2) == '!')) {
              out_ += "(?<";
              out_ += static_cast<char>(peek(2));
              pos_ += 3;
              assertion = true;
            } else if (peek(1) == '<') {
              pos_ += 2;
              auto name = groupName();
              if (!name) return std::unexpected(name.error());
              out_ += "(?<" + *name + ">";
              capturing = true;
            } else {
              // Refuses PCRE2 forms such as inline flags "(?i)" and atomic groups "(?>".
              return fail("invalid group");
            }
          } else {
            out_ += '(';
            capturing = true;
          }
          // Captures are numbered by their opening bracket from 1, as PCRE2 numbers them; the
          // callout text depends on both counts agreeing.
          groups.push_back(Group{groupStart, capturing ? ++captureCount_ : 0, assertion});
          // Nothing precedes a quantifier at the start of a group. This also stops "(*" from
          // reaching PCRE2, where it introduces a verb.
          canQuantify = false;
          break;
        }
        case ')':
          if (groups.empty()) return fail("unmatched ')'");
          canQuantify = !groups.back().assertion;
          if (groups.back().number != 0) justClosedCapture = groups.back();
          groups.pop_back();
          out_ += ')';
          break;
        case '|':
          out_ += '|';
          canQuantify = false;
          break;
        case '^':
        case '$':
          out_ += static_cast<char>(c);
          canQuantify = false;
          break;
        case '.':
          // Lists ECMAScript's four line terminators, because what PCRE2's own dot excludes
          // depends on its newline setting.
          out_ += "[^\\n\\r\\x{2028}\\x{2029}]";
          canQuantify = true;
          break;
        case '[': {
          auto cls = characterClass();
          if (!cls) return std::unexpected(cls.error());
          out_ += *cls;
          canQuantify = true;
          break;
        }
        case '*':
        case '+':
        case '?':
        case '{': {
          std::string quantifier(1, static_cast<char>(c));
          if (c == '{') {
            auto braces = braceQuantifier();
            if (!braces) return std::unexpected(braces.error());
            quantifier = *braces;
          }
          if (!canQuantify) return fail("nothing to repeat");
          // ECMAScript rejects an iteration that matches the empty string once the
          // minimum count is met, so "(.*)?" leaves its group undefined where PCRE2
          // would capture "". A callout after the group refuses such iterations.
          if (closedCapture && (c == '?' || c == '*' || quantifier.starts_with("{0,") || quantifier == "{0}")) {
            // For "(a*)?" the output becomes "(?:(a*)(?C{1}))?", where the added group makes the
            // quantifier cover the callout as well. Groups still open start earlier in out_, so
            // their recorded offsets stay valid after the insertion.
            out_.insert(closedCapture->outputStart, "(?:");
            out_ += fmt::format("(?C{{{}}}))", closedCapture->number);
          }
          out_ += quantifier;
          // A "?" here makes the quantifier lazy. Any further quantifier character is refused
          // because canQuantify is cleared, which keeps out PCRE2's possessive "a++".
          if (peek() == '?') {
            out_ += '?';
            ++pos_;
          }
          canQuantify = false;
          break;
        }
        case '}':
        case ']': return fail("lone quantifier bracket");
        default:
          utf8::append(out_, c);
          canQuantify = true;
          break;
      }
    }
    if (!groups.empty()) return fail("unterminated group");
    return out_;
  }

 private:
  struct Group {
    std::size_t outputStart;
    std::uint32_t number;  // 0 for groups that do not capture
    bool assertion;
  };
  struct Atom {
    std::string text;
    bool quantifiable = true;
  };
  // One operand of a class: either text that fits inside a PCRE2 bracket class, or a
  // complete expression that matches exactly one code point.
  struct ClassOperand {
    std::string text;
    bool isExpression = false;
    bool isSingleCharacter = false;
    char32_t character = 0;
  };

  // Past the end it returns a value that is no code point, so comparisons with real characters
  // fail without a separate length check.
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : char32_t{0xFFFFFFFF};
  }
  std::unexpected<RegexError> fail(std::string_view what) const {
    return std::unexpected(RegexError{fmt::format("invalid regular expression: {}", what)});
  }

  // Starts after the "<" and consumes the closing ">". Names are limited to ASCII letters, digits
  // and "_", with no digit first, which is narrower than ECMAScript allows.
  std::expected<std::string, RegexError> groupName() {
    std::string name;
    while (pos_ < in_.size() && in_[pos_] != '>') {
      const char32_t c = in_[pos_++];
      const bool ok = ascii::isAlpha(c) || c == '_' || (ascii::isDigit(c) && !name.empty());
      if (!ok) return fail("invalid group name");
      name.push_back(static_cast<char>(c));
    }
    if (pos_ >= in_.size() || name.empty()) return fail("invalid group name");
    ++pos_;
    return name;
  }

  // "{n}", "{n,}" or "{n,m}"; in Unicode mode any other brace is a syntax error.
  std::expected<std::string, RegexError> braceQuantifier() {
    std::string text = "{";
    std::string low;
    std::string high;
    while (ascii::isDigit(peek())) low.push_back(static_cast<char>(in_[pos_++]));
    if (low.empty()) return fail("incomplete quantifier");
    text += low;
    bool comma = false;
    if (peek() == ',') {
      comma = true;
      ++pos_;
      text += ',';
      while (ascii::isDigit(peek())) high.push_back(static_cast<char>(in_[pos_++]));
      text += high;
    }
    if (peek() != '}') return fail("incomplete quantifier");
    ++pos_;
    text += '}';
    // PCRE2 caps repeat counts at 65535; ECMAScript accepts more but such patterns
    // are not useful for URLs, so refusing them is the safe reading.
    if (low.size() > 5 || high.size() > 5 || std::stoul(low) > 65535 || (!high.empty() && std::stoul(high) > 65535)) {
      return fail("quantifier too large");
    }
    // Both numbers have at most five digits by now, so the conversions cannot overflow. "{3,2}" is
    // refused, while "{2,}" has an empty upper bound and skips the comparison.
    if (comma && !high.empty() && std::stoul(high) < std::stoul(low)) {
      return fail("numbers out of order in quantifier");
    }
    return text;
  }

  // Reads the escapes that denote one code point, shared by both contexts.
  std::optional<char32_t> characterEscape(char32_t c, bool inClass) {
    // No value means that c is not a character escape in this context. Both callers turn that into
    // an error, which is how PCRE2 escapes such as "\A" and "\Q" are kept out.
    switch (c) {
      case 'f': return U'\f';
      case 'n': return U'\n';
      case 'r': return U'\r';
      case 't': return U'\t';
      case 'v': return U'\v';
      case 'b':
        if (inClass) return U'\b';
        return std::nullopt;
      case '0':
        // "\0" before another digit would look like an octal escape, so it is refused.
        if (ascii::isDigit(peek())) return std::nullopt;
        return U'\0';
      case 'c':
        // The remainder maps either letter case to its control code: "\cJ" and "\cj" both give 10,
        // the line feed.
        if (ascii::isAlpha(peek())) return in_[pos_++] % 32;
        return std::nullopt;
      case 'x':
        if (ascii::isHexDigit(peek()) && ascii::isHexDigit(peek(1))) {
          const char32_t value = static_cast<char32_t>(ascii::hexValue(peek()) * 16 + ascii::hexValue(peek(1)));
          pos_ += 2;
          return value;
        }
        return std::nullopt;
      case 'u': return unicodeEscape();
      default: break;
    }
    if (isSyntaxCharacter(c)) return c;
    // These punctuators may be escaped only inside a class: "[\-]" is accepted and "\-" outside
    // one is refused.
    if (inClass && std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos) {
      return c;
    }
    return std::nullopt;
  }

  // Reads the braced or the four-digit form after the "u". pos_ moves only past a form that has
  // been read completely.
  std::optional<char32_t> unicodeEscape() {
    if (peek() == '{') {
      std::size_t p = pos_ + 1;
      std::uint32_t value = 0;
      std::size_t digits = 0;
      while (p < in_.size() && ascii::isHexDigit(in_[p])) {
        value = value * 16 + static_cast<std::uint32_t>(ascii::hexValue(in_[p]));
        // Checked after each digit, so value stays small enough that the next multiplication by 16
        // cannot overflow, however many digits follow.
        if (value > 0x10FFFF) return std::nullopt;
        ++p;
        ++digits;
      }
      if (digits == 0 || p >= in_.size() || in_[p] != '}') return std::nullopt;
      pos_ = p + 1;
      return value;
    }
    auto four = [&](std::size_t at) -> std::optional<char32_t> {
      if (at + 4 > in_.size()) return std::nullopt;
      char32_t value = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        if (!ascii::isHexDigit(in_[at + k])) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(ascii::hexValue(in_[at + k]));
      }
      return value;
    };
    auto unit = four(pos_);
    if (!unit) return std::nullopt;
    pos_ += 4;
    // A surrogate pair written as two escapes denotes one code point.
    if (*unit >= 0xD800 && *unit <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      auto low = four(pos_ + 2);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        pos_ += 6;
        return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
      }
    }
    // A lone surrogate cannot occur in the UTF-8 subjects matched here.
    if (*unit >= 0xD800 && *unit <= 0xDFFF) return U'\xFFFF';
    return *unit;
  }

  // Only letters, digits, "_" and "=" may appear in the braces, which shuts out PCRE2's negated
  // form "\p{^...}". Whether the property exists is left to pcre2_compile.
  std::expected<std::string, RegexError> propertyEscape(char32_t which) {
    if (peek() != '{') return fail("invalid property name");
    std::string body;
    ++pos_;
    while (pos_ < in_.size() && in_[pos_] != '}') {
      const char32_t c = in_[pos_++];
      if (!ascii::isAlpha(c) && !ascii::isDigit(c) && c != '_' && c != '=') return fail("invalid property name");
      body.push_back(static_cast<char>(c));
    }
    if (pos_ >= in_.size() || body.empty()) return fail("invalid property name");
    ++pos_;
    return fmt::format("\\{}{{{}}}", static_cast<char>(which), body);
  }

  // Shorthand classes are spelled out so that their contents do not depend on PCRE2's definitions.
  // "\b" and "\B" match a position and not a character, so they are marked as not quantifiable.
  std::expected<Atom, RegexError> escapeOutsideClass() {
    if (pos_ >= in_.size()) return fail("\\ at end of pattern");
    const char32_t c = in_[pos_++];
    switch (c) {
      case 'd': return Atom{"[0-9]"};
      case 'D': return Atom{"[^0-9]"};
      case 'w': return Atom{"[A-Za-z0-9_]"};
      case 'W': return Atom{"[^A-Za-z0-9_]"};
      case 's': return Atom{fmt::format("[{}]", kWhiteSpace)};
      case 'S': return Atom{fmt::format("[^{}]", kWhiteSpace)};
      case 'b': return Atom{"\\b", false};
      case 'B': return Atom{"\\B", false};
      case 'p':
      case 'P': {
        auto property = propertyEscape(c);
        if (!property) return std::unexpected(property.error());
        return Atom{*property};
      }
      case 'k': {
        if (peek() != '<') return fail("invalid named reference");
        ++pos_;
        auto name = groupName();
        if (!name) return std::unexpected(name.error());
        return Atom{"\\k<" + *name + ">"};
      }
      default: break;
    }
    if (c >= '1' && c <= '9') {
      // Written as "\g{11}" because PCRE2 can read a bare "\11" as an octal character when there
      // are fewer groups. The braces also separate the number from digits that follow it.
      std::string number(1, static_cast<char>(c));
      while (ascii::isDigit(peek()) && number.size() < 6) number.push_back(static_cast<char>(in_[pos_++]));
      return Atom{"\\g{" + number + "}"};
    }
    if (auto cp = characterEscape(c, false)) return Atom{hexEscape(*cp)};
    return fail("invalid escape");
  }

  // The caller makes sure that a code point is left. Plain sets come back as bracket text, such as
  // "0-9" for "\d", but "\D" has to be a separate expression because "^" negates a whole bracket
  // class and not one item in it.
  std::expected<ClassOperand, RegexError> classCharacterOrEscape() {
    const char32_t c = in_[pos_++];
    if (c == '\\') {
      if (pos_ >= in_.size()) return fail("\\ at end of pattern");
      const char32_t e = in_[pos_++];
      switch (e) {
        case 'd': return ClassOperand{"0-9"};
        case 'w': return ClassOperand{"A-Za-z0-9_"};
        case 's': return ClassOperand{std::string(kWhiteSpace)};
        case 'D': return ClassOperand{"[^0-9]", true};
        case 'W': return ClassOperand{"[^A-Za-z0-9_]", true};
        case 'S': return ClassOperand{fmt::format("[^{}]", kWhiteSpace), true};
        case 'p':
        case 'P': {
          auto property = propertyEscape(e);
          if (!property) return std::unexpected(property.error());
          return ClassOperand{*property};
        }
        case 'q': return fail("class string disjunctions are not supported");
        default: break;
      }
      auto cp = characterEscape(e, true);
      if (!cp) return fail("invalid escape in class");
      return ClassOperand{hexEscape(*cp), false, true, *cp};
    }
    if (std::u32string_view(U"(){}/-|").find(c) != std::u32string_view::npos) {
      return fail("unescaped syntax character in class");
    }
    if (std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos && peek() == c) {
      return fail("reserved double punctuator in class");
    }
    // As a hex escape a literal cannot act as PCRE2 class syntax: "[^^]" becomes "[^\x{5e}]".
    return ClassOperand{hexEscape(c), false, true, c};
  }

  std::expected<ClassOperand, RegexError> classOperand() {
    if (pos_ >= in_.size()) return fail("unterminated class");
    if (in_[pos_] == '[') {
      ++pos_;
      auto nested = characterClass();
      if (!nested) return std::unexpected(nested.error());
      return ClassOperand{*nested, true};
    }
    auto first = classCharacterOrEscape();
    if (!first) return first;
    // "a-b" is a range; "--" is the subtraction operator and is left to the caller.
    if (first->isSingleCharacter && peek() == '-' && peek(1) != '-') {
      ++pos_;
      // A range needs a single character on both sides, so "[a-]", "[a-\d]" and "[z-a]" are all
      // refused by this check or the two below.
      if (pos_ >= in_.size() || in_[pos_] == ']' || in_[pos_] == '[') return fail("invalid class range");
      auto last = classCharacterOrEscape();
      if (!last) return last;
      if (!last->isSingleCharacter) return fail("invalid class range");
      if (last->character < first->character) return fail("class range out of order");
      return ClassOperand{first->text + "-" + last->text};
    }
    return first;
  }

  // Puts brackets around bare class text so that it can be used inside a lookahead or on its own.
  static std::string asExpression(const ClassOperand& operand) {
    return operand.isExpression ? operand.text : "[" + operand.text + "]";
  }

  // Translates a class whose "[" has been consumed into a PCRE2 expression that matches
  // one code point.
  std::expected<std::string, RegexError> characterClass() {
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++pos_;
    }
    // The first operator fixes the mode for the whole class; a different combination has to be
    // written as a nested class.
    enum class Mode { Union, Intersection, Subtraction } mode = Mode::Union;
    std::vector<ClassOperand> operands;
    // In an intersection or subtraction, operands and operators must alternate.
    bool operandIsLast = false;
    while (true) {
      if (pos_ >= in_.size()) return fail("unterminated class");
      if (in_[pos_] == ']') {
        if (mode != Mode::Union && !operandIsLast) return fail("invalid set operation in class");
        ++pos_;
        break;
      }
      const bool atAnd = peek() == '&' && peek(1) == '&';
      const bool atMinus = peek() == '-' && peek(1) == '-';
      if (atAnd || atMinus) {
        const Mode wanted = atAnd ? Mode::Intersection : Mode::Subtraction;
        // The first operator needs exactly one operand before it and later ones must be the same,
        // so "[ab&&c]" and "[a&&b--c]" are refused.
        if (!operandIsLast || (mode == Mode::Union && operands.size() != 1) ||
            (mode != Mode::Union && mode != wanted)) {
          return fail("invalid set operation in class");
        }
        mode = wanted;
        pos_ += 2;
        operandIsLast = false;
        continue;
      }
      if (mode != Mode::Union && operandIsLast) return fail("invalid set operation in class");
      auto operand = classOperand();
      if (!operand) return std::unexpected(operand.error());
      operands.push_back(std::move(*operand));
      operandIsLast = true;
    }

    std::string expression;
    if (mode == Mode::Union) {
      std::string simple;
      std::vector<std::string> nested;
      for (const auto& operand : operands) {
        if (operand.isExpression) {
          nested.push_back(operand.text);
        } else {
          simple += operand.text;
        }
      }
      if (nested.empty()) {
        // "[]" matches nothing and "[^]" matches any code point, line breaks included. The segment
        // wildcard of a component without a delimiter depends on the second form.
        if (simple.empty()) return negated ? std::string(kAnyCodePoint) : std::string("(?!)");
        return (negated ? "[^" : "[") + simple + "]";
      }
      // Expressions cannot go inside brackets, so they become alternatives: "[a\D]" gives
      // "(?:[\x{61}]|[^0-9])".
      expression = "(?:";
      bool first = true;
      if (!simple.empty()) {
        expression += "[" + simple + "]";
        first = false;
      }
      for (const auto& alternative : nested) {
        if (!first) expression += "|";
        expression += alternative;
        first = false;
      }
      expression += ")";
    } else if (mode == Mode::Intersection) {
      expression = "(?:";
      // "[\w&&\d]" gives "(?:(?=[A-Za-z0-9_])[0-9])": lookaheads test all operands but the last,
      // and the last one consumes the code point.
      for (std::size_t k = 0; k + 1 < operands.size(); ++k) expression += "(?=" + asExpression(operands[k]) + ")";
      expression += asExpression(operands.back()) + ")";
    } else {
      expression = "(?:";
      // "[\w--\d]" gives "(?:(?![0-9])[A-Za-z0-9_])", so the first operand consumes the code point
      // once the others are ruled out.
      for (std::size_t k = 1; k < operands.size(); ++k) expression += "(?!" + asExpression(operands[k]) + ")";
      expression += asExpression(operands.front()) + ")";
    }
    // An expression has no bracket to put "^" in, so negation is a negative lookahead followed by
    // one code point of any kind.
    if (negated) return "(?:(?!" + expression + ")" + std::string(kAnyCodePoint) + ")";
    return expression;
  }

  std::u32string in_;
  std::size_t pos_ = 0;
  std::string out_;
  std::uint32_t captureCount_ = 0;
};

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Bounds on one match. Backtracking on hostile patterns such as "(a*)*b" is cut off
// after this many steps and reported as an error, which URL pattern matching treats as
// no match. Legitimate URL patterns need a tiny fraction of these budgets.
constexpr std::uint32_t kMatchLimit = 200'000;
constexpr std::uint32_t kDepthLimit = 5'000;
// PCRE2 takes this limit in kibibytes, so the value allows 4 MiB.
constexpr std::uint32_t kHeapLimitKiB = 4 * 1024;

// Refuses the current path when the capture group named by the callout text is set and
// empty; see the quantifier rewrite in the translator.
int refuseEmptyIteration(pcre2_callout_block* block, void*) {
  // Only callouts with a string argument come from the translator's rewrite; others let the match
  // continue.
  if (block->callout_string == nullptr) return 0;
  const auto group = std::strtoul(reinterpret_cast<const char*>(block->callout_string), nullptr, 10);
  // capture_top is one more than the highest group captured so far, so a group at or above it is
  // still unset and there is nothing to refuse.
  if (group == 0 || group >= block->capture_top) return 0;
  const PCRE2_SIZE start = block->offset_vector[2 * group];
  const PCRE2_SIZE end = block->offset_vector[2 * group + 1];
  // Returning 1 makes PCRE2 backtrack from here without ending the match. For "(.*)?" on an empty
  // subject the group spans 0 to 0, the iteration is refused, and the group is left unset.
  return start != PCRE2_UNSET && start == end ? 1 : 0;
}

// Takes ownership of the compiled code and the match context, both of which are passed in as raw
// pointers and freed with the object.
class Pcre2Regex final : public Regex {
 public:
  Pcre2Regex(pcre2_code* code, pcre2_match_context* context) : code_(code), context_(context) {}

  std::expected<std::optional<Groups>, RegexError> exec(std::string_view subject) const override {
    // Created for each call and sized for all groups of the pattern, so matching stores its
    // results outside the shared object.
    MatchData data(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    if (!data) return std::unexpected(RegexError{"out of memory"});
    const int rc = run(subject, data.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<Groups>{};
    if (rc < 0) return std::unexpected(describe(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    std::uint32_t captureCount = 0;
    pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &captureCount);
    Groups groups(captureCount + 1);
    // rc is one more than the highest group that was set. Groups beyond it, and lower ones marked
    // PCRE2_UNSET, keep the value they were constructed with.
    for (std::uint32_t i = 0; i <= captureCount && i < static_cast<std::uint32_t>(rc); ++i) {
      const PCRE2_SIZE start = ovector[2 * i];
      const PCRE2_SIZE end = ovector[2 * i + 1];
      if (start == PCRE2_UNSET) continue;
      groups[i] = std::string(subject.substr(start, end - start));
    }
    return std::optional<Groups>(std::move(groups));
  }

  std::expected<bool, RegexError> test(std::string_view subject) const override {
    // One offset pair is enough because no captures are read. PCRE2 returns 0 when the captures do
    // not fit, so 0 counts as a match below.
    MatchData data(pcre2_match_data_create(1, nullptr));
    if (!data) return std::unexpected(RegexError{"out of memory"});
    const int rc = run(subject, data.get());
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) return std::unexpected(describe(rc));
    return true;
  }

 private:
  using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

  // The match may begin at any offset, so matching a whole string relies on anchors in the
  // pattern. PCRE2's UTF check stays on, and a subject that is not valid UTF-8 gives a negative
  // code, which callers report as an error.
  int run(std::string_view subject, pcre2_match_data* data) const {
    return pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data,
                       context_.get());
  }

  static RegexError describe(int rc) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(rc, buffer, sizeof buffer);
    return RegexError{fmt::format("regular expression match failed: {}", reinterpret_cast<char*>(buffer))};
  }

  std::unique_ptr<pcre2_code, CodeDeleter> code_;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context_;
};

}  // namespace

namespace detail {
// Decoding first lets the translator step through whole code points, never through the bytes of
// one.
std::expected<std::string, RegexError> translateToPcre2(std::string_view ecmaPattern) {
  auto decoded = utf8::decode(ecmaPattern);
  if (!decoded) return std::unexpected(RegexError{"invalid regular expression: not UTF-8"});
  return Translator(std::move(*decoded)).run();
}
}  // namespace detail

std::expected<std::shared_ptr<const Regex>, RegexError> compileRegex(std::string_view pattern, bool ignoreCase) {
  // Translation settles the syntax. What it does not check, such as a reference to a group that
  // does not exist or an unknown property name, is left for pcre2_compile to reject.
  auto translated = detail::translateToPcre2(pattern);
  if (!translated) return std::unexpected(translated.error());

  // UTF mode matches by code point as ECMAScript's Unicode modes do; PCRE2_UCP stays off
  // because it would widen \b beyond ECMAScript's ASCII word characters. Unset groups in
  // a back-reference match the empty string, as in ECMAScript.
  std::uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C | PCRE2_MATCH_UNSET_BACKREF;
  if (ignoreCase) options |= PCRE2_CASELESS;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(), options,
                                   &errorCode, &errorOffset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(errorCode, buffer, sizeof buffer);
    return std::unexpected(RegexError{fmt::format("invalid regular expression: {}", reinterpret_cast<char*>(buffer))});
  }
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  if (context == nullptr) {
    // No object owns the code yet, so it has to be freed by hand on this path.
    pcre2_code_free(code);
    return std::unexpected(RegexError{"out of memory"});
  }
  // The translator's "(?C{n})" marks work only through this function. If it were not registered,
  // PCRE2 would pass over them and "(.*)?" would capture an empty string.
  pcre2_set_callout(context, refuseEmptyIteration, nullptr);
  pcre2_set_match_limit(context, kMatchLimit);
  pcre2_set_depth_limit(context, kDepthLimit);
  pcre2_set_heap_limit(context, kHeapLimitKiB);
  return std::make_shared<const Pcre2Regex>(code, context);
}

}  // namespace orvane::urlpattern
