#include "platform/handoff/joined_scripts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/node_runner.hpp"

namespace orvane::handoff {
namespace {

struct Case {
  std::string name;
  std::vector<std::string_view> scripts;
  bool joinedCompletes;
  bool joinedParses;
  std::size_t joinedEvaluations;
  std::vector<std::string> ranAlone;
};

TEST(RunJoined, RunsSeveralScriptsAsOneTextAndAloneOnlyWhenThatDoesNotParse) {
  const std::vector<Case> cases = {
      {"none", {}, true, true, 0, {}},
      {"one runs alone", {"a()"}, true, true, 0, {"a()"}},
      {"several run joined", {"a()", "b() // note", "c()"}, true, true, 1, {}},
      {"several that do not parse together run alone, in order",
       {"a()", "b(", "c()"},
       false,
       false,
       1,
       {"a()", "b(", "c()"}},
      // Something got out of a text that parsed: it ran, and running it again would deliver
      // its answers twice.
      {"several whose joined run threw do not run again", {"a()", "b()", "c()"}, false, true, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> joined;
    std::vector<std::string> alone;
    runJoined(
        c.scripts,
        [&](std::string_view text) {
          joined.emplace_back(text);
          return c.joinedCompletes;
        },
        [&](std::string_view) { return c.joinedParses; }, [&](std::string_view script) { alone.emplace_back(script); });
    EXPECT_EQ(joined.size(), c.joinedEvaluations);
    EXPECT_EQ(alone, c.ranAlone);
    if (joined.empty()) continue;
    // Every script is in the joined text, in order, each ended by a line break so that a
    // last line comment ends with it.
    std::size_t at = 0;
    for (std::string_view script : c.scripts) {
      const auto found = joined[0].find(std::string(script) + "\n", at);
      ASSERT_NE(found, std::string::npos) << script;
      at = found + script.size();
    }
  }
}

// Whether node parses `text` as a script, without running it.
bool nodeParses(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  const auto output = test_support::runNode("try { new (require('vm').Script)(Buffer.from('" + hex +
                                            "', 'hex').toString()); console.log('parses'); } catch (e) { "
                                            "console.log(String(e)); }");
  return output && *output == "parses\n";
}

struct NodeRun {
  std::optional<std::string> output;
  std::vector<std::string> alone;
};

NodeRun runInNode(const std::vector<std::string_view>& scripts) {
  NodeRun run;
  runJoined(
      scripts,
      [&](std::string_view text) {
        run.output = test_support::runNode(std::string(text));
        return run.output && !run.output->starts_with("node failed");
      },
      nodeParses, [&](std::string_view script) { run.alone.emplace_back(script); });
  return run;
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The joined text run by a real engine: a script that throws ends only itself, and one that
// ends in a line comment does not swallow what follows it. A joined text with a script that
// does not parse runs nothing at all, which is why each then runs alone.
TEST(RunJoined, AJoinedScriptThatThrowsEndsOnlyItself) {
  auto run = runInNode({"console.log('first ran')", "throw new Error('second threw')",
                        "console.log('third ran') // a last line comment"});
  if (!run.output) ORVANE_MISSING_INPUT(test_support::kNodeMissing);
  EXPECT_TRUE(run.alone.empty());
  const auto& output = *run.output;
  const auto first = output.find("first ran\n");
  const auto second = output.find("Error: second threw");
  const auto third = output.find("third ran\n");
  EXPECT_TRUE(first != std::string::npos && second != std::string::npos && third != std::string::npos &&
              first < second && second < third)
      << output;

  run = runInNode({"console.log('first ran')", "b(", "console.log('third ran')"});
  ASSERT_TRUE(run.output);
  EXPECT_TRUE(run.output->starts_with("node failed")) << *run.output;
  EXPECT_NE(run.output->find("SyntaxError"), std::string::npos) << *run.output;
  EXPECT_EQ(run.output->find("first ran"), std::string::npos) << *run.output;
  EXPECT_EQ(run.alone, (std::vector<std::string>{"console.log('first ran')", "b(", "console.log('third ran')"}));
}

// A page can make the console throw. The scripts after the one whose report threw still run,
// and none runs a second time.
TEST(RunJoined, AConsoleThatThrowsNeitherStopsTheBatchNorRunsItTwice) {
  const auto run = runInNode({"console.error = () => { throw new Error('the page threw') }; console.log('first ran')",
                              "throw new Error('second threw')", "console.log('third ran')"});
  if (!run.output) ORVANE_MISSING_INPUT(test_support::kNodeMissing);
  EXPECT_TRUE(run.alone.empty());
  EXPECT_EQ(count(*run.output, "first ran\n"), 1u) << *run.output;
  EXPECT_EQ(count(*run.output, "third ran\n"), 1u) << *run.output;
}

}  // namespace
}  // namespace orvane::handoff
