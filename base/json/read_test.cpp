/*
 * Pins the exact wording and the accepted values of the JSON readers, from the bottom up: describe
 * first, then the message builders that embed its text, the scalar, integer and variant readers,
 * and last the lookups by member name. Failure texts are compared as whole strings, so a change to
 * what describe says also breaks expectations further down. The larger tables pair a value with
 * its expected outcome, and a trace names the value when a row fails. The tests share no mutable
 * state and need no particular order.
 */
#include "base/json/read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orvane::json_read {
namespace {

// The description ends up inside failure messages, so kinds must stay distinguishable: 3.0 keeps
// its fraction and is not mistaken for the integer 3, a string appears as escaped JSON text, and
// arrays and objects show their kind without their contents.
TEST(JsonDescribe, NamesTheValueAsTheTextsNeedIt) {
  struct Case {
    Json value;
    std::string description;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5, "integer `5`"},
      {-7, "integer `-7`"},
      {18446744073709551615ull, "integer `18446744073709551615`"},
      {1.5, "floating point `1.5`"},
      {3.0, "floating point `3.0`"},
      {"x", R"(string "x")"},
      {"a\"b\n", R"(string "a\"b\n")"},
      // Bytes that are not UTF-8 would make the message itself invalid text.
      {std::string("a\xff"), "string \"a\xef\xbf\xbd\""},
      {Json::array({1, 2}), "sequence"},
      {Json::object(), "map"},
  };
  for (const Case& c : cases) {
    // The replace handler is needed because dump by default throws on bytes that are not UTF-8,
    // and the row with such a byte would end the test before its check. An indent of -1 keeps the
    // trace on one line.
    SCOPED_TRACE(c.value.dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(describe(c.value), c.description);
  }
}

TEST(JsonTexts, SayWhatWasFoundAndWhatWasExpected) {
  // The order here is the order in the messages; the names are not sorted.
  const std::string_view modes[] = {"basicUi", "quiet", "passive"};
  // The string "5" keeps its quotes in the text, which sets it apart from the integer `5`.
  EXPECT_EQ(invalidType(Json("5"), kBoolean), R"(invalid type: string "5", expected a boolean)");
  EXPECT_EQ(invalidValue(Json(-1), "u32"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(invalidLength(3, "a tuple of size 2"), "invalid length 3, expected a tuple of size 2");
  EXPECT_EQ(missingField("pubkey"), "missing field `pubkey`");
  EXPECT_EQ(duplicateField("installMode"), "duplicate field `installMode`");
  EXPECT_EQ(oneOf(modes), "one of `basicUi`, `quiet`, `passive`");
  EXPECT_EQ(unknownVariant("silent", modes), "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`");
  EXPECT_EQ(forMember(invalidType(Json(nullptr), kBoolean), "schedule.at.repeating"),
            "invalid type: null, expected a boolean for `schedule.at.repeating`");
}

TEST(JsonReaders, TakeOnlyTheirOwnType) {
  // A result equals a plain value only when it holds one, so a failed read fails this check
  // instead of being dereferenced.
  EXPECT_EQ(readBool(Json(true)), true);
  EXPECT_EQ(readBool(Json(1)).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(readString(Json("text")), "text");
  EXPECT_EQ(readString(Json(nullptr)).error(), "invalid type: null, expected a string");
  // An integer passes as a number, 2 reading as 2.0. The reverse does not hold: the integer
  // readers refuse 3.0.
  EXPECT_EQ(readNumber(Json(2)), 2.0);
  EXPECT_EQ(readNumber(Json(2.5)), 2.5);
  EXPECT_EQ(readNumber(Json("2")).error(), R"(invalid type: string "2", expected a number)");
}

TEST(JsonReadInteger, KeepsToTheRangeOfTheType) {
  struct Case {
    Json value;
    std::string u32;  // the value read, or the failure text
    std::string i32;
    std::string u64;
  };
  // The rows sit on both sides of the limits: 4294967295 is the last u32 and 4294967296 the first
  // value past it, while -2147483648 and 2147483647 bound i32. An integer out of range is an
  // invalid value; a float, a string or null is an invalid type.
  const Case cases[] = {
      {0, "0", "0", "0"},
      {4294967295u, "4294967295", "invalid value: integer `4294967295`, expected i32", "4294967295"},
      {4294967296u, "invalid value: integer `4294967296`, expected u32",
       "invalid value: integer `4294967296`, expected i32", "4294967296"},
      {2147483647, "2147483647", "2147483647", "2147483647"},
      {2147483648u, "2147483648", "invalid value: integer `2147483648`, expected i32", "2147483648"},
      {-2147483648LL, "invalid value: integer `-2147483648`, expected u32", "-2147483648",
       "invalid value: integer `-2147483648`, expected u64"},
      {-2147483649LL, "invalid value: integer `-2147483649`, expected u32",
       "invalid value: integer `-2147483649`, expected i32", "invalid value: integer `-2147483649`, expected u64"},
      {18446744073709551615ull, "invalid value: integer `18446744073709551615`, expected u32",
       "invalid value: integer `18446744073709551615`, expected i32", "18446744073709551615"},
      // Values built in code hold non-negative integers as signed; they read the same.
      {Json(static_cast<std::int64_t>(7)), "7", "7", "7"},
      {3.0, "invalid type: floating point `3.0`, expected u32", "invalid type: floating point `3.0`, expected i32",
       "invalid type: floating point `3.0`, expected u64"},
      {"3", R"(invalid type: string "3", expected u32)", R"(invalid type: string "3", expected i32)",
       R"(invalid type: string "3", expected u64)"},
      {nullptr, "invalid type: null, expected u32", "invalid type: null, expected i32",
       "invalid type: null, expected u64"},
  };
  // Turns a read into one string, the number or the failure text, so that success and failure go
  // through the same comparison for three result types.
  const auto text = [](const auto& read) { return read ? std::to_string(*read) : read.error(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(text(readU32(c.value)), c.u32);
    EXPECT_EQ(text(readI32(c.value)), c.i32);
    EXPECT_EQ(text(readU64(c.value)), c.u64);
  }
  // The limit follows the template argument: for uint8_t it is 255, so 256 is refused before the
  // narrowing cast, which would turn it into 0.
  EXPECT_EQ(readInteger<std::uint8_t>(Json(256)).error(), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(readInteger<std::uint8_t>(Json(255)), 255);
}

enum class Mode { Quiet, Passive };

TEST(JsonReadVariant, TellsAWrongTypeFromAnUnknownName) {
  // The row order sets the order of the names in the failure texts. Naming Mode explicitly in the
  // calls lets the array convert to a span, which template deduction would not do.
  static constexpr std::pair<std::string_view, Mode> kModes[] = {{"quiet", Mode::Quiet}, {"passive", Mode::Passive}};
  EXPECT_EQ(readVariant<Mode>(Json("passive"), kModes), Mode::Passive);
  // Names are matched exactly, case included.
  EXPECT_EQ(readVariant<Mode>(Json("Quiet"), kModes).error(),
            "unknown variant `Quiet`, expected one of `quiet`, `passive`");
  // A value that is no string fails before its text is compared, and the list of names takes the
  // place of the expected type.
  EXPECT_EQ(readVariant<Mode>(Json(2), kModes).error(),
            "invalid type: integer `2`, expected one of `quiet`, `passive`");
}

TEST(JsonFields, NameTheMemberThatFailed) {
  const Json object = {{"count", 3}, {"name", nullptr}, {"bad", -1}};
  EXPECT_EQ(requiredField(object, "count", readU32), 3u);
  EXPECT_EQ(requiredField(object, "absent", readU32).error(), "missing field `absent`");
  // The path changes the message alone; the lookup still uses the key.
  EXPECT_EQ(requiredField(object, "absent", readU32, "outer.absent").error(), "missing field `outer.absent`");
  EXPECT_EQ(requiredField(object, "name", readString).error(), "invalid type: null, expected a string for `name`");
  EXPECT_EQ(requiredField(object, "bad", readU32, "outer.bad").error(),
            "invalid value: integer `-1`, expected u32 for `outer.bad`");
  // An optional member may be absent or null; a present one must still be right.
  EXPECT_EQ(optionalField(object, "absent", readString).value(), std::nullopt);
  // Null ends the read before readString runs, which would refuse it.
  EXPECT_EQ(optionalField(object, "name", readString).value(), std::nullopt);
  EXPECT_EQ(optionalField(object, "count", readU32).value(), std::optional<std::uint32_t>(3));
  EXPECT_EQ(optionalField(object, "bad", readU32).error(), "invalid value: integer `-1`, expected u32 for `bad`");
  // A value that is no object has no members.
  EXPECT_EQ(member(Json::array({1}), "0"), nullptr);
}

TEST(JsonFields, AcceptAnAliasButNotBothSpellings) {
  const Json one = {{"min-width", 2}};
  const Json both = {{"minWidth", 1}, {"min-width", 2}};
  // The next line unwraps twice, the std::expected and then the pointer, so a failure has to stop
  // the test here.
  ASSERT_TRUE(memberOrAlias(one, "minWidth", "min-width"));
  EXPECT_EQ(**memberOrAlias(one, "minWidth", "min-width"), 2);
  // Absence is a success holding nullptr, not a failure; whether the field was required is for the
  // caller to decide.
  EXPECT_EQ(*memberOrAlias(Json::object(), "minWidth", "min-width"), nullptr);
  EXPECT_EQ(memberOrAlias(both, "minWidth", "min-width").error(), "duplicate field `minWidth`");
  // An empty alias switches the second spelling off, so "min-width" is just another member and no
  // duplicate.
  EXPECT_EQ(**memberOrAlias(both, "minWidth", ""), 1);
}

}  // namespace
}  // namespace orvane::json_read
