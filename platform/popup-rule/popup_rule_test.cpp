#include "platform/popup-rule/popup_rule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::popup {
namespace {

using Clock = PopupRule::Clock;
using Verdict = PopupRule::Verdict;
using std::chrono::milliseconds;

// Each step is an input, a request for a window, or a window closing, at a time after the
// start; the verdicts of the requests are compared in order.
struct Step {
  enum Kind { Input, Ask, Close } kind;
  int atMs = 0;
};

struct Case {
  std::string name;
  std::vector<Step> steps;
  std::vector<Verdict> verdicts;
};

// The steps that open the most windows a page may have, one click each, from time 0 on;
// then `more`, later.
std::vector<Step> fullThen(std::vector<Step> more) {
  std::vector<Step> steps;
  for (int i = 0; i < static_cast<int>(PopupRule::kMaxOpenWindows); ++i) {
    steps.push_back({Step::Input, 2 * i});
    steps.push_back({Step::Ask, 2 * i + 1});
  }
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

std::vector<Verdict> openedThen(std::vector<Verdict> more) {
  std::vector<Verdict> verdicts(PopupRule::kMaxOpenWindows, Verdict::Open);
  verdicts.insert(verdicts.end(), more.begin(), more.end());
  return verdicts;
}

TEST(PopupRule, OneWindowPerInputAndFewOpenAtOnce) {
  using enum Step::Kind;
  const std::vector<Case> cases = {
      {"no input, no window", {{Ask, 0}}, {Verdict::NoInput}},
      {"one input, one window", {{Input, 0}, {Ask, 10}}, {Verdict::Open}},
      {"a loop of requests after one click",
       {{Input, 0}, {Ask, 1}, {Ask, 1}, {Ask, 2}},
       {Verdict::Open, Verdict::NoInput, Verdict::NoInput}},
      {"inputs do not add up", {{Input, 0}, {Input, 1}, {Ask, 2}, {Ask, 3}}, {Verdict::Open, Verdict::NoInput}},
      {"an input kept for later", {{Input, 0}, {Ask, 5001}}, {Verdict::NoInput}},
      {"an input within its lifetime", {{Input, 0}, {Ask, 5000}}, {Verdict::Open}},
      {"a request before the input", {{Input, 100}, {Ask, 50}}, {Verdict::NoInput}},
      {"one click more than the page may have", fullThen({{Input, 20}, {Ask, 21}}), openedThen({Verdict::TooMany})},
      {"a refusal for too many uses up the input", fullThen({{Input, 20}, {Ask, 21}, {Close, 22}, {Ask, 23}}),
       openedThen({Verdict::TooMany, Verdict::NoInput})},
      {"a closed window makes room", fullThen({{Close, 20}, {Input, 21}, {Ask, 22}}), openedThen({Verdict::Open})},
      {"closing more than were opened", {{Close, 0}, {Close, 1}, {Input, 2}, {Ask, 3}}, {Verdict::Open}},
  };
  const auto start = Clock::now();
  for (const auto& c : cases) {
    PopupRule rule;
    std::vector<Verdict> verdicts;
    for (const auto& step : c.steps) {
      const auto at = start + milliseconds(step.atMs);
      switch (step.kind) {
        case Input: rule.userInput(at); break;
        case Ask: verdicts.push_back(rule.ask(at)); break;
        case Close: rule.closed(); break;
      }
    }
    EXPECT_EQ(verdicts, c.verdicts) << c.name;
  }
}

TEST(PopupRule, RefusalsSayWhy) {
  EXPECT_EQ(PopupRule::refusalText(Verdict::NoInput),
            "A new window was refused: a page may open one window for each click or key press, and none without one.");
  EXPECT_EQ(PopupRule::refusalText(Verdict::TooMany),
            "A new window was refused: this page has 5 windows open already, the most it may have at once.");
  EXPECT_EQ(PopupRule::refusalText(Verdict::Open), "");
}

}  // namespace
}  // namespace orvane::popup
