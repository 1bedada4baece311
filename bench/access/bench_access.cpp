// Cost of the access check that every page call passes through: classifying the calling page
// and resolving the command against the grant table. Goal: under 2 us per call together.

#include <benchmark/benchmark.h>

#include "base/url/url.hpp"
#include "bridge/access/authority.hpp"
#include "bridge/access/bridge_policy.hpp"

namespace {

using orvane::bridge::access::AccessAuthority;

constexpr std::string_view kTerminalPage = "https://terminal.veltrax.com/app/session?id=42#top";
constexpr std::string_view kKey = "plugin:updater|check";

std::unique_ptr<AccessAuthority> makeAuthority(benchmark::State& state) {
  auto authority =
      AccessAuthority::create({.terminalHost = "terminal.veltrax.com", .origins = {}, .extraGrantedKeys = {}});
  if (!authority) {
    state.SkipWithError(authority.error().c_str());
    return nullptr;
  }
  return std::move(*authority);
}

void BM_ClassifyAndResolve(benchmark::State& state) {
  const auto authority = makeAuthority(state);
  if (!authority) return;
  for (auto _ : state) {
    const auto origin = authority->classifyOrigin(kTerminalPage);
    auto result = authority->resolveAccess(kKey, "main", "main", origin);
    if (!result) state.SkipWithError("the terminal page was refused");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ClassifyAndResolve);

void BM_ClassifyOnly(benchmark::State& state) {
  const auto authority = makeAuthority(state);
  if (!authority) return;
  for (auto _ : state) {
    auto origin = authority->classifyOrigin(kTerminalPage);
    benchmark::DoNotOptimize(origin);
  }
}
BENCHMARK(BM_ClassifyOnly);

void BM_ResolveOnly(benchmark::State& state) {
  const auto authority = makeAuthority(state);
  if (!authority) return;
  const auto origin = authority->classifyOrigin(kTerminalPage);
  for (auto _ : state) {
    auto result = authority->resolveAccess(kKey, "main", "main", origin);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ResolveOnly);

void BM_ResolveRefusedCoreCommand(benchmark::State& state) {
  const auto authority = makeAuthority(state);
  if (!authority) return;
  const auto origin = authority->classifyOrigin(kTerminalPage);
  for (auto _ : state) {
    auto result = authority->resolveAccess("plugin:window|start_dragging", "main", "main", origin);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ResolveRefusedCoreCommand);

// The same call through the page bridge's interface, whose origin carries only the URL text,
// so the page URL is parsed a second time when the call is resolved.
void BM_BridgePolicyClassifyAndResolve(benchmark::State& state) {
  auto authority = makeAuthority(state);
  if (!authority) return;
  orvane::bridge::access::BridgeAccessPolicy policy(std::move(authority));
  const std::string page(kTerminalPage);
  for (auto _ : state) {
    const auto origin = policy.classifyOrigin(page);
    auto decision = policy.resolveAccess(kKey, "main", "main", origin);
    if (!decision.admitted) state.SkipWithError("the terminal page was refused");
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_BridgePolicyClassifyAndResolve);

// The URL parse that classification cannot avoid, as a floor for the figures above.
void BM_ParsePageUrlBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = orvane::url::parse(kTerminalPage);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParsePageUrlBaseline);

}  // namespace
