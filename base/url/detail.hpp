#pragma once

// Helpers shared by the URL library's own sources; not part of its public interface.

#include "base/url/url.hpp"

#include <string>
#include <string_view>

namespace orvane::url::detail {

// Appends the byte to out, percent-encoded when the set contains it. Bytes of multi-byte UTF-8
// sequences are always encoded, which is the same as encoding the code point they form.
void appendPercentEncoded(std::string& out, char byte, EncodeSet set);

}  // namespace orvane::url::detail
