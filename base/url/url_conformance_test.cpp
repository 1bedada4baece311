// Conformance against the web-platform-tests URL data. Every case is expected to pass; a case
// that cannot must be listed in a known-failure table below with its reason.

#include "base/url/url.hpp"
#include "tests/support/missing_input.hpp"
#include "tests/support/wpt_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <set>

namespace orvane::url {
namespace {

using nlohmann::json;

// The data lives outside the repository: missing, it fails under CI and is skipped elsewhere.
#define LOAD_OR_FAIL(var, name)                                     \
  auto var = ::orvane::test_support::loadWptData(name);             \
  if (!var.has_value())                                             \
  ORVANE_MISSING_INPUT("conformance data missing: "                 \
                       << ::orvane::test_support::wptDataPath(name) \
                       << " (set ORVANE_TESTDATA_DIR or place shared/testdata beside the project)")

// Inputs whose expected result this parser does not reproduce, with the reason. Empty while
// every case passes; a known failure that starts passing is reported so the table stays true.
const std::set<std::string> kUrlTestDataKnownFailures = {};

// ICU on these machines (72) carries the IDNA mapping table of Unicode 15.0, while the IDNA
// cases were generated from a later table. Inputs holding a code point whose status changed
// since then (newly mapped, newly ignored or newly assigned) are known failures when they fail.
// Agreeing with the system's ICU is deliberate: the web view resolves host names with it too.
struct CodePointRange {
  char32_t first;
  char32_t last;
  const char* change;
};
constexpr CodePointRange kIdnaTableChanges[] = {
    {0x04C0, 0x04C0, "CYRILLIC LETTER PALOCHKA now mapped to its small form"},
    {0x10A0, 0x10C5, "Georgian capital letters now mapped to Nuskhuri"},
    {0x10C7, 0x10C7, "Georgian capital letter now mapped to Nuskhuri"},
    {0x10CD, 0x10CD, "Georgian capital letter now mapped to Nuskhuri"},
    {0x115F, 0x1160, "Hangul fillers now ignored"},
    {0x17B4, 0x17B5, "Khmer inherent vowels now ignored"},
    {0x180E, 0x180E, "MONGOLIAN VOWEL SEPARATOR now ignored"},
    {0x1E9E, 0x1E9E, "CAPITAL SHARP S now mapped to sharp s instead of \"ss\""},
    {0x206A, 0x206F, "deprecated format characters now ignored"},
    {0x2132, 0x2132, "TURNED CAPITAL F now mapped to its small form"},
    {0x2183, 0x2183, "ROMAN NUMERAL REVERSED ONE HUNDRED now mapped to its small form"},
    {0x3164, 0x3164, "HANGUL FILLER now ignored"},
    {0xF951, 0xF951, "CJK compatibility ideograph with a corrected mapping"},
    {0xFFA0, 0xFFA0, "HALFWIDTH HANGUL FILLER now ignored"},
    {0x1D173, 0x1D17A, "musical symbol format characters now ignored"},
    {0x2EBF0, 0x2EE5D, "CJK ideographs assigned after Unicode 15.0"},
    {0x2F868, 0x2F868, "CJK compatibility ideograph with a corrected mapping"},
    {0x2F874, 0x2F874, "CJK compatibility ideograph with a corrected mapping"},
    {0x2F91F, 0x2F91F, "CJK compatibility ideograph with a corrected mapping"},
    {0x2F95F, 0x2F95F, "CJK compatibility ideograph with a corrected mapping"},
    {0x2F9BF, 0x2F9BF, "CJK compatibility ideograph with a corrected mapping"},
    {0x323B0, 0x3347F, "CJK ideographs assigned after Unicode 15.0"},
};

// The reason a failing IDNA case is known to fail, or null when it is not.
const char* idnaTableChange(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    for (const auto& range : kIdnaTableChanges) {
      if (cp >= range.first && cp <= range.last) return range.change;
    }
    i += length;
  }
  return nullptr;
}

void report(const char* file, int passed, int knownFailures) {
  std::cout << file << ": " << passed << " passed, " << knownFailures << " known failures\n";
}

TEST(UrlConformance, UrlTestData) {
  LOAD_OR_FAIL(cases, "urltestdata.json");
  int passed = 0;
  int known = 0;
  for (const auto& item : *cases) {
    if (item.is_string()) continue;
    const std::string input = item.at("input").get<std::string>();
    const bool hasBase = item.contains("base") && !item.at("base").is_null();
    const std::string base = hasBase ? item.at("base").get<std::string>() : std::string();
    SCOPED_TRACE("input <" + input + "> base <" + (hasBase ? base : "null") + ">");

    std::expected<Url, ParseError> result = hasBase ? parse(input, std::string_view(base)) : parse(input);
    bool ok = true;
    if (item.value("failure", false)) {
      ok = !result.has_value();
      if (hasBase) ok = ok && !canParse(input, std::string_view(base));
    } else if (!result) {
      ok = false;
    } else {
      const Url& url = *result;
      const std::pair<const char*, std::string> actual[] = {
          {"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username()},
          {"password", url.password()}, {"host", url.host()},         {"hostname", url.hostname()},
          {"port", url.port()},         {"pathname", url.pathname()}, {"search", url.search()},
          {"hash", url.hash()},         {"origin", url.origin()},
      };
      for (const auto& [key, value] : actual) {
        if (!item.contains(key)) continue;
        if (value != item.at(key).get<std::string>()) ok = false;
      }
      // Serialising and parsing again must give the same URL.
      auto again = parse(url.href());
      if (!again || again->href() != url.href()) ok = false;
    }

    const bool isKnown = kUrlTestDataKnownFailures.contains(input);
    if (ok) {
      ++passed;
      EXPECT_FALSE(isKnown) << "listed as a known failure but passes";
    } else if (isKnown) {
      ++known;
    } else {
      ADD_FAILURE() << (result ? "got href <" + result->href() + "> origin <" + result->origin() + ">"
                               : "parse failed: " + result.error().message)
                    << "\nexpected " << item.dump();
    }
  }
  report("urltestdata", passed, known);
  EXPECT_GT(passed, 800);
}

TEST(UrlConformance, ToAscii) {
  LOAD_OR_FAIL(cases, "toascii.json");
  int passed = 0;
  int known = 0;
  for (const auto& item : *cases) {
    if (item.is_string()) continue;
    const std::string input = item.at("input").get<std::string>();
    const bool fails = item.at("output").is_null();
    const std::string output = fails ? std::string() : item.at("output").get<std::string>();
    SCOPED_TRACE("input <" + input + ">");
    bool ok = true;
    auto url = parse("https://" + input + "/x");
    if (fails) {
      ok = !url.has_value();
    } else {
      ok = url && url->host() == output && url->hostname() == output && url->pathname() == "/x" &&
           url->href() == "https://" + output + "/x";
    }
    // The host and hostname setters leave the URL alone when the value is refused.
    std::string setterProblem;
    for (const bool viaHostname : {false, true}) {
      auto target = parse("https://x/x");
      ASSERT_TRUE(target);
      const bool applied = viaHostname ? target->setHostname(input) : target->setHost(input);
      const std::string expectedHost = fails ? "x" : output;
      if (applied == fails || target->host() != expectedHost) {
        setterProblem += std::string(viaHostname ? "hostname" : "host") + " setter gave <" + target->host() + ">; ";
      }
    }
    if (ok && setterProblem.empty()) {
      ++passed;
    } else if (idnaTableChange(input) != nullptr) {
      ++known;
    } else {
      ADD_FAILURE() << "expected " << (fails ? "failure" : "<" + output + ">") << ", got "
                    << (url ? "<" + url->href() + ">" : "failure: " + url.error().message) << "; " << setterProblem;
    }
  }
  report("toascii", passed, known);
}

TEST(UrlConformance, PercentEncoding) {
  LOAD_OR_FAIL(cases, "percent-encoding.json");
  int passed = 0;
  for (const auto& item : *cases) {
    if (item.is_string()) continue;
    const std::string input = item.at("input").get<std::string>();
    const std::string expected = item.at("output").at("utf-8").get<std::string>();
    SCOPED_TRACE("input <" + input + ">");
    auto url = parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->search(), "?" + expected);
    EXPECT_EQ(url->hash(), "#" + expected);
    if (url->search() == "?" + expected && url->hash() == "#" + expected) ++passed;
  }
  report("percent-encoding", passed, 0);
}

TEST(UrlConformance, IdnaTestV2) {
  LOAD_OR_FAIL(cases, "IdnaTestV2.json");
  int passed = 0;
  int known = 0;
  for (const auto& item : *cases) {
    if (item.is_string()) continue;
    const std::string input = item.at("input").get<std::string>();
    // An empty host cannot be expressed through a URL.
    if (input.empty()) continue;
    const bool fails = item.at("output").is_null();
    auto url = parse("https://" + input + "/x");
    bool ok = fails ? !url.has_value() : (url && url->host() == item.at("output").get<std::string>());
    if (ok) {
      ++passed;
    } else if (idnaTableChange(input) != nullptr) {
      ++known;
    } else {
      ADD_FAILURE() << "input <" << input << "> expected " << item.at("output").dump() << ", got "
                    << (url ? "<" + url->host() + ">" : "failure: " + url.error().message);
    }
  }
  report("IdnaTestV2", passed, known);
  EXPECT_GT(passed, 2500);
}

}  // namespace
}  // namespace orvane::url
