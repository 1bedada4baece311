#pragma once

// Every fixed text of the updater settings and of the release-manifest decision that can
// reach the page is kept here, so that the wording stays identical wherever it is produced.

#include <string_view>

namespace orvane::updater::decision_text {

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

inline constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureNotSet = "the `signature` field was not set on the updater response";
inline constexpr std::string_view kInvalidPubDate = "invalid value for `pub_date`: {}";

inline constexpr std::string_view kPlatformNotFound =
    "the platform `{}` was not found in the response `platforms` object";
inline constexpr std::string_view kNoFallbackPlatform =
    "None of the fallback platforms `{}` were found in the response `platforms` object";

// A verified package whose signed comment names another release or file than the one the
// manifest offers: the comment as signed, then "orvane-terminal <version> <file name>" as
// the manifest and the download address have it.
inline constexpr std::string_view kPackageNotThisRelease =
    "the update package was signed as `{}`, but the update server offers it as `{}`; the package was refused";

// Diagnostic line, not shown to the page.
inline constexpr std::string_view kSearchingTarget = "Searching for updater target '{}' in release data";

}  // namespace orvane::updater::decision_text
