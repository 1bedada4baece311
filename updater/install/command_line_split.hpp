#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::updater::testing {

// Splits an argument text the way a Windows program's start-up code does for the arguments
// after the program name: blanks separate outside quotes, 2n backslashes before a quote give
// n and toggle quoting, 2n+1 give n and a literal quote, other backslashes are literal, and
// two quotes inside a quoted part give one literal quote. Used to read back what the
// escaping functions produce.
std::vector<std::string> splitWindowsArguments(std::string_view text);

}  // namespace orvane::updater::testing
