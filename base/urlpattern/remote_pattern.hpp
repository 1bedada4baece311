#pragma once

// The address pattern of a remote grant: which pages, by URL, a grant admits.
//
// The text is a URL pattern constructor string such as "https://terminal.example.com".
// Path, query and fragment left out (or given as "/" and empty) admit anything, so the
// text effectively names an origin; a port left out admits only the scheme's default
// port. Host names compare after the URL standard's host normalisation.

#include <expected>
#include <string>
#include <string_view>

#include "base/urlpattern/url_pattern.hpp"

namespace orvane::urlpattern {

class RemotePattern {
 public:
  static std::expected<RemotePattern, Error> compile(std::string_view text);

  // Whether the page URL is admitted. A URL that does not parse, or a match that the
  // regular-expression engine gives up on, is not admitted.
  bool test(const url::Url& pageUrl) const;
  bool test(std::string_view pageUrl) const;

  // The text the pattern was compiled from.
  const std::string& text() const { return text_; }
  const UrlPattern& pattern() const { return pattern_; }

 private:
  RemotePattern(std::string text, UrlPattern pattern) : text_(std::move(text)), pattern_(std::move(pattern)) {}

  std::string text_;
  UrlPattern pattern_;
};

}  // namespace orvane::urlpattern
