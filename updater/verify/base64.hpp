#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::updater {

// Decodes base64 in the standard alphabet with padding required and canonical, the only
// form release keys and signatures are published in. Anything else (white space, missing or
// surplus padding, stray bits in the last symbol) is refused with a message that names the
// first offending position, so a mistyped key in a manifest is easy to find.
std::expected<std::vector<std::uint8_t>, std::string> decodeCanonicalBase64(std::string_view text);

}  // namespace orvane::updater
