#pragma once
// Windows command lines: quoting one argument so that the usual argument splitting of a
// Windows program gives it back unchanged, and that splitting itself. Pure text work, used
// by the Windows backend and tested everywhere.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::winargs {

// What puts an argument in quotes unless a caller names its own set: the blanks that separate
// arguments, the line breaks that some programs also split at, and the double quote.
inline constexpr std::string_view kUsualQuoteTriggers = " \t\n\v\"";

// `argument` written so that the usual splitting gives it back unchanged. It is put in quotes
// when it is empty or holds one of `quoteWhenHolding`. Double quotes are escaped, quoted or
// not, and backslashes are doubled only where they come before a double quote (or before the
// closing quote).
std::string quote(std::string_view argument, std::string_view quoteWhenHolding = kUsualQuoteTriggers);

// The arguments joined with single spaces, each quoted as above.
std::string join(const std::vector<std::string>& arguments, std::string_view quoteWhenHolding = kUsualQuoteTriggers);

// Splits the argument part of a command line (everything after the program name) by the
// rules that Windows programs use to build their argument vector.
std::vector<std::string> split(std::string_view commandLine);

}  // namespace orvane::winargs
