#pragma once

#include <string>
#include <string_view>

namespace orvane::updater::install_detail {

// Arguments and archive entry names become command-line text or page-visible messages,
// both of which must be valid Unicode; bytes that are not UTF-8 become U+FFFD, one for each
// maximal ill-formed part.
std::string replaceInvalidUtf8(std::string_view text);

bool isValidUtf8(std::string_view text);

}  // namespace orvane::updater::install_detail
