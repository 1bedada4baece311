#pragma once
// The one way values enter script that the host evaluates in, or injects into, a page.
// Every label, key, message and JSON value that the host splices into script text goes
// through these functions, so that no value can end a literal early or change the meaning
// of the surrounding code, whatever bytes it holds.

#include <expected>
#include <string>
#include <string_view>

namespace orvane::bridge::script {

enum class Quote { Double, Single };

// `text` as a script string literal in the given quotes. Backslashes, the quote, control
// characters, U+2028 and U+2029 are escaped, "</" becomes "<\/" so the literal can never
// close a script element, and each ill-formed UTF-8 subsequence (lone surrogates included)
// becomes one U+FFFD, as a browser decodes it. With double quotes the result is also a valid
// JSON string.
std::string jsStringLiteral(std::string_view text, Quote quote = Quote::Double);

// A JSON text made safe to splice into script as an expression: the text must be valid JSON
// (otherwise the parser's message comes back), and line and paragraph separators and "</"
// inside its strings are escaped. The value the script sees is the value of the JSON text.
std::expected<std::string, std::string> jsonForScript(std::string_view jsonText);

}  // namespace orvane::bridge::script
