#include "base/urlpattern/remote_pattern.hpp"

#include "base/url/url.hpp"

namespace orvane::urlpattern {

std::expected<RemotePattern, Error> RemotePattern::compile(std::string_view text) {
  auto init = parseConstructorString(text);
  if (!init) return std::unexpected(init.error());
  if (!init->protocol) return std::unexpected(Error{"a remote pattern needs a protocol"});
  // An origin-style text says nothing about path, query or fragment, and a bare "/" is
  // how such a text is often written; all of them mean "any".
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  auto pattern = UrlPattern::create(*init);
  if (!pattern) return std::unexpected(pattern.error());
  return RemotePattern(std::string(text), std::move(*pattern));
}

bool RemotePattern::test(const url::Url& pageUrl) const {
  auto matched = pattern_.test(pageUrl);
  return matched.has_value() && *matched;
}

bool RemotePattern::test(std::string_view pageUrl) const {
  auto parsed = url::parse(pageUrl);
  return parsed.has_value() && test(*parsed);
}

}  // namespace orvane::urlpattern
