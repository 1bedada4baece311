// Cost of admitting a page call by its URL: the remote pattern test runs once per call
// from the page, so it must stay well below the cost of the call itself (goal: < 2 us
// including parsing the page URL).

#include <benchmark/benchmark.h>

#include "base/url/url.hpp"
#include "base/urlpattern/remote_pattern.hpp"
#include "base/urlpattern/url_pattern.hpp"

namespace {

constexpr std::string_view kPage = "https://terminal.example.com/app/session?id=42#top";

void BM_RemotePatternTestPageText(benchmark::State& state) {
  const auto pattern = orvane::urlpattern::RemotePattern::compile("https://terminal.example.com");
  if (!pattern) {
    state.SkipWithError("pattern did not compile");
    return;
  }
  for (auto _ : state) {
    bool admitted = pattern->test(kPage);
    benchmark::DoNotOptimize(admitted);
  }
}
BENCHMARK(BM_RemotePatternTestPageText);

void BM_RemotePatternTestParsedUrl(benchmark::State& state) {
  const auto pattern = orvane::urlpattern::RemotePattern::compile("https://terminal.example.com");
  const auto page = orvane::url::parse(kPage);
  if (!pattern || !page) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    bool admitted = pattern->test(*page);
    benchmark::DoNotOptimize(admitted);
  }
}
BENCHMARK(BM_RemotePatternTestParsedUrl);

void BM_RemotePatternCompile(benchmark::State& state) {
  for (auto _ : state) {
    auto pattern = orvane::urlpattern::RemotePattern::compile("https://terminal.example.com");
    benchmark::DoNotOptimize(pattern);
  }
}
BENCHMARK(BM_RemotePatternCompile);

void BM_UrlPatternExecWithGroups(benchmark::State& state) {
  const auto pattern = orvane::urlpattern::UrlPattern::create("https://:sub.example.com/app/:page/*");
  if (!pattern) {
    state.SkipWithError("pattern did not compile");
    return;
  }
  for (auto _ : state) {
    auto result = pattern->exec("https://terminal.example.com/app/session/42?x#y");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_UrlPatternExecWithGroups);

}  // namespace
