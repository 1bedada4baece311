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
  bool joinedParses = true;
  std::size_t joinedEvaluations;
  std::vector<std::string> ranAlone;
};

TEST(RunJoined, RunsSeveralScriptsAsOneTextAndAloneWhenThatDoesNotParse) {
  const std::vector<Case> cases = {
      {"none", {}, true, 0, {}},
      {"one runs alone", {"a()"}, true, 0, {"a()"}},
      {"several run joined", {"a()", "b() // note", "c()"}, true, 1, {}},
      {"several that do not parse together run alone, in order", {"a()", "b(", "c()"}, false, 1, {"a()", "b(", "c()"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> joined;
    std::vector<std::string> alone;
    runJoined(
        c.scripts,
        [&](std::string_view text) {
          joined.emplace_back(text);
          return c.joinedParses;
        },
        [&](std::string_view script) { alone.emplace_back(script); });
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

// The joined text run by a real engine: a script that throws ends only itself, and one that
// ends in a line comment does not swallow what follows it. A joined text with a script that
// does not parse runs nothing at all, which is why each then runs alone.
TEST(RunJoined, AJoinedScriptThatThrowsEndsOnlyItself) {
  const std::vector<std::string_view> scripts = {"console.log('first ran')", "throw new Error('second threw')",
                                                 "console.log('third ran') // a last line comment"};
  std::optional<std::string> output;
  std::vector<std::string> alone;
  runJoined(
      scripts,
      [&](std::string_view text) {
        output = test_support::runNode(std::string(text));
        return output && !output->starts_with("node failed");
      },
      [&](std::string_view script) { alone.emplace_back(script); });
  if (!output) ORVANE_MISSING_INPUT(test_support::kNodeMissing);
  EXPECT_TRUE(alone.empty());
  const auto first = output->find("first ran\n");
  const auto second = output->find("Error: second threw");
  const auto third = output->find("third ran\n");
  EXPECT_TRUE(first != std::string::npos && second != std::string::npos && third != std::string::npos &&
              first < second && second < third)
      << *output;

  const std::vector<std::string_view> broken = {"console.log('first ran')", "b(", "console.log('third ran')"};
  runJoined(
      broken,
      [&](std::string_view text) {
        output = test_support::runNode(std::string(text));
        return output && !output->starts_with("node failed");
      },
      [&](std::string_view script) { alone.emplace_back(script); });
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->starts_with("node failed")) << *output;
  EXPECT_NE(output->find("SyntaxError"), std::string::npos) << *output;
  EXPECT_EQ(output->find("first ran"), std::string::npos) << *output;
  EXPECT_EQ(alone, (std::vector<std::string>{"console.log('first ran')", "b(", "console.log('third ran')"}));
}

}  // namespace
}  // namespace orvane::handoff
