#pragma once

// The installer step's own texts. Operating-system and zip-reader messages are passed on
// as those facilities word them.

#include <string_view>

namespace orvane::updater::install_text {

inline constexpr std::string_view kInvalidFormat = "invalid updater binary format";
inline constexpr std::string_view kBinaryNotFound =
    "binary for the current target not found in the archive";

// Archives are refused rather than trimmed when they could write outside the new folder or
// fill the disk, because a package that tries either is not one the maker built.
inline constexpr std::string_view kUnsafeEntryName =
    "the update archive holds an entry with an unsafe name: {}";
inline constexpr std::string_view kLinkEntry = "the update archive holds a symbolic link: {}";
inline constexpr std::string_view kTooManyEntries =
    "the update archive holds {} entries, more than the {} allowed";
inline constexpr std::string_view kTooLarge =
    "the update archive unpacks to more than {} bytes";
inline constexpr std::string_view kEntryLargerThanDeclared =
    "the update archive entry {} unpacks to more than its declared size";
inline constexpr std::string_view kNoFreeFolderName =
    "could not find a free name for the updater folder";

}  // namespace orvane::updater::install_text
