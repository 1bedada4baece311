/*
 * Converts between date-time text and seconds since 1970 by way of day numbers. Parsing walks the
 * text once from left to right, checks each field as soon as it is read, stops at the first fault,
 * and finally subtracts the offset from the local time. Formatting goes the other way: it checks
 * ranges first, adds the offset, splits the sum into day and second of day, and turns the day into
 * a date. The two calendar functions are inverses and must change together.
 */
#include "base/rfc3339/rfc3339.hpp"

#include <fmt/format.h>

namespace orvane::rfc3339 {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table; the parser checks the month before it calls
// this.
int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, valid for any year; this is
// the well-known era-based conversion that needs no tables or loops.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end of the year. 1970-01-01
  // becomes year 1969, era 4, year of era 369, day of year 306 and day of era 135'080; 4 * 146'097
  // + 135'080 - 719'468 = 0.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted to round down: year -1 gives era
  // -1 and year of era 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<std::int64_t>(year - era * 400);
  // The fraction is the number of days before the month, counted from March: 0 for March, 155 / 5
  // = 31 for April, 1532 / 5 = 306 for January.
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146'097 + dayOfEra - 719'468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// Inverse of daysFromCivil. Day 0 becomes 719'468, which is era 4 and day of era 135'080, then
// year of era 369, day of year 306 and month index 10, hence 1970-01-01.
CivilDate civilFromDays(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t dayOfEra = days - era * 146'097;
  // The corrections take out the leap days before dividing by 365. Without them the last day of an
  // era, 146'096, would give year 400; with them it is 145'999 / 365 = 399.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Bytes outside printable ASCII are shown in hex, because a single byte cut from a UTF-8 sequence
// would make the message invalid text.
std::string describeChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02X}", byte);
}

// Reads one text once: pos_ moves forward and is not reset. The helpers digits and literal store
// their message in error_ and return false, and run then returns error_.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<DateTime, ParseError> run() {
    if (text_.empty()) return fail("empty input, expected a date-time such as 2026-12-15T10:30:00Z");

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The || chain stops at the first helper that fails, so error_ describes the earliest fault
    // and later fields are not read.
    if (!digits(4, "year", year) || !literal('-', "after the year") || !digits(2, "month", month)) return error_;
    if (month < 1 || month > 12) return fail("month out of range; expected 01 to 12");
    if (!literal('-', "after the month") || !digits(2, "day", day)) return error_;
    // Needs the year and month already read and checked, since the length of February depends on
    // the year.
    if (day < 1 || day > daysInMonth(year, month)) {
      return fail(fmt::format("day out of range; {:04}-{:02} has {} days", year, month, daysInMonth(year, month)));
    }
    if (atEnd()) return fail("premature end of input; expected the time after the date");
    if (peek() != 'T' && peek() != 't' && peek() != ' ') {
      return fail(
          fmt::format("invalid character {}; expected 'T' between the date and the time", describeChar(peek())));
    }
    ++pos_;
    if (!digits(2, "hour", hour)) return error_;
    if (hour > 23) return fail("hour out of range; expected 00 to 23");
    if (!literal(':', "after the hour") || !digits(2, "minute", minute)) return error_;
    if (minute > 59) return fail("minute out of range; expected 00 to 59");
    if (!literal(':', "after the minute") || !digits(2, "second", second)) return error_;
    if (second == 60) return fail("leap seconds are not supported");
    if (second > 59) return fail("second out of range; expected 00 to 59");

    std::uint32_t nanoseconds = 0;
    // No end check is needed here: peek gives '\0' at the end, which is not a '.'.
    if (peek() == '.') {
      ++pos_;
      if (atEnd()) return fail("premature end of input; expected digits of the fractional seconds");
      if (!isDigit(peek())) {
        return fail(
            fmt::format("invalid character {} in the fractional seconds; a digit was expected", describeChar(peek())));
      }
      // Weight of the next digit: ".12" gives 1 * 100'000'000 + 2 * 10'000'000. After nine digits
      // it reaches 0, so further digits are consumed but add nothing and the sum cannot overflow.
      std::uint32_t scale = 100'000'000;
      while (!atEnd() && isDigit(peek())) {
        nanoseconds += static_cast<std::uint32_t>(peek() - '0') * scale;
        scale /= 10;
        ++pos_;
      }
    }

    int offsetMinutes = 0;
    if (atEnd()) return fail("premature end of input; expected 'Z' or an offset such as +02:00");
    if (peek() == 'Z' || peek() == 'z') {
      ++pos_;
    } else if (peek() == '+' || peek() == '-') {
      // Kept apart from the hour so that it also applies when the hour is zero: "-00:30" gives
      // -30.
      const int sign = peek() == '-' ? -1 : 1;
      ++pos_;
      int offsetHour = 0, offsetMinute = 0;
      if (!digits(2, "offset hour", offsetHour)) return error_;
      if (offsetHour > 23) return fail("offset hour out of range; expected 00 to 23");
      if (!literal(':', "after the offset hour") || !digits(2, "offset minute", offsetMinute)) return error_;
      if (offsetMinute > 59) return fail("offset minute out of range; expected 00 to 59");
      offsetMinutes = sign * (offsetHour * 60 + offsetMinute);
    } else {
      return fail(fmt::format("invalid character {}; expected 'Z' or an offset such as +02:00", describeChar(peek())));
    }

    if (!atEnd()) return fail("unexpected trailing characters; the end of input was expected");

    // The text holds local time, so an offset east of UTC is subtracted: 12:30 at +02:00 is the
    // instant 10:30 UTC.
    const std::int64_t local = daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return DateTime{local - std::int64_t{offsetMinutes} * 60, nanoseconds, offsetMinutes};
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  bool atEnd() const { return pos_ >= text_.size(); }
  // A real NUL byte in the text looks the same as the end here; callers that must tell them apart
  // ask atEnd first.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  std::unexpected<ParseError> fail(std::string message) {
    error_ = std::unexpected(ParseError{std::move(message)});
    return error_;
  }

  // Reads exactly `count` digits, so "1:30" fails as an hour at the ':'. On failure pos_ stays at
  // the offending character.
  bool digits(int count, std::string_view field, int& out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (atEnd()) {
        fail(fmt::format("premature end of input; expected the {}", field));
        return false;
      }
      if (!isDigit(peek())) {
        fail(fmt::format("invalid character {} in the {}; a digit was expected", describeChar(peek()), field));
        return false;
      }
      out = out * 10 + (peek() - '0');
      ++pos_;
    }
    return true;
  }

  bool literal(char expected, std::string_view where) {
    if (atEnd()) {
      fail(fmt::format("premature end of input; expected '{}' {}", expected, where));
      return false;
    }
    if (peek() != expected) {
      fail(fmt::format("invalid character {}; expected '{}' {}", describeChar(peek()), expected, where));
      return false;
    }
    ++pos_;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // Given a placeholder value because std::unexpected has no default constructor.
  std::unexpected<ParseError> error_{ParseError{}};
};

}  // namespace

