// Runs the web-platform-tests conformance cases for URL patterns.

#include <array>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/urlpattern/url_pattern.hpp"
#include "tests/support/missing_input.hpp"
#include "tests/support/wpt_data.hpp"

namespace orvane::urlpattern {
namespace {

using nlohmann::json;

// Feeds each JSON case through the public UrlPattern interface and reports the first difference as
// text. For one case, runCase builds a pattern with construct, compares the component pattern
// strings, then calls both test() and exec() on the same inputs and compares the match with the
// expected one. Values a case leaves out are filled in by defaultExpectedPattern or by defaults
// inside runCase. The test at the end loops over the data and sorts the outcomes into passes,
// known failures and real failures. This array supplies the component order for the loops.
constexpr std::array<Component, kComponentCount> kAll = {Component::Protocol, Component::Username, Component::Password,
                                                         Component::Hostname, Component::Port,     Component::Pathname,
                                                         Component::Search,   Component::Hash};

// Cases this implementation is known to fail, keyed by the case's "pattern" and
// "inputs" JSON, each with the reason. The test fails when one of them starts passing,
// so the list cannot go stale.
const std::map<std::string, std::string>& knownFailures() {
  // Keys must be spelled exactly as SharedCases builds them. Being static, the map is built once
  // and the returned reference stays valid, which lets iterators from separate calls be compared.
  static const std::map<std::string, std::string> cases = {};
  return cases;
}

// Keys missing from the object leave their member without a value, which differs from an empty
// string: "not given" and "given as empty" lead to different patterns. A value that is not a JSON
// string makes get throw.
Init initFrom(const json& object) {
  Init init;
  for (Component c : kAll) {
    const std::string key(componentName(c));
    if (object.contains(key)) init[c] = object[key].get<std::string>();
  }
  if (object.contains("baseURL")) init.baseURL = object["baseURL"].get<std::string>();
  return init;
}

// Builds the pattern the way the script binding resolves its overloads:
// (input, baseURL, options), (input, options) or (input).
std::expected<UrlPattern, Error> construct(const json& args) {
  // No arguments at all means an empty dictionary, so no component is given.
  if (args.empty()) return UrlPattern::create(Init{});
  Options options;
  std::optional<std::string> base;
  if (args.size() >= 2) {
    // The type of the second argument selects the overload: a string is a base URL, and options
    // may then follow as the third. An object is accepted as options only when it is the last of
    // two arguments.
    if (args[1].is_string()) {
      base = args[1].get<std::string>();
      if (args.size() == 3) {
        if (!args[2].is_object()) return std::unexpected(Error{"options must be a dictionary"});
        options.ignoreCase = args[2].value("ignoreCase", false);
      }
    } else if (args[1].is_object() && args.size() == 2) {
      options.ignoreCase = args[1].value("ignoreCase", false);
    } else {
      return std::unexpected(Error{"unsupported constructor arguments"});
    }
  }
  if (args[0].is_string()) return UrlPattern::create(args[0].get<std::string>(), base, options);
  // A base URL argument is only valid beside a constructor string. A dictionary has to carry its
  // own baseURL member instead.
  if (base) return std::unexpected(Error{"a base URL cannot be combined with URL components"});
  return UrlPattern::create(initFrom(args[0]), options);
}

// The base is passed on even with a dictionary, because some cases expect exactly that combination
// to be refused by exec() itself.
std::expected<std::optional<MatchResult>, Error> execute(const UrlPattern& pattern, const json& inputs) {
  std::optional<std::string> base;
  if (inputs.size() >= 2) base = inputs[1].get<std::string>();
  if (inputs.empty()) return pattern.exec(Init{});
  if (inputs[0].is_string()) return pattern.exec(inputs[0].get<std::string>(), base);
  return pattern.exec(initFrom(inputs[0]), base);
}

// Has to choose its overload the same way as execute, since runCase holds the two answers against
// each other.
std::expected<bool, Error> testCall(const UrlPattern& pattern, const json& inputs) {
  std::optional<std::string> base;
  if (inputs.size() >= 2) base = inputs[1].get<std::string>();
  if (inputs.empty()) return pattern.test(Init{});
  if (inputs[0].is_string()) return pattern.test(inputs[0].get<std::string>(), base);
  return pattern.test(initFrom(inputs[0]), base);
}

// An absent key counts as an empty list.
bool listed(const json& entry, const char* key, std::string_view component) {
  if (!entry.contains(key)) return false;
  for (const auto& item : entry[key]) {
    if (item.get<std::string>() == component) return true;
  }
  return false;
}

// The component pattern a case expects when it does not spell it out: what the
// constructor was given, else "*" when an earlier component was given, else the base
// URL's component, else "*".
std::string defaultExpectedPattern(const json& entry, Component c) {
  const std::string name(componentName(c));
  const json& args = entry["pattern"];
  if (listed(entry, "exactly_empty_components", name)) return "";
  // Each contains check comes before the lookup because operator[] on a const json object requires
  // the key to exist. An empty string given here falls through to the defaults below.
  if (!args.empty() && args[0].is_object() && args[0].contains(name) && !args[0][name].get<std::string>().empty()) {
    return args[0][name].get<std::string>();
  }
  // The components whose presence stops inheritance from the base URL. With {"pathname": "/a",
  // "baseURL": ...}, search finds pathname in its list and becomes "*", while hostname finds no
  // protocol and takes the base URL's host.
  static const std::map<Component, std::vector<std::string>> earlier = {
      {Component::Protocol, {}},
      {Component::Username, {}},
      {Component::Password, {}},
      {Component::Hostname, {"protocol"}},
      {Component::Port, {"protocol", "hostname"}},
      {Component::Pathname, {"protocol", "hostname", "port"}},
      {Component::Search, {"protocol", "hostname", "port", "pathname"}},
      {Component::Hash, {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (!args.empty() && args[0].is_object()) {
    for (const auto& e : earlier.at(c)) {
      if (args[0].contains(e)) return "*";
    }
  }
  std::optional<std::string> base;
  // The base can sit inside the dictionary or be the second constructor argument. An options
  // object in that second place is not a string and leaves base empty.
  if (!args.empty() && args[0].is_object() && args[0].contains("baseURL"))
    base = args[0]["baseURL"];
  else if (args.size() > 1 && args[1].is_string())
    base = args[1];
  // Username and password are never inherited from a base URL, so they end at "*".
  if (base && c != Component::Username && c != Component::Password) {
    auto pattern = UrlPattern::create(Init{});  // only to reach the URL parser through exec
    auto parsed = pattern->exec(*base);
    // The input recorded for a component is the text the URL parser produced for it, which is the
    // inherited value wanted here. A base that does not parse falls through to "*".
    if (parsed && *parsed) return (**parsed)[c].input;
  }
  return "*";
}

// Returns an empty string when the case passes, otherwise what went wrong.
std::string runCase(const json& entry) {
  auto pattern = construct(entry["pattern"]);
  // One branch is a temporary, so the conditional yields a copy, and binding it to a const
  // reference keeps it alive to the end of the function.
  const json& expectedObj = entry.contains("expected_obj") ? entry["expected_obj"] : json::object();
  if (expectedObj.is_string() && expectedObj.get<std::string>() == "error") {
    // A case that expects a construction error ends here either way, as there is no pattern to
    // match with.
    return pattern ? "construction succeeded but should fail" : "";
  }
  if (!pattern) return "construction failed: " + pattern.error().message;
  for (Component c : kAll) {
    const std::string name(componentName(c));
    const std::string expected =
        expectedObj.contains(name) ? expectedObj[name].get<std::string>() : defaultExpectedPattern(entry, c);
    if (pattern->pattern(c) != expected) {
      return name + " pattern is \"" + pattern->pattern(c) + "\", expected \"" + expected + "\"";
    }
  }
  // Without inputs the case only checks construction and the pattern strings.
  if (!entry.contains("inputs")) return "";
  const json& inputs = entry["inputs"];
  // A missing expected_match becomes JSON null, which below means that no match is expected.
  const json& expectedMatch = entry.contains("expected_match") ? entry["expected_match"] : json();
  auto tested = testCall(*pattern, inputs);
  auto executed = execute(*pattern, inputs);
  if (expectedMatch.is_string() && expectedMatch.get<std::string>() == "error") {
    // Both calls have to report the error; one failing alone is not enough.
    return !tested && !executed ? "" : "matching succeeded but should fail";
  }
  if (!tested || !executed) return "matching failed: " + (tested ? executed.error() : tested.error()).message;
  // An object describes a match and null the lack of one, so test() must return true exactly when
  // an object is expected.
  if (*tested != expectedMatch.is_object()) return "test() gave the wrong answer";
  if (expectedMatch.is_null()) return executed->has_value() ? "exec() matched but should not" : "";
  if (!executed->has_value()) return "exec() did not match";
  const MatchResult& result = **executed;

  // When the expected match lists no inputs, the result must echo the arguments that were passed
  // in.
  const json& expectedInputs = expectedMatch.contains("inputs") ? expectedMatch["inputs"] : inputs;
  if (result.inputs.size() != expectedInputs.size()) return "exec() inputs differ in length";
  for (std::size_t i = 0; i < result.inputs.size(); ++i) {
    // The kind of input must agree as well as its value: a string has to come back as a string,
    // and a dictionary as an equal Init.
    const bool same = std::visit(
        [&](const auto& input) {
          if constexpr (std::is_same_v<std::decay_t<decltype(input)>, std::string>) {
            return expectedInputs[i].is_string() && expectedInputs[i].get<std::string>() == input;
          } else {
            return expectedInputs[i].is_object() && initFrom(expectedInputs[i]) == input;
          }
        },
        result.inputs[i]);
    if (!same) return "exec() inputs differ";
  }

  for (Component c : kAll) {
    const std::string name(componentName(c));
    // These defaults serve components the expected match does not mention: empty input and, unless
    // the component is listed as exactly empty, one group "0" holding an empty string, which is
    // what "*" captures from empty text.
    std::string expectedInput;
    std::map<std::string, std::optional<std::string>> expectedGroups;
    if (expectedMatch.contains(name)) {
      expectedInput = expectedMatch[name]["input"];
      for (const auto& [key, value] : expectedMatch[name]["groups"].items()) {
        // JSON null stands for a group that took no part in the match, as distinct from one that
        // matched an empty string.
        expectedGroups[key] = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
      }
    } else if (!listed(entry, "exactly_empty_components", name)) {
      expectedGroups["0"] = "";
    }
    const ComponentResult& actual = result[c];
    if (actual.input != expectedInput) return name + " input is \"" + actual.input + "\"";
    // Going through a map compares groups by name and ignores their order.
    std::map<std::string, std::optional<std::string>> actualGroups(actual.groups.begin(), actual.groups.end());
    if (actualGroups != expectedGroups) return name + " groups differ";
  }
  return "";
}

TEST(UrlPatternConformance, SharedCases) {
  // The data lives outside the repository: missing, it fails under CI and is skipped elsewhere.
  const auto data = orvane::test_support::loadWptData("urlpatterntestdata.json");
  if (!data.has_value())
    ORVANE_MISSING_INPUT("conformance data missing: " << orvane::test_support::wptDataPath("urlpatterntestdata.json")
                                                      << " (set ORVANE_TESTDATA_DIR or place shared/testdata beside "
                                                         "the project)");
  const json& cases = *data;
  std::size_t passed = 0;
  std::size_t knownFailed = 0;
  std::set<std::string> seenKnown;
  for (const auto& entry : cases) {
    // The dumps are compact JSON, and a case without inputs leaves a key that ends in the
    // separating space.
    const std::string key = entry["pattern"].dump() + " " + (entry.contains("inputs") ? entry["inputs"].dump() : "");
    const std::string problem = runCase(entry);
    const auto known = knownFailures().find(key);
    // A listed case is still run, but it must fail. It counts as known and not as passed.
    if (known != knownFailures().end()) {
      seenKnown.insert(key);
      EXPECT_FALSE(problem.empty()) << "listed as failing but now passes: " << key;
      ++knownFailed;
      continue;
    }
    EXPECT_TRUE(problem.empty()) << key << ": " << problem;
    if (problem.empty()) ++passed;
  }
  // The set holds each listed key once even if the data repeats the case, so equal sizes mean
  // every listed key was met.
  EXPECT_EQ(seenKnown.size(), knownFailures().size()) << "a listed failure no longer appears in the data";
  std::cout << "[ URLPATTERN ] " << passed << " of " << cases.size() << " conformance cases pass, " << knownFailed
            << " listed as known failures\n";
}

}  // namespace
}  // namespace orvane::urlpattern
