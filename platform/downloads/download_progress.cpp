/*
 * Turns a running download's byte counts into the words shown for it. TransferPace is fed counts
 * with their times, keeps a short run of them and averages over it, giving no pace until there is
 * enough to go by. progressText takes a pace as a plain argument and builds its line from sizeText
 * and timeLeftText, so the text functions hold no state.
 */
#include "platform/downloads/download_progress.hpp"

#include <cmath>
#include <cstdio>

namespace orvane::downloads {
namespace {

constexpr auto kWindow = std::chrono::seconds(5);
constexpr auto kShortest = std::chrono::milliseconds(500);
constexpr auto kSettling = std::chrono::seconds(1);

}  // namespace

void TransferPace::sample(std::uint64_t received, Clock::time_point now) {
  // A count that goes back (the engine started the transfer over) starts the pace over.
  if (!samples_.empty() && received < samples_.back().received) {
    samples_.clear();
    started_.reset();
  }
  if (!started_) started_ = now;
  if (now - *started_ < kSettling) return;
  // The oldest sample goes only once the one after it is five seconds old, so the run still spans
  // the window: with one sample a second up to 13 s, the front is the one at 8 s. Two samples stay
  // even after a long gap.
  samples_.push_back({received, now});
  while (samples_.size() > 2 && now - samples_[1].at >= kWindow) samples_.pop_front();
}

std::optional<double> TransferPace::bytesPerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const auto span = samples_.back().at - samples_.front().at;
  if (span < kShortest) return std::nullopt;
  const double seconds = std::chrono::duration<double>(span).count();
  // The unsigned subtraction cannot wrap, since sample() empties the run when a count falls.
  return static_cast<double>(samples_.back().received - samples_.front().received) / seconds;
}

std::string sizeText(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // 999.5 kB would read "1000 kB": the next unit takes it.
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  // From 99.95 up "%.1f" would print "100.0", so 99950 bytes read "100 kB" while 99949 read "99.9
  // kB".
  char text[32];
  // Whole numbers from 100 up: "120 MB", not "120.4 MB".
  if (value >= 99.95)
    std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string timeLeftText(std::chrono::seconds left) {
  const long long seconds = std::max<long long>(left.count(), 1);
  if (seconds < 60) return std::to_string(seconds) + " s left";
  // Rounds up to whole minutes: 61 s gives 2, and 3599 s gives 60, which then reads "1 h".
  const long long minutes = (seconds + 59) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min left";
  const long long hours = minutes / 60;
  const long long rest = minutes % 60;
  return std::to_string(hours) + " h" + (rest ? " " + std::to_string(rest) + " min" : "") + " left";
}

std::string progressText(std::uint64_t received, std::optional<std::uint64_t> total,
                         std::optional<double> bytesPerSecond) {
  if (!total || *total < received) return sizeText(received);
  std::string text = sizeText(received) + " of " + sizeText(*total);
  if (bytesPerSecond && *bytesPerSecond > 0 && received < *total) {
    // 87700000 bytes at 4000000 a second take 21.925 s, shown as 22. The limit is checked before
    // the cast, so a huge quotient never reaches the integer type.
    const double seconds = std::ceil(static_cast<double>(*total - received) / *bytesPerSecond);
    // Beyond a few days the figure says nothing; a stalled transfer shows no time.
    if (seconds < 100.0 * 3600.0) text += ", " + timeLeftText(std::chrono::seconds(static_cast<long long>(seconds)));
  }
  return text;
}

}  // namespace orvane::downloads
