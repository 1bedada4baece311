#include "platform/popup-rule/popup_rule.hpp"

#include <fmt/format.h>

namespace orvane::popup {

void PopupRule::userInput(Clock::time_point when) { input_ = when; }

PopupRule::Verdict PopupRule::ask(Clock::time_point now) {
  const bool fresh = input_ && now >= *input_ && now - *input_ <= kInputLifetime;
  input_.reset();
  if (!fresh) return Verdict::NoInput;
  if (open_ >= kMaxOpenWindows) return Verdict::TooMany;
  ++open_;
  return Verdict::Open;
}

void PopupRule::closed() {
  if (open_ > 0) --open_;
}

std::string PopupRule::refusalText(Verdict verdict) {
  switch (verdict) {
    case Verdict::NoInput:
      return "A new window was refused: a page may open one window for each click or key press, and none without one.";
    case Verdict::TooMany:
      return fmt::format(
          "A new window was refused: this page has {} windows open already, the most it may have at once.",
          kMaxOpenWindows);
    case Verdict::Open: break;
  }
  return {};
}

}  // namespace orvane::popup
