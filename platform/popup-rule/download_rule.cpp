/*
 * Matches a download to a remembered navigation and lets it start only if that one came from
 * input, is at most 60 seconds old and fewer than three downloads are running. A start uses the
 * navigation up and takes a place, which ended gives back.
 */
#include "platform/popup-rule/download_rule.hpp"

#include <fmt/format.h>

namespace orvane::popup {

void DownloadRule::navigation(std::string address, bool byInput, Clock::time_point when) {
  navigations_.push_back({std::move(address), byInput, when});
  while (navigations_.size() > kNavigationsKept) navigations_.pop_front();
}

DownloadRule::Verdict DownloadRule::ask(std::string_view requested, std::string_view answered, Clock::time_point now) {
  // The latest navigation to either address is the one the download came from.
  auto found = navigations_.end();
  // Goes on to the end, so a later navigation by script overrides an earlier click.
  for (auto it = navigations_.begin(); it != navigations_.end(); ++it)
    if (it->address == requested || (!answered.empty() && it->address == answered)) found = it;
  if (found == navigations_.end()) return Verdict::NoInput;
  const bool byInput = found->byInput && now >= found->when && now - found->when <= kNavigationLifetime;
  if (!byInput) return Verdict::NoInput;
  // Checked before the erase, so a download refused here keeps its navigation for another try.
  if (running_ >= kMostRunning) return Verdict::TooMany;
  navigations_.erase(found);
  ++running_;
  return Verdict::Start;
}

void DownloadRule::ended() {
  // Below zero the unsigned count would wrap round.
  if (running_ > 0) --running_;
}

std::string DownloadRule::refusalText(Verdict verdict) {
  switch (verdict) {
    case Verdict::NoInput:
      return "A download was refused: a page may start a download only when you click or press a key in it.";
    case Verdict::TooMany:
      return fmt::format("A download was refused: this window has {} downloads running already, the most it may have.",
                         kMostRunning);
    case Verdict::Start: break;
  }
  return {};
}

}  // namespace orvane::popup
