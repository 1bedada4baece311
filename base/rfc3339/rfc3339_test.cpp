/*
 * Tests parse and format through tables of cases and then through a long walk over the calendar.
 * Accepted texts are parsed, compared with fixed numbers, written in canonical form and parsed
 * again, so each direction also checks the other. Rejected texts and unwritable values are
 * compared with the complete error message, which means that rewording a message in the parser or
 * writer needs the same change here. The walk uses its own month lengths, so it does not depend on
 * the table under test.
 */
#include "base/rfc3339/rfc3339.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::rfc3339 {
namespace {

// `unixSeconds` is the instant in UTC while `offsetMinutes` keeps how it was written, so texts
// with different offsets can share one instant.
struct GoodCase {
  std::string text;
  std::int64_t unixSeconds;
  std::uint32_t nanoseconds;
  std::int32_t offsetMinutes;
  std::string written;  // canonical form the writer gives back
};

TEST(Rfc3339Parse, ReadsInstantAndOffsetAndWritesCanonicalForm) {
  // Several rows name the same instant, 1'797'330'600, in different ways: 12:30 at +02:00, 05:00
  // at -05:30 and 10:30 at Z. The rows with a zero offset all come back with "Z", while the others
  // keep their offset.
  const std::vector<GoodCase> cases = {
      {"1970-01-01T00:00:00Z", 0, 0, 0, "1970-01-01T00:00:00Z"},
      {"2026-12-15T10:30:00Z", 1'797'330'600, 0, 0, "2026-12-15T10:30:00Z"},
      {"2026-12-15t10:30:00z", 1'797'330'600, 0, 0, "2026-12-15T10:30:00Z"},
      {"2026-12-15 10:30:00+00:00", 1'797'330'600, 0, 0, "2026-12-15T10:30:00Z"},
      {"2026-12-15T10:30:00-00:00", 1'797'330'600, 0, 0, "2026-12-15T10:30:00Z"},
      {"2026-12-15T12:30:00+02:00", 1'797'330'600, 0, 120, "2026-12-15T12:30:00+02:00"},
      {"2026-12-15T05:00:00-05:30", 1'797'330'600, 0, -330, "2026-12-15T05:00:00-05:30"},
      {"2026-12-15T10:30:00.5Z", 1'797'330'600, 500'000'000, 0, "2026-12-15T10:30:00.5Z"},
      {"2026-12-15T10:30:00.000000001Z", 1'797'330'600, 1, 0, "2026-12-15T10:30:00.000000001Z"},
      {"2026-12-15T10:30:00.120Z", 1'797'330'600, 120'000'000, 0, "2026-12-15T10:30:00.12Z"},
      {"2026-12-15T10:30:00.000Z", 1'797'330'600, 0, 0, "2026-12-15T10:30:00Z"},
      // Digits beyond the nanosecond are dropped, not rounded.
      {"2026-12-15T10:30:00.1234567899Z", 1'797'330'600, 123'456'789, 0, "2026-12-15T10:30:00.123456789Z"},
      {"2024-02-29T00:00:00Z", 1'709'164'800, 0, 0, "2024-02-29T00:00:00Z"},
      {"2000-02-29T23:59:59Z", 951'868'799, 0, 0, "2000-02-29T23:59:59Z"},
      {"1969-12-31T23:59:59Z", -1, 0, 0, "1969-12-31T23:59:59Z"},
      {"0000-01-01T00:00:00Z", -62'167'219'200, 0, 0, "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999Z", 253'402'300'799, 999'999'999, 0, "9999-12-31T23:59:59.999999999Z"},
      // The instant lies outside 0000-9999 in UTC, but the local time as written does not.
      {"0000-01-01T00:00:00+01:00", -62'167'222'800, 0, 60, "0000-01-01T00:00:00+01:00"},
      {"9999-12-31T23:00:00-23:59", 253'402'383'540, 0, -1439, "9999-12-31T23:00:00-23:59"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure report, since the assertions below are shared by all rows.
    SCOPED_TRACE(c.text);
    const auto parsed = parse(c.text);
    // Must be fatal: the lines below dereference `parsed`, which is undefined without a value. The
    // streamed error() is evaluated only when the assertion fails, which is when an error exists.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->unixSeconds, c.unixSeconds);
    EXPECT_EQ(parsed->nanoseconds, c.nanoseconds);
    EXPECT_EQ(parsed->offsetMinutes, c.offsetMinutes);
    const auto written = format(*parsed);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(*written, c.written);
    EXPECT_EQ(parse(*written), parsed);  // the canonical form reads back as the same value
  }
}

TEST(Rfc3339Parse, RejectsInvalidInputWithClearMessage) {
  // The expected message belongs to the first fault met from left to right. In "26-12-15..." the
  // year takes '2' and '6' and fails at the '-', and in "...T1:30:00Z" the hour takes '1' and
  // fails at the ':'. For the two-byte character after ".5", just its first byte is reported, in
  // hex.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty input, expected a date-time such as 2026-12-15T10:30:00Z"},
      {"2026-12-15T10:30:00Zjunk", "unexpected trailing characters; the end of input was expected"},
      {"2026-12-15T10:30:00+02:00 ", "unexpected trailing characters; the end of input was expected"},
      {"2026-12-15", "premature end of input; expected the time after the date"},
      {"2026-12-15T10:30", "premature end of input; expected ':' after the minute"},
      {"2026-12-15T10:30:00", "premature end of input; expected 'Z' or an offset such as +02:00"},
      {"2026-12-15T10:30:00.", "premature end of input; expected digits of the fractional seconds"},
      {"2026-12-15T10:30:00.Z", "invalid character 'Z' in the fractional seconds; a digit was expected"},
      {"2026-12-15T10:30:00+0200", "invalid character '0'; expected ':' after the offset hour"},
      {"2026-12-15T10:30:00+02", "premature end of input; expected ':' after the offset hour"},
      {"2026-12-15T10:30:00 UTC", "invalid character ' '; expected 'Z' or an offset such as +02:00"},
      {"26-12-15T10:30:00Z", "invalid character '-' in the year; a digit was expected"},
      {"+2026-12-15T10:30:00Z", "invalid character '+' in the year; a digit was expected"},
      {"2026/12/15T10:30:00Z", "invalid character '/'; expected '-' after the year"},
      {"2026-1-15T10:30:00Z", "invalid character '-' in the month; a digit was expected"},
      {"2026-12-15_10:30:00Z", "invalid character '_'; expected 'T' between the date and the time"},
      {"2026-12-15T1:30:00Z", "invalid character ':' in the hour; a digit was expected"},
      {"2026-12-15T10:30:00.5\xC2\xB5", "invalid character byte 0xC2; expected 'Z' or an offset such as +02:00"},
      {"2026-00-15T10:30:00Z", "month out of range; expected 01 to 12"},
      {"2026-13-15T10:30:00Z", "month out of range; expected 01 to 12"},
      {"2026-12-00T10:30:00Z", "day out of range; 2026-12 has 31 days"},
      {"2026-04-31T10:30:00Z", "day out of range; 2026-04 has 30 days"},
      {"2025-02-29T10:30:00Z", "day out of range; 2025-02 has 28 days"},
      {"1900-02-29T10:30:00Z", "day out of range; 1900-02 has 28 days"},
      {"2026-12-15T24:00:00Z", "hour out of range; expected 00 to 23"},
      {"2026-12-15T10:60:00Z", "minute out of range; expected 00 to 59"},
      {"2026-12-15T10:30:61Z", "second out of range; expected 00 to 59"},
      {"2016-12-31T23:59:60Z", "leap seconds are not supported"},
      {"2026-12-15T10:30:00+24:00", "offset hour out of range; expected 00 to 23"},
      {"2026-12-15T10:30:00-01:60", "offset minute out of range; expected 00 to 59"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parse(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, message);
  }
}

TEST(Rfc3339Format, FailsForValuesThatCannotBeWritten) {
  // The first two rows lie one second outside each end of the range at offset 0. In the third the
  // instant is the first second of year 0000, but an offset of -1 minute moves the local time into
  // the year before. The INT64 extremes are refused by the comparison that comes before the offset
  // is added.
  const std::vector<std::pair<DateTime, std::string>> cases = {
      {{-62'167'219'201, 0, 0}, "year out of range; only 0000 to 9999 can be written"},
      {{253'402'300'800, 0, 0}, "year out of range; only 0000 to 9999 can be written"},
      {{-62'167'219'200, 0, -1}, "year out of range; only 0000 to 9999 can be written"},
      {{INT64_MAX, 0, 0}, "year out of range; only 0000 to 9999 can be written"},
      {{INT64_MIN, 0, 0}, "year out of range; only 0000 to 9999 can be written"},
      {{0, 1'000'000'000, 0}, "nanoseconds out of range"},
      {{0, 0, 24 * 60}, "offset out of range"},
      {{0, 0, -24 * 60}, "offset out of range"},
  };
  for (const auto& [value, message] : cases) {
    SCOPED_TRACE(value.unixSeconds);
    const auto written = format(value);
    // Here a value means failure, so `*written` is streamed just when there is one to show.
    ASSERT_FALSE(written.has_value()) << *written;
    EXPECT_EQ(written.error().message, message);
  }
}

// Walks a day at a time across four centuries (a full Gregorian cycle plus its edges) and
// checks that every written date follows the previous one and that every month ends on
// its proper length, which catches off-by-one errors in the calendar conversion.
TEST(Rfc3339Format, DayByDayRoundTripAcrossLeapYearCycle) {
  // A separate statement of the calendar rule: sharing the parser's function would let a mistake
  // there confirm itself.
  const auto monthLength = [](int year, int month) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap ? 29 : kDays[month - 1];
  };
  // The range takes in 1900, 2100, 2200 and 2300, which are not leap years, and 2000, which is.
  // Both ends are midnight UTC, so steps of 86'400 seconds land exactly on `end`.
  const std::int64_t start = parse("1899-12-31T00:00:00Z")->unixSeconds;
  const std::int64_t end = parse("2301-01-01T00:00:00Z")->unixSeconds;
  // The day before `start`, so that the first step already has a predecessor: 31 follows 30.
  std::string previous = "1899-12-30T00:00:00Z";
  for (std::int64_t t = start; t <= end; t += 86'400) {
    const auto text = format({t, 0, 0});
    // Fatal assertions end the walk at the first bad day; otherwise one calendar error could be
    // reported for many days after it.
    ASSERT_TRUE(text.has_value());
    const auto back = parse(*text);
    ASSERT_TRUE(back.has_value()) << *text << ": " << back.error().message;
    ASSERT_EQ(back->unixSeconds, t) << *text;
    // Fixed positions work because the writer pads the year to four digits: in "1900-03-01T..."
    // the year is at 0, the month at 5 and the day at 8.
    const int day = std::stoi(text->substr(8, 2));
    const int previousDay = std::stoi(previous.substr(8, 2));
    if (day == 1) {
      // A first of the month is right only after the last day of the month before: 1900-03-01 must
      // follow 1900-02-28, and 2000-03-01 must follow 2000-02-29.
      ASSERT_EQ(previousDay, monthLength(std::stoi(previous.substr(0, 4)), std::stoi(previous.substr(5, 2)))) << *text;
    } else {
      ASSERT_EQ(day, previousDay + 1) << *text;
    }
    previous = *text;
  }
  // Shows that the walk reached its last day; the checks inside the loop would also hold if it had
  // ended early.
  EXPECT_EQ(previous, "2301-01-01T00:00:00Z");
}

}  // namespace
}  // namespace orvane::rfc3339
