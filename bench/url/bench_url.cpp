// Parses every input of the URL conformance data, with its base, once per iteration.

#include "base/url/url.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string input;
  // Empty when the entry has no string base; the input is then parsed on its own.
  std::optional<orvane::url::Url> base;
};

// ORVANE_TESTDATA_DIR wins when it is set and not empty; otherwise the path starts from the source
// tree. A file that cannot be opened gives an empty list, while malformed JSON throws.
std::vector<Case> loadCases(std::string& whereLooked) {
  const char* dir = std::getenv("ORVANE_TESTDATA_DIR");
  const auto path = (dir && *dir ? std::filesystem::path(dir)
                                 : std::filesystem::path(ORVANE_SOURCE_DIR) / ".." / "shared" / "testdata") /
                    "wpt" / "urltestdata.json";
  // Set before the file is opened, so that the caller can name the path when nothing was loaded.
  whereLooked = path.string();
  std::ifstream in(path);
  if (!in) return {};
  std::vector<Case> cases;
  for (const auto& item : nlohmann::json::parse(in)) {
    if (!item.is_object()) continue;
    Case c{item.at("input").get<std::string>(), std::nullopt};
    if (item.contains("base") && item.at("base").is_string()) {
      auto base = orvane::url::parse(item.at("base").get<std::string>());
      if (!base) continue;  // the case expects failure because of its base
      c.base = std::move(*base);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

void BM_ParseUrlTestData(benchmark::State& state) {
  std::string whereLooked;
  // Being static, the list is loaded once, before the timed loop, and kept for later runs of this
  // function.
  static const std::vector<Case> cases = loadCases(whereLooked);
  if (cases.empty()) {
    state.SkipWithError(("conformance data not found at " + whereLooked).c_str());
    return;
  }
  for (auto _ : state) {
    for (const auto& c : cases) {
      // The bases were parsed while loading, so only the parse of the input is timed.
      auto url = orvane::url::parse(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  // One item is one URL, which makes the reported rate URLs per second, not passes over the list.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(cases.size()));
}
BENCHMARK(BM_ParseUrlTestData);

void BM_ParseTerminalAddress(benchmark::State& state) {
  for (auto _ : state) {
    auto url = orvane::url::parse("https://terminal.example.com/app/view?id=42#top");
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseTerminalAddress);

}  // namespace
