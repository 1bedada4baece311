#pragma once
// What a running download's line in the window says: how much has arrived of how much, and
// how long the rest will take at the pace of the last few seconds.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace orvane::downloads {

// The pace of a transfer over its last few seconds, from the byte counts it reports. Its first
// second does not count: what arrived while the transfer was being set up comes in one burst
// and would promise a pace that never follows. A pace from less than half a second says too
// little to be shown.
class TransferPace {
 public:
  using Clock = std::chrono::steady_clock;

  void sample(std::uint64_t received, Clock::time_point now);
  std::optional<double> bytesPerSecond() const;

 private:
  struct Sample {
    std::uint64_t received;
    Clock::time_point at;
  };
  std::deque<Sample> samples_;
  std::optional<Clock::time_point> started_;
};

// "512 bytes", "1.5 kB", "12.3 MB", "1.2 GB" (decimal units, as file managers count them).
std::string sizeText(std::uint64_t bytes);

// "8 s left", "3 min left", "1 h 5 min left"; rounded up, never "0 s".
std::string timeLeftText(std::chrono::seconds left);

// "12.3 MB of 100 MB, 22 s left"; without a known total only what has arrived, without a
// known pace no time.
std::string progressText(std::uint64_t received, std::optional<std::uint64_t> total,
                         std::optional<double> bytesPerSecond);

}  // namespace orvane::downloads
