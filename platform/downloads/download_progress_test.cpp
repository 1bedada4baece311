/*
 * Checks the texts against tables of exact strings and the pace against made-up clock times, so
 * nothing here waits for real time to pass. The tables lean on the values where rounding or a unit
 * changes. The pace tests feed one object step by step, so each expectation depends on the samples
 * before it.
 */
#include "platform/downloads/download_progress.hpp"

#include <gtest/gtest.h>

namespace orvane::downloads {
namespace {

using namespace std::chrono_literals;

// Neighbouring values pin each switch: 999 and 1000 for the first unit, 99949 and 99950 for the
// dropped decimal, 999499 and 999500 for the next unit. The largest count still fits the last
// unit.
TEST(DownloadProgressText, SizesInDecimalUnits) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},        {1, "1 byte"},          {999, "999 bytes"},      {1000, "1.0 kB"},   {1549, "1.5 kB"},
      {99949, "99.9 kB"},    {99950, "100 kB"},      {999499, "999 kB"},      {999500, "1.0 MB"}, {104857600, "105 MB"},
      {12345678, "12.3 MB"}, {1000000000, "1.0 GB"}, {UINT64_MAX, "18.4 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
}

TEST(DownloadProgressText, TimeLeftRoundsUpAndNeverSaysNothingLeft) {
  struct Case {
    std::chrono::seconds left;
    const char* text;
  } cases[] = {
      {0s, "1 s left"},    {1s, "1 s left"},          {59s, "59 s left"},
      {60s, "1 min left"}, {61s, "2 min left"},       {3599s, "1 h left"},
      {3600s, "1 h left"}, {3601s, "1 h 1 min left"}, {7260s, "2 h 1 min left"},
  };
  for (const Case& c : cases) EXPECT_EQ(timeLeftText(c.left), c.text) << c.left.count();
}

// At 0.1 bytes a second the 100 MB would take 1000000000 s, far past the limit of 360000 s, so
// that row has no time.
TEST(DownloadProgressText, WhatIsKnownOfTotalAndPace) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    std::optional<double> pace;
    const char* text;
  } cases[] = {
      {12300000, 100000000, 4000000.0, "12.3 MB of 100 MB, 22 s left"},
      {12300000, 100000000, std::nullopt, "12.3 MB of 100 MB"},
      // A stalled transfer, or one whose rest would take longer than anyone waits.
      {12300000, 100000000, 0.0, "12.3 MB of 100 MB"},
      {0, 100000000, 0.1, "0 bytes of 100 MB"},
      {12300000, std::nullopt, 4000000.0, "12.3 MB"},
      // A server that sends more than it announced: the announcement was wrong.
      {200, 100, 50.0, "200 bytes"},
      {100, 100, 50.0, "100 bytes of 100 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(progressText(c.received, c.total, c.pace), c.text) << c.received;
}

TEST(TransferPace, TheFirstSecondAndThenTheLastFewSecondsCount) {
  TransferPace pace;
  const auto start = TransferPace::Clock::time_point{} + 1h;
  EXPECT_EQ(pace.bytesPerSecond(), std::nullopt);
  // What arrived while the download was set up comes at once.
  pace.sample(0, start);
  pace.sample(9000000, start + 300ms);
  // Exactly one second after the start is no longer settling, so this is the first sample kept;
  // one alone gives no pace.
  pace.sample(9200000, start + 1s);
  EXPECT_EQ(pace.bytesPerSecond(), std::nullopt) << "the first second does not count";
  pace.sample(9300000, start + 1200ms);
  EXPECT_EQ(pace.bytesPerSecond(), std::nullopt) << "a fifth of a second says too little";
  // Measured from the sample at 1 s: 11200000 - 9200000 bytes in one second.
  pace.sample(11200000, start + 2s);
  EXPECT_DOUBLE_EQ(*pace.bytesPerSecond(), 2000000.0);
  // Fast, then slow: after ten slow seconds only the slow pace is left.
  for (int second = 3; second <= 13; ++second) pace.sample(11200000 + (second - 2) * 100, start + second * 1s);
  // The sample at 8 s is now the oldest: 500 bytes in the five seconds up to 13 s.
  EXPECT_DOUBLE_EQ(*pace.bytesPerSecond(), 100.0);
}

TEST(TransferPace, ACountThatGoesBackStartsOver) {
  TransferPace pace;
  const auto start = TransferPace::Clock::time_point{} + 1h;
  pace.sample(0, start);
  pace.sample(10000, start + 1s);
  pace.sample(20000, start + 2s);
  ASSERT_TRUE(pace.bytesPerSecond());
  // Lower than 20000, so the old samples go and settling runs again from 3 s; the count at 4 s is
  // the first one kept.
  pace.sample(0, start + 3s);
  EXPECT_EQ(pace.bytesPerSecond(), std::nullopt);
  pace.sample(500, start + 3500ms);
  EXPECT_EQ(pace.bytesPerSecond(), std::nullopt) << "its first second again";
  pace.sample(1000, start + 4s);
  EXPECT_EQ(pace.bytesPerSecond(), std::nullopt);
  // 1500 - 1000 bytes between 4 s and 5 s.
  pace.sample(1500, start + 5s);
  EXPECT_DOUBLE_EQ(*pace.bytesPerSecond(), 500.0);
}

}  // namespace
}  // namespace orvane::downloads
