/*
 * Pins down what loadConfig accepts, the defaults it fills in and the exact wording of its
 * failures, using small JSON objects as input. Most tests walk a table of cases and put the input
 * in a SCOPED_TRACE, so a failed expectation names its case. Results are asserted to hold a value
 * or an error before they are read, because reading the wrong side of a std::expected is undefined
 * or throws.
 */
#include "updater/decision/config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orvane::updater {
namespace {

using nlohmann::json;

// Compared with href() after parsing, so it has to be written in the form the parser gives back.
constexpr const char* kEndpoint = "https://updates.example.test/veltrax/orvane-terminal/latest.json";

// The braces around kEndpoint build a one-element JSON array, which is why one endpoint is
// expected.
TEST(UpdaterConfig, MinimalSettingsTakeDefaults) {
  const auto config = loadConfig(json{{"endpoints", {kEndpoint}}, {"pubkey", "a2V5"}});
  ASSERT_TRUE(config.has_value()) << config.error().message;
  ASSERT_EQ(config->endpoints.size(), 1u);
  EXPECT_EQ(config->endpoints[0].href(), kEndpoint);
  EXPECT_EQ(config->pubkey, "a2V5");
  EXPECT_FALSE(config->windows.has_value());
  EXPECT_FALSE(config->dangerousInsecureTransportProtocol);
  EXPECT_FALSE(config->dangerousAcceptInvalidCerts);
  EXPECT_FALSE(config->dangerousAcceptInvalidHostnames);

  // Only pubkey is required; an absent endpoint list is empty (the check reports that).
  const auto bare = loadConfig(json{{"pubkey", "a2V5"}});
  ASSERT_TRUE(bare.has_value()) << bare.error().message;
  EXPECT_TRUE(bare->endpoints.empty());
}

// Both objects move the flags and the install mode away from their defaults, so a spelling that
// was ignored would show as a default value. The http endpoint adds a second check: the load
// succeeds only if the insecure-transport flag was read.
TEST(UpdaterConfig, AcceptsCamelCaseAndHyphenatedKeys) {
  const std::vector<json> spellings = {
      json::parse(R"({"endpoints": ["http://127.0.0.1:8080/latest.json"], "pubkey": "k",
        "dangerousInsecureTransportProtocol": true, "dangerousAcceptInvalidCerts": true,
        "dangerousAcceptInvalidHostnames": true,
        "windows": {"installMode": "quiet", "installerArgs": ["/S", "/D=x"]}})"),
      json::parse(R"({"endpoints": ["http://127.0.0.1:8080/latest.json"], "pubkey": "k",
        "dangerous-insecure-transport-protocol": true, "dangerous-accept-invalid-certs": true,
        "dangerous-accept-invalid-hostnames": true,
        "windows": {"install-mode": "quiet", "installer-args": ["/S", "/D=x"]}})"),
  };
  for (const json& settings : spellings) {
    SCOPED_TRACE(settings.dump());
    const auto config = loadConfig(settings);
    ASSERT_TRUE(config.has_value()) << config.error().message;
    EXPECT_TRUE(config->dangerousInsecureTransportProtocol);
    EXPECT_TRUE(config->dangerousAcceptInvalidCerts);
    EXPECT_TRUE(config->dangerousAcceptInvalidHostnames);
    ASSERT_TRUE(config->windows.has_value());
    EXPECT_EQ(config->windows->installMode, WindowsUpdateInstallMode::Quiet);
    // The outer parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(config->windows->installerArgs, (std::vector<std::string>{"/S", "/D=x"}));
  }
}

// Each case is the value of `windows` and the mode it should give. The empty object yields Passive
// from the member's own initialiser, and installerArgs stays empty throughout because no case sets
// it.
TEST(UpdaterConfig, InstallModeVariantsAndDefaults) {
  const std::vector<std::pair<json, WindowsUpdateInstallMode>> cases = {
      {json::object(), WindowsUpdateInstallMode::Passive},
      {{{"installMode", "basicUi"}}, WindowsUpdateInstallMode::BasicUi},
      {{{"installMode", "quiet"}}, WindowsUpdateInstallMode::Quiet},
      {{{"installMode", "passive"}}, WindowsUpdateInstallMode::Passive},
  };
  for (const auto& [windows, mode] : cases) {
    SCOPED_TRACE(windows.dump());
    const auto config = loadConfig(json{{"pubkey", "k"}, {"windows", windows}});
    ASSERT_TRUE(config.has_value()) << config.error().message;
    ASSERT_TRUE(config->windows.has_value());
    EXPECT_EQ(config->windows->installMode, mode);
    EXPECT_TRUE(config->windows->installerArgs.empty());
  }
  // Null differs from an empty object: it leaves the optional without a value, where `{}` gives a
  // WindowsConfig filled with defaults. Null is not accepted everywhere, as the rejection cases
  // for `pubkey` and `endpoints` show.
  const auto withNull = loadConfig(json{{"pubkey", "k"}, {"windows", nullptr}});
  ASSERT_TRUE(withNull.has_value()) << withNull.error().message;
  EXPECT_FALSE(withNull->windows.has_value());
}

