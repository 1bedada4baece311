#pragma once
// The rules that decide where a download is saved and under which name, apart from the file
// system, so each can be checked on its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::downloads {

// The folder downloads are saved in: the desktop's download folder when the user's folder
// settings name one, else "Downloads" in the home folder. A download folder that is the home
// folder itself is what the settings say when downloads have no folder of their own, so it
// counts as none. Nothing without a home folder to fall back on.
std::optional<std::string> chooseDownloadFolder(std::optional<std::string_view> named, std::string_view home);

// The longest name, in bytes, that sanitizeDownloadName returns. It leaves room for a number
// (" (12345)") and the partial suffix within the usual 255-byte limit of a file name.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;
// The name a download is given when nothing of the server's suggestion is left.
inline constexpr std::string_view kFallbackDownloadName = "download";

// A server's suggested file name made into one plain file name inside the download folder:
// no path separator, no leading dot (no hidden file, no "." or ".."), no control character,
// no invisible character that reorders or hides the text shown for it (which could disguise
// "exe" as "csv"), valid UTF-8, at most kMaxDownloadNameBytes bytes with the extension kept.
std::string sanitizeDownloadName(std::string_view suggested);

// `name` with " (n)" before its extension: "report.csv" -> "report (1).csv". A compound
// archive extension stays whole ("logs (1).tar.gz"). n == 0 gives `name` itself.
std::string numberedName(std::string_view name, unsigned n);

}  // namespace orvane::downloads
