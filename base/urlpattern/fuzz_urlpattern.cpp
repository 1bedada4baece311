// Fuzzes pattern compilation and matching: the input up to the first newline is the
// pattern text, the rest the URL it is tested against.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/urlpattern/remote_pattern.hpp"
#include "base/urlpattern/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\n');
  const std::string_view patternText = input.substr(0, split);
  const std::string_view urlText = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  if (auto remote = orvane::urlpattern::RemotePattern::compile(patternText)) {
    (void)remote->test(urlText);
  }
  orvane::urlpattern::Options options;
  options.ignoreCase = size % 2 == 1;
  if (auto pattern = orvane::urlpattern::UrlPattern::create(patternText, "https://example.com/base/", options)) {
    (void)pattern->test(urlText);
    (void)pattern->exec(urlText, "https://example.com/");
    orvane::urlpattern::Init init;
    init.pathname = std::string(urlText);
    init.hostname = std::string(urlText);
    (void)pattern->exec(init);
  }
  return 0;
}
