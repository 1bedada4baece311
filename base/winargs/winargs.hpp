#pragma once
// Windows command lines: quoting one argument so that the usual argument splitting of a
// Windows program gives it back unchanged, and that splitting itself. Pure text work, used
// by the Windows backend and tested everywhere.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::winargs {

// Quotes `argument` when it is empty or holds a space, a tab, a line feed, a vertical tab,
// a double quote, or one of `alsoQuoteFor`. Backslashes are doubled only where they come
// before a double quote (or before the closing quote), and double quotes are escaped.
std::string quote(std::string_view argument, std::string_view alsoQuoteFor = {});

// The arguments joined with single spaces, each quoted as above.
std::string join(const std::vector<std::string>& arguments, std::string_view alsoQuoteFor = {});

// Splits the argument part of a command line (everything after the program name) by the
// rules that Windows programs use to build their argument vector.
std::vector<std::string> split(std::string_view commandLine);

}  // namespace orvane::winargs
