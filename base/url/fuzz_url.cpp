// Parses arbitrary bytes with and without a base and checks that every URL that parses
// serialises to an href that parses back to itself. A URL whose href means something else on
// the next parse would let two components of the program disagree about the same address.

#include "base/url/url.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void checkIdempotent(const orvane::url::Url& url, std::string_view input) {
  const std::string href = url.href();
  auto again = orvane::url::parse(href);
  if (!again || again->href() != href) {
    std::fprintf(stderr, "href does not re-parse to itself\n input: %.*s\n href: %s\n again: %s\n",
                 static_cast<int>(input.size()), input.data(), href.c_str(),
                 again ? again->href().c_str() : again.error().message.c_str());
    std::abort();
  }
  // The getters and the origin must be computable for every URL.
  (void)url.origin();
  (void)url.host();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto base = orvane::url::parse("https://user:pw@terminal.example.com:8443/a/b/c?q#f");
  static const auto fileBase = orvane::url::parse("file:///C:/dir/file");
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto url = orvane::url::parse(input)) checkIdempotent(*url, input);
  if (auto url = orvane::url::parse(input, &*base)) checkIdempotent(*url, input);
  if (auto url = orvane::url::parse(input, &*fileBase)) checkIdempotent(*url, input);

  // Setters must leave a URL that still re-parses to itself.
  auto target = *base;
  target.setHost(input);
  target.setPathname(input);
  target.setSearch(input);
  target.setHash(input);
  checkIdempotent(target, input);
  return 0;
}