std::expected<DateTime, ParseError> parse(std::string_view text) { return Parser(text).run(); }

std::expected<std::string, FormatError> format(const DateTime& value) {
  if (value.nanoseconds > 999'999'999) return std::unexpected(FormatError{"nanoseconds out of range"});
  if (value.offsetMinutes <= -24 * 60 || value.offsetMinutes >= 24 * 60) {
    return std::unexpected(FormatError{"offset out of range"});
  }
  // Bounds of the writable local time, years 0000 to 9999; checking the instant against
  // them before adding the offset also keeps the arithmetic below from overflowing.
  static const std::int64_t kFirst = daysFromCivil(0, 1, 1) * kSecondsPerDay;
  // Exclusive bound: the first second of year 10000.
  static const std::int64_t kEnd = daysFromCivil(10'000, 1, 1) * kSecondsPerDay;
  const std::int64_t offsetSeconds = std::int64_t{value.offsetMinutes} * 60;
  // One day of slack is enough because the offset is under 24 hours. For values beyond it, ||
  // stops before the sums are computed.
  if (value.unixSeconds < kFirst - kSecondsPerDay || value.unixSeconds > kEnd + kSecondsPerDay ||
      value.unixSeconds + offsetSeconds < kFirst || value.unixSeconds + offsetSeconds >= kEnd) {
    return std::unexpected(FormatError{"year out of range; only 0000 to 9999 can be written"});
  }

  const std::int64_t local = value.unixSeconds + offsetSeconds;
  // Floor division: instants before 1970 have a negative day number but a positive time
  // of day.
  std::int64_t days = local / kSecondsPerDay;
  // The remainder takes the sign of `local`: -1 gives day 0 and second -1, corrected below to day
  // -1 and second 86'399, which is 1969-12-31T23:59:59.
  std::int64_t secondOfDay = local % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civilFromDays(days);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  if (value.nanoseconds != 0) {
    std::string fraction = fmt::format("{:09}", value.nanoseconds);
    // 120'000'000 is cut to "12" and 1 stays "000000001". A nonzero value has a digit to stop at,
    // so the text never becomes empty.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  if (value.offsetMinutes == 0) {
    out += 'Z';
  } else {
    // Splitting a negative offset directly would put signs in both parts; -330 is written as '-',
    // then 330 / 60 = 05 and 330 % 60 = 30.
    const int magnitude = value.offsetMinutes < 0 ? -value.offsetMinutes : value.offsetMinutes;
    out += fmt::format("{}{:02}:{:02}", value.offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return out;
}

}  // namespace orvane::rfc3339