TEST(UpdaterConfig, HttpsRuleOnEndpoints) {
  struct Case {
    std::vector<std::string> endpoints;
    bool dangerousFlag;
    bool accepted;
  };
  // In the mixed list the http endpoint comes second, so a check that stopped at the first entry
  // would wrongly accept it. The last two cases show that the flag lifts the scheme rule
  // altogether, letting `file` through as well as `http`.
  const std::vector<Case> cases = {
      {{"https://a.example/latest.json"}, false, true},
      // The scheme is compared after parsing, which lower-cases it.
      {{"HTTPS://a.example/latest.json"}, false, true},
      {{"http://a.example/latest.json"}, false, false},
      {{"https://a.example/1.json", "http://b.example/2.json"}, false, false},
      {{"wss://a.example/latest.json"}, false, false},
      {{"httpsx://a.example/latest.json"}, false, false},
      {{"http://a.example/latest.json"}, true, true},
      {{"file:///tmp/latest.json"}, true, true},
  };
  for (const auto& c : cases) {
    // Names the last endpoint, which in the mixed list is the one that causes the refusal. back()
    // needs a non-empty list, so a case without endpoints cannot be added as things stand.
    SCOPED_TRACE(c.endpoints.back());
    const auto config = loadConfig(
        json{{"pubkey", "k"}, {"endpoints", c.endpoints}, {"dangerousInsecureTransportProtocol", c.dangerousFlag}});
    if (c.accepted) {
      ASSERT_TRUE(config.has_value()) << config.error().message;
      EXPECT_EQ(config->endpoints.size(), c.endpoints.size());
    } else {
      ASSERT_FALSE(config.has_value());
      // The sentence is spelled out instead of taken from decision_text, so a change to the
      // constant's wording fails here.
      EXPECT_EQ(config.error().message, "The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
}

// Pairs settings text with the whole message expected. Type failures do not say which member was
// wrong, while missing and duplicate fields are named, in camel case even when one of the two
// spellings was hyphenated. Where two members are bad, the order of the text does not matter:
// nlohmann::json keeps object keys sorted, so `dangerousAcceptInvalidCerts` is reached before
// `pubkey`.
TEST(UpdaterConfig, RejectsMalformedSettingsWithDeserialiserMessages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(null)", "invalid type: null, expected struct Config"},
      {R"(["k"])", "invalid type: sequence, expected struct Config"},
      {R"({"endpoints": []})", "missing field `pubkey`"},
      // Keys are case-sensitive, so a differently cased key is ignored, not read.
      {R"({"Pubkey": "k"})", "missing field `pubkey`"},
      {R"({"pubkey": null})", "invalid type: null, expected a string"},
      {R"({"pubkey": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"pubkey": "k", "endpoints": "https://a.example/"})",
       R"(invalid type: string "https://a.example/", expected a sequence)"},
      {R"({"pubkey": "k", "endpoints": null})", "invalid type: null, expected a sequence"},
      {R"({"pubkey": "k", "endpoints": [{"url": "https://a.example/"}]})",
       "invalid type: map, expected a string representing a URL"},
      {R"({"pubkey": "k", "dangerousAcceptInvalidCerts": "true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"pubkey": "k", "dangerous-accept-invalid-hostnames": 1})", "invalid type: integer `1`, expected a boolean"},
      // Members are looked at in key order, so the later-declared flag fails first.
      {R"({"pubkey": 5, "dangerousAcceptInvalidCerts": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true, "dangerous-insecure-transport-protocol": true})",
       "duplicate field `dangerousInsecureTransportProtocol`"},
      {R"({"pubkey": "k", "dangerousAcceptInvalidCerts": false, "dangerous-accept-invalid-certs": false})",
       "duplicate field `dangerousAcceptInvalidCerts`"},
      {R"({"pubkey": "k", "windows": {"installMode": "quiet", "install-mode": "quiet"}})",
       "duplicate field `installMode`"},
      {R"({"pubkey": "k", "windows": {"installerArgs": [], "installer-args": []}})", "duplicate field `installerArgs`"},
      {R"({"pubkey": "k", "windows": {"installMode": "silent"}})",
       "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey": "k", "windows": {"installMode": "Quiet"}})",
       "unknown variant `Quiet`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey": "k", "windows": {"installMode": 2}})",
       "invalid type: integer `2`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey": "k", "windows": {"installerArgs": ["/S", 1.5]}})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"pubkey": "k", "windows": "passive"})", R"(invalid type: string "passive", expected struct WindowsConfig)"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    // json::parse throws on malformed text, so a case must be well-formed JSON and wrong only in
    // its shape or values.
    const auto config = loadConfig(json::parse(text));
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message, message);
  }
}

TEST(UpdaterConfig, EndpointThatIsNotAnAbsoluteUrlCarriesParserMessage) {
  for (const std::string endpoint : {"not a url", "/latest.json", "https://"}) {
    SCOPED_TRACE(endpoint);
    const auto parserError = url::parse(endpoint);
    ASSERT_FALSE(parserError.has_value());
    // The single-element braces again make an array, so the endpoint is read as a list entry.
    const auto config = loadConfig(json{{"pubkey", "k"}, {"endpoints", {endpoint}}});
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message,
              "invalid value: string \"" + endpoint + "\", expected " + parserError.error().message);
  }
}

}  // namespace
}  // namespace orvane::updater
