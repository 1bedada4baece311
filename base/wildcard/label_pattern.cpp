#include "base/wildcard/label_pattern.hpp"

#include <optional>

#include "base/utf8/utf8.hpp"

namespace orvane::wildcard {

// Labels are ASCII in practice, but matching decoded code points keeps "?" meaning one
// character for any label the host may be given.

std::string_view describe(LabelPatternError error) {
  switch (error) {
    case LabelPatternError::UnterminatedClass: return "unterminated character class in label pattern";
    case LabelPatternError::InvalidRange: return "character range out of order in label pattern";
    case LabelPatternError::InvalidUtf8: return "label pattern is not valid UTF-8";
  }
  return "invalid label pattern";
}

bool LabelPattern::Element::admits(char32_t c) const {
  switch (kind) {
    case Kind::Literal: return c == literal;
    case Kind::AnyOne:
    case Kind::AnyRun: return true;
    case Kind::Class: {
      bool inSet = false;
      for (const auto& range : ranges) {
        if (c >= range.first && c <= range.last) {
          inSet = true;
          break;
        }
      }
      return inSet != negated;
    }
  }
  return false;
}

std::expected<LabelPattern, LabelPatternError> LabelPattern::compile(std::string_view text) {
  const auto decoded = utf8::decode(text);
  if (!decoded) return std::unexpected(LabelPatternError::InvalidUtf8);
  const std::u32string& in = *decoded;

  LabelPattern pattern;
  pattern.text_ = std::string(text);
  std::size_t i = 0;
  while (i < in.size()) {
    const char32_t c = in[i];
    Element element{};
    if (c == U'*') {
      element.kind = Element::Kind::AnyRun;
      ++i;
      // Consecutive stars mean the same as one; folding them keeps matching simple.
      if (!pattern.elements_.empty() && pattern.elements_.back().kind == Element::Kind::AnyRun) {
        continue;
      }
    } else if (c == U'?') {
      element.kind = Element::Kind::AnyOne;
      ++i;
    } else if (c == U'[') {
      element.kind = Element::Kind::Class;
      std::size_t j = i + 1;
      if (j < in.size() && in[j] == U'!') {
        element.negated = true;
        ++j;
      }
      const std::size_t setStart = j;
      bool closed = false;
      while (j < in.size()) {
        if (in[j] == U']' && j != setStart) {
          closed = true;
          ++j;
          break;
        }
        const char32_t first = in[j];
        // A "-" between two members forms a range; first or last in the set it is literal.
        if (j + 2 < in.size() && in[j + 1] == U'-' && in[j + 2] != U']') {
          const char32_t last = in[j + 2];
          if (last < first) return std::unexpected(LabelPatternError::InvalidRange);
          element.ranges.push_back({first, last});
          j += 3;
        } else {
          element.ranges.push_back({first, first});
          ++j;
        }
      }
      if (!closed) return std::unexpected(LabelPatternError::UnterminatedClass);
      i = j;
    } else {
      element.kind = Element::Kind::Literal;
      element.literal = c;
      ++i;
    }
    pattern.elements_.push_back(std::move(element));
  }
  return pattern;
}

bool LabelPattern::match(std::string_view label) const {
  const auto decoded = utf8::decode(label);
  if (!decoded) return false;
  const std::u32string& s = *decoded;

  // Greedy matching that remembers only the most recent star: when a later element
  // fails, the star absorbs one more character and matching resumes after it. Earlier
  // stars never need revisiting, because every other element consumes exactly one
  // character, so the work is bounded by pattern length times label length.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starElement = elements_.size();
  std::size_t starText = 0;
  while (t < s.size()) {
    if (p < elements_.size() && elements_[p].kind == Element::Kind::AnyRun) {
      starElement = p++;
      starText = t;
    } else if (p < elements_.size() && elements_[p].admits(s[t])) {
      ++p;
      ++t;
    } else if (starElement != elements_.size()) {
      p = starElement + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < elements_.size() && elements_[p].kind == Element::Kind::AnyRun) ++p;
  return p == elements_.size();
}

}  // namespace orvane::wildcard
