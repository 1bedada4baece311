#include "bridge/ipc/page_scripts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/node_runner.hpp"
#include "tests/support/source_tree.hpp"

namespace orvane::bridge::ipc {
namespace {

using detail::renderTemplate;

TEST(RenderTemplate, ReplacesEveryPlaceholderInOnePass) {
  const std::string out =
      renderTemplate("a(__TEMPLATE_X__, __TEMPLATE_Y__, __TEMPLATE_X__)", {{"X", "'__TEMPLATE_Y__'"}, {"Y", "2"}});
  // A value that looks like a placeholder stays as it is.
  EXPECT_EQ(out, "a('__TEMPLATE_Y__', 2, '__TEMPLATE_Y__')");
}

TEST(RenderTemplateDeathTest, PlaceholderWithoutValueAborts) {
  EXPECT_DEATH((void)renderTemplate("x = __TEMPLATE_MISSING__;", {}), "MISSING");
}

TEST(InitScripts, Order) {
  const auto key = InvokeKey::fromText("k");
  for (const char* os : {"linux", "windows"}) {
    ScriptOptions options;
    options.osName = os;
    const auto scripts = renderInitScripts(options, key, {"/* plug-in */"});
    ASSERT_EQ(scripts.size(), 8u) << os;
    EXPECT_NE(scripts[0].find("__ORVANE_HOSTED__"), std::string::npos);
    EXPECT_NE(scripts[1].find("orvane-invoke-key"), std::string::npos);
    EXPECT_NE(scripts[2].find("currentWebview"), std::string::npos);
    EXPECT_NE(scripts[3].find("transformCallback"), std::string::npos);
    EXPECT_NE(scripts[4].find("delimiter"), std::string::npos);
    EXPECT_NE(scripts[5].find("unregisterListener"), std::string::npos);
    EXPECT_EQ(scripts[6], "/* plug-in */");
    EXPECT_NE(scripts[7].find("data-orvane-drag-region"), std::string::npos);
    for (const auto& script : scripts) EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
  }
}

// Runs a page harness of testdata/ in node with `input` in a file named by its first
// argument; its standard output, or nothing when node is not available.
std::optional<std::string> runHarness(const std::string& name, const nlohmann::json& input) {
  const auto file =
      std::filesystem::temp_directory_path() / ("orvane-" + name + "-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << input.dump();
  const std::string harness = (test_support::sourceDir() / "bridge/ipc/testdata" / name).string();
  auto output = test_support::runNode("require(" + nlohmann::json(harness).dump() + ");", file.string());
  std::filesystem::remove(file);
  return output;
}

// Runs the rendered scripts in node against a stand-in page and checks what the page sees
// and what the host would receive, with labels and a key that try to break out of their
// literals.
TEST(InitScripts, BehaveAsThePageExpects) {
  using Json = nlohmann::json;
  ScriptOptions options;
  options.windowLabel = "main'\"</script>\u2028";
  options.webviewLabel = "web\nview";
  const std::string keyText = "k'\"\\</x>";
  const auto scripts = renderInitScripts(options, InvokeKey::fromText(keyText), {});
  auto output = runHarness("page_harness.js", {{"scripts", scripts}, {"key", keyText}});
  if (!output) ORVANE_MISSING_INPUT(test_support::kNodeMissing);
  Json report = Json::parse(*output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << *output;

  EXPECT_EQ(report["hosted"], true);
  EXPECT_EQ(report["labels"], Json::array({options.windowLabel, options.webviewLabel}));
  EXPECT_EQ(report["pattern"], "brownfield");
  EXPECT_EQ(report["patternFrozen"], true);
  EXPECT_EQ(report["path"], Json({{"sep", "\\"}, {"delimiter", ";"}}));
  EXPECT_EQ(report["fileSrc"], "orvane://localhost/a%20b%2Fc.png");
  EXPECT_EQ(report["keyInSource"], false);
  EXPECT_EQ(report["keyOnGlobals"], false);

  const auto& json = report["jsonRequest"];
  EXPECT_EQ(json["url"], "ipc://localhost/plugin%3Aprobe%7Cjson");
  EXPECT_EQ(json["headers"]["content-type"], "application/json");
  EXPECT_EQ(json["headers"]["orvane-invoke-key"], keyText);  // the page cannot override it
  EXPECT_EQ(json["headers"]["x-a"], "1");
  EXPECT_TRUE(json["headers"]["orvane-callback"].get<std::string>().find_first_not_of("0123456789") ==
              std::string::npos);
  EXPECT_EQ(Json::parse(json["body"].get<std::string>()),
            Json::parse(R"({"m":{"k":1},"u":[1,2],"b":[3],"c":"custom"})"));
  EXPECT_EQ(report["jsonResult"], Json({{"r", 1}}));

  EXPECT_EQ(report["rawRequest"]["headers"]["content-type"], "application/octet-stream");
  EXPECT_EQ(report["rawRequest"]["body"], Json::array({5, 6}));
  EXPECT_EQ(report["rawResult"], Json::array({9, 8}));
  EXPECT_EQ(report["refusal"], "rejected: Command x not allowed by ACL");
  EXPECT_EQ(report["serverError"], "rejected: missing Origin header");
  EXPECT_EQ(report["defaultPayload"], "{}");

  EXPECT_EQ(report["fallbackResult"], "via message");
  const auto& message = report["fallbackMessage"];
  EXPECT_EQ(message["cmd"], "plugin:probe|json");
  EXPECT_EQ(message["invokeKey"], keyText);
  EXPECT_EQ(message["options"]["customProtocolIpcBlocked"], true);
  EXPECT_EQ(message["payload"], Json({{"n", 1}}));
  EXPECT_EQ(report["secondResult"], "rejected: refused");
  EXPECT_EQ(report["secondWentStraight"], true);
  EXPECT_EQ(report["secondPayload"], Json::array({7}));  // bytes travel as an array of numbers
  EXPECT_EQ(report["callbacksLeft"], 0);

  // A page that replaced globals and prototype members before its first call, and again
  // after the fallback, never had the key in hand, and the bridge never used its fetch.
  for (const char* transport : {"hostileFetch", "hostileMessage"}) {
    const auto& hostile = report[transport];
    EXPECT_EQ(hostile["leaks"], Json::array()) << transport;
    EXPECT_EQ(hostile["pageFetchCalls"], 0) << transport;
  }
  EXPECT_EQ(report["hostileFetch"]["result"], "hostile ok");
  EXPECT_EQ(report["hostileFetch"]["headers"]["orvane-invoke-key"], keyText);
  EXPECT_EQ(report["hostileFetch"]["headers"]["x-b"], "2");
  EXPECT_EQ(report["hostileMessage"]["result"], "posted ok");
  EXPECT_EQ(report["hostileMessage"]["keyIntact"], true);

  const auto warnings = report["warnings"].dump();
  EXPECT_NE(warnings.find("falling back to the message channel"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("Couldn't find callback id 12345"), std::string::npos) << warnings;
}

// Calls made before the ipc entry point exists wait, and go out in the order they were made
// once it does, ahead of a call made after it appeared but before the queue was sent.
TEST(InitScripts, CallsBeforeTheBridgeIsCompleteWaitInOrder) {
  using Json = nlohmann::json;
  const auto scripts = renderInitScripts(ScriptOptions{}, InvokeKey::fromText("key"), {});
  auto output = runHarness("queue_harness.js", {{"scripts", scripts}});
  if (!output) ORVANE_MISSING_INPUT(test_support::kNodeMissing);
  Json report = Json::parse(*output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << *output;

  EXPECT_EQ(report["sentWhileMissing"], 0);
  EXPECT_EQ(report["sent"], Json::array({"plugin:probe|first", "plugin:probe|second", "plugin:probe|third"}));
  EXPECT_EQ(report["results"], Json::array({"answered", "answered", "answered"}));
}

}  // namespace
}  // namespace orvane::bridge::ipc
