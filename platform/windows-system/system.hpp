#pragma once
// The operating system's answers that the Windows program needs outside its window. Every
// text is UTF-8; Windows' own UTF-16 is converted here and nowhere else.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::windows {

// UTF-8 as the UTF-16 text Windows' wide calls take (invalid sequences become U+FFFD).
std::wstring wideText(std::string_view text);

// The per-user local application-data folder (the known folder, whatever %LOCALAPPDATA%
// says), or the system's message when it cannot be had.
std::expected<std::string, std::string> localAppDataFolder();

// The temporary-files folder as Windows chooses it (TMP, TEMP, USERPROFILE, the Windows
// folder, in that order), with its trailing backslash.
std::expected<std::string, std::string> temporaryFolder();

// An environment variable of this process, or nothing when it is not set.
std::optional<std::string> environmentVariable(std::string_view name);

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

// The version the system really is. GetVersionEx answers 6.2 to a program whose manifest
// declares no supported systems (this one's declares none), so the kernel is asked.
std::expected<OsVersion, std::string> osVersion();

// The system's text for an error code (HRESULT or Win32 error), without the line end, with
// the code in hexadecimal when the system has no text for it.
std::string systemMessage(std::uint32_t code);

}  // namespace orvane::windows
