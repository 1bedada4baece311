#pragma once

// Every text of the signature check that can reach the page is kept here, so that the
// wording stays identical wherever a failure is produced.

#include <string_view>

namespace orvane::updater::verify_text {

inline constexpr std::string_view kInvalidSymbol = "Invalid symbol {}, offset {}.";
inline constexpr std::string_view kInvalidLastSymbol = "Invalid last symbol {}, offset {}.";
inline constexpr std::string_view kInvalidLength = "Invalid input length.";
inline constexpr std::string_view kInvalidPadding = "Invalid padding";

inline constexpr std::string_view kNotDecodable =
    "The signature {} could not be decoded, please check if it is a valid base64 string. "
    "The signature must be the contents of the .sig file produced by the packaging tool, "
    "given as a string.";
inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";

}  // namespace orvane::updater::verify_text
