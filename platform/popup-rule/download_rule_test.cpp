/*
 * Tests of DownloadRule with times passed in by hand, so nothing waits. The first test plays a
 * table of steps against a new rule for each case and compares the verdicts of its downloads. The
 * second fills the list of navigations past its bound and checks that the oldest one is gone.
 */
#include "platform/popup-rule/download_rule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::popup {
namespace {

using Clock = DownloadRule::Clock;
using Verdict = DownloadRule::Verdict;
using std::chrono::seconds;

// Each step is a navigation the engine decided on, a download beginning, or one ending, at
// a time after the start; the verdicts of the downloads are compared in order.
struct Step {
  enum Kind { Navigate, Download, End } kind;
  // What a Navigate goes to or a Download asks for; an End leaves it unread.
  std::string address;
  // Read only for a Navigate; a Download takes its verdict from the navigation found.
  bool byInput = false;
  int atSeconds = 0;
  std::string answered = {};
};

struct Case {
  std::string name;
  std::vector<Step> steps;
  std::vector<Verdict> verdicts;
};

TEST(DownloadRule, StartsOnlyWhatTheEngineCreditsToInputAndFewAtOnce) {
  const std::string a = "https://t.example/a", b = "https://t.example/b", c = "https://t.example/c",
                    d = "https://t.example/d";
  // The 61 seconds in one case are one past the lifetime of 60. In the last case a, b and c fill
  // the three places, so d gets TooMany but keeps its navigation; the End frees a place and the
  // same navigation then gives Start.
  const Case cases[] = {
      {"a click's navigation downloads", {{Step::Navigate, a, true}, {Step::Download, a}}, {Verdict::Start}},
      {"a script's navigation does not", {{Step::Navigate, a, false}, {Step::Download, a}}, {Verdict::NoInput}},
      {"no navigation at all does not", {{Step::Download, a}}, {Verdict::NoInput}},
      {"the input of another address does not count",
       {{Step::Navigate, b, true}, {Step::Download, a}},
       {Verdict::NoInput}},
      {"the latest navigation to an address decides",
       {{Step::Navigate, a, true}, {Step::Navigate, a, false}, {Step::Download, a}},
       {Verdict::NoInput}},
      {"a redirect's target is found by the address answered",
       {{Step::Navigate, b, true}, {Step::Download, a, false, 0, b}},
       {Verdict::Start}},
      {"one input, one download",
       {{Step::Navigate, a, true}, {Step::Download, a}, {Step::Download, a}},
       {Verdict::Start, Verdict::NoInput}},
      {"an input kept past its time does not count",
       {{Step::Navigate, a, true, 0}, {Step::Download, a, false, 61}},
       {Verdict::NoInput}},
      {"a fourth running download is refused, and starts once one ended",
       {{Step::Navigate, a, true},
        {Step::Download, a},
        {Step::Navigate, b, true},
        {Step::Download, b},
        {Step::Navigate, c, true},
        {Step::Download, c},
        {Step::Navigate, d, true},
        {Step::Download, d},
        {Step::End, ""},
        {Step::Download, d}},
       {Verdict::Start, Verdict::Start, Verdict::Start, Verdict::TooMany, Verdict::Start}},
  };
  for (const Case& c : cases) {
    DownloadRule rule;
    const auto start = Clock::now();
    std::vector<Verdict> verdicts;
    for (const Step& step : c.steps) {
      const auto at = start + seconds(step.atSeconds);
      switch (step.kind) {
        case Step::Navigate: rule.navigation(step.address, step.byInput, at); break;
        case Step::Download: verdicts.push_back(rule.ask(step.address, step.answered, at)); break;
        case Step::End: rule.ended(); break;
      }
    }
    EXPECT_EQ(verdicts, c.verdicts) << c.name;
  }
}

TEST(DownloadRule, ForgetsTheOldestNavigationsBeyondItsBound) {
  DownloadRule rule;
  const auto now = Clock::now();
  rule.navigation("https://t.example/first", true, now);
  // With the first one these make 65, so the oldest is pushed out. They share one time, so the
  // refusal below can't come from age.
  for (std::size_t i = 0; i < DownloadRule::kNavigationsKept; ++i)
    rule.navigation("https://t.example/" + std::to_string(i), false, now);
  EXPECT_EQ(rule.ask("https://t.example/first", "", now), Verdict::NoInput);
  // The list is full at this point, and a new click is still taken in.
  rule.navigation("https://t.example/last", true, now);
  EXPECT_EQ(rule.ask("https://t.example/last", "", now), Verdict::Start);
}

}  // namespace
}  // namespace orvane::popup
