#pragma once

// Every fixed text of the update commands that can reach the page, and the diagnostic lines
// they write, kept in one place so the wording stays identical wherever it is produced.

#include <string_view>

namespace orvane::updater::plugin_text {

inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kFailedToFormatDate = "Failed to format date";
// Enclosed in backquotes as a whole; the status is its number, a space and its reason phrase.
inline constexpr std::string_view kDownloadStatus = "`Download request failed with status: {}`";
inline constexpr std::string_view kUnknownStatus = "<unknown status code>";

// Limits that keep a misbehaving server from exhausting memory. They are not part of the
// page's contract, so their wording is ours.
inline constexpr std::string_view kManifestTooLarge = "the update manifest is larger than the {} bytes allowed";
inline constexpr std::string_view kPackageTooLarge = "the update package is larger than the {} bytes allowed";
inline constexpr std::string_view kBodyLongerThanDeclared =
    "the update server sent more than the {} bytes its Content-Length announced";
inline constexpr std::string_view kPackageNotHeld = "the update package could not be held in memory: {}";
inline constexpr std::string_view kUnsupportedProxy =
    "failed to build the HTTP client: the proxy scheme `{}` is not supported";
inline constexpr std::string_view kBodyDecoding = "error decoding response body: {}";

inline constexpr std::string_view kDidNotEnd = "the installer was started but the program did not end";

// Diagnostic lines.
inline constexpr std::string_view kLogChecking = "checking for updates {}";
inline constexpr std::string_view kLogProxy = "using proxy {}";
inline constexpr std::string_view kLogNotSuccessful = "update endpoint did not respond with a successful status code";
inline constexpr std::string_view kLogNoContent = "update endpoint returned 204 No Content";
inline constexpr std::string_view kLogResponse = "update response: {}";
inline constexpr std::string_view kLogParsed = "parsed release response {}";
inline constexpr std::string_view kLogCheckFailed = "failed to check for updates: {}";
inline constexpr std::string_view kLogBadManifest = "failed to deserialize update response: {}";
inline constexpr std::string_view kLogBeforeExit = "running on_before_exit hook";

}  // namespace orvane::updater::plugin_text
