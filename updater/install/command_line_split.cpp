/*
 * Reads the text once from left to right, collecting one argument per round of the outer loop.
 */
#include "updater/install/command_line_split.hpp"

namespace orvane::updater::testing {

std::vector<std::string> splitWindowsArguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const auto blank = [&](std::size_t at) { return text[at] == ' ' || text[at] == '\t'; };
  for (;;) {
    while (i < text.size() && blank(i)) ++i;
    if (i == text.size()) break;
    std::string argument;
    bool quoted = false;
    // A blank ends the argument only outside quotes; an unclosed quote runs to the end of the
    // text.
    while (i < text.size() && (quoted || !blank(i))) {
      if (text[i] == '\\') {
        std::size_t run = 0;
        while (i < text.size() && text[i] == '\\') ++run, ++i;
        if (i < text.size() && text[i] == '"') {
          argument.append(run / 2, '\\');
          // Three backslashes and a quote give one backslash and a literal quote. After an even
          // run the quote is left for the next pass, which toggles quoting.
          if (run % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(run, '\\');
        }
      } else if (text[i] == '"') {
        if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += text[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace orvane::updater::testing
