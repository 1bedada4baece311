/*
 * Checks the two splicing functions against one table of awkward strings and a set of JSON texts.
 * The output is examined in three ways: by scanning its characters, by parsing it as JSON, and by
 * running it in node to see the value a script really gets. The node checks need a node program;
 * when the run gives no output value, that is reported as a missing input.
 */
#include "bridge/script/script_text.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/node_runner.hpp"

namespace orvane::bridge::script {
namespace {

using Json = nlohmann::json;

struct LiteralCase {
  std::string input;
  std::string value;  // what the script must see, as UTF-8
};

// Ill-formed input has a `value` that differs from `input`: the surrogate ED A0 80 becomes three
// U+FFFD, while the truncated E2 80 becomes one. The NUL entry states its length because a plain C
// string would end after "nul"; 12 is the 11 characters written plus the literal's terminator.
const std::vector<LiteralCase>& hostileStrings() {
  static const std::vector<LiteralCase> cases = {
      {"plain", "plain"},
      {"", ""},
      {"quote \" and ' and `backtick` ${x}", "quote \" and ' and `backtick` ${x}"},
      {"back\\slash\\", "back\\slash\\"},
      {"new\nline\rcr\ttab\b\f\v", "new\nline\rcr\ttab\b\f\v"},
      {std::string("nul\0byte\x01\x1f\x7f", 12), std::string("nul\0byte\x01\x1f\x7f", 12)},
      {"sep\xe2\x80\xa8para\xe2\x80\xa9", "sep\xe2\x80\xa8para\xe2\x80\xa9"},
      {"</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
      {"<!-- comment -->", "<!-- comment -->"},
      {"\"); alert(1); (\"", "\"); alert(1); (\""},
      {"emoji \xf0\x9f\x98\x80 and \xc3\xa9", "emoji \xf0\x9f\x98\x80 and \xc3\xa9"},
      {"lone surrogate \xed\xa0\x80 end", "lone surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd end"},
      {"bad \xff\xfe bytes", "bad \xef\xbf\xbd\xef\xbf\xbd bytes"},
      {"truncated \xe2\x80", "truncated \xef\xbf\xbd"},
      {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
  };
  return cases;
}

TEST(JsStringLiteral, OutputHasNothingThatCouldEndTheLiteralOrTheScript) {
  for (const auto& c : hostileStrings()) {
    for (Quote quote : {Quote::Double, Quote::Single}) {
      const std::string literal = jsStringLiteral(c.input, quote);
      const char q = quote == Quote::Double ? '"' : '\'';
      ASSERT_GE(literal.size(), 2u);
      EXPECT_EQ(literal.front(), q);
      EXPECT_EQ(literal.back(), q);
      EXPECT_EQ(literal.find("</"), std::string::npos) << literal;
      EXPECT_EQ(literal.find("\xe2\x80\xa8"), std::string::npos) << literal;
      EXPECT_EQ(literal.find("\xe2\x80\xa9"), std::string::npos) << literal;
      // Walks only what lies between the outer quotes. A backslash takes the next character with
      // it, so any quote still met on its own would end the literal early.
      for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise compare
        // as negative.
        EXPECT_GE(static_cast<unsigned char>(literal[i]), 0x20) << literal;
        if (literal[i] == '\\')
          ++i;  // the escaped character is part of the escape
        else
          EXPECT_NE(literal[i], q) << literal;
      }
    }
  }
}

// Relies on the default quote being the double one; a single-quoted literal is not JSON.
TEST(JsStringLiteral, DoubleQuotedFormIsAlsoJson) {
  for (const auto& c : hostileStrings())
    EXPECT_EQ(Json::parse(jsStringLiteral(c.input)).get<std::string>(), c.value) << c.input;
}

// Puts all literals into one array and runs node once. Input i fills slots 2i (double quotes) and
// 2i + 1 (single quotes), so the size check also shows that no literal split or swallowed its
// neighbour.
TEST(JsStringLiteral, EvaluatesToTheOriginalText) {
  std::string script = "const values = [";
  for (const auto& c : hostileStrings())
    script += jsStringLiteral(c.input, Quote::Double) + ", " + jsStringLiteral(c.input, Quote::Single) + ",\n";
  script += "];\nprocess.stdout.write(JSON.stringify(values));\n";
  auto output = test_support::runNode(script);
  if (!output) ORVANE_MISSING_INPUT(test_support::kNodeMissing);
  auto values = Json::parse(*output);
  ASSERT_EQ(values.size(), hostileStrings().size() * 2) << *output;
  for (std::size_t i = 0; i < hostileStrings().size(); ++i) {
    EXPECT_EQ(values[2 * i], hostileStrings()[i].value);
    EXPECT_EQ(values[2 * i + 1], hostileStrings()[i].value);
  }
}

TEST(JsonForScript, EscapesInsideStringsWithoutChangingTheValue) {
  // The separators sit in an ordinary literal between two raw ones, as a raw string would keep
  // \xe2 as four plain characters.
  const std::string json = R"({"html":"</script>","seps":")"
                           "\xe2\x80\xa8\xe2\x80\xa9"
                           R"(","n":[1,2.5,null,true]})";
  auto safe = jsonForScript(json);
  ASSERT_TRUE(safe.has_value());
  EXPECT_EQ(safe->find("</"), std::string::npos);
  EXPECT_EQ(safe->find("\xe2\x80\xa8"), std::string::npos);
  EXPECT_EQ(Json::parse(*safe), Json::parse(json));

  // Spliced in without quotes, as an expression, and compared by value, since the text itself has
  // changed.
  auto output = test_support::runNode("process.stdout.write(JSON.stringify(" + *safe + "));");
  if (!output) ORVANE_MISSING_INPUT(test_support::kNodeMissing);
  EXPECT_EQ(Json::parse(*output), Json::parse(json));
}

TEST(JsonForScript, RefusesTextThatIsNotJson) {
  // Several entries begin with a complete JSON value, such as "1); alert(1" and "{} {}", so
  // validation has to cover the text to its end.
  for (std::string bad : {"", "1); alert(1", "{\"a\":1", "[1,]", "\"\xff\"", "undefined", "{} {}"}) {
    auto result = jsonForScript(bad);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_FALSE(result.error().empty());
  }
}

}  // namespace
}  // namespace orvane::bridge::script
