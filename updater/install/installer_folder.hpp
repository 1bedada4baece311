#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "updater/install/command_line.hpp"
#include "updater/install/unique_fd.hpp"

namespace orvane::updater {

// The user's temporary-files folder: TMPDIR when it is set and not empty, else /tmp. On
// Windows the first of TMP, TEMP, USERPROFILE and SYSTEMROOT that is set and not empty, as
// Windows itself picks it, else C:\Windows.
std::filesystem::path temporaryFilesFolder(const EnvironmentLookup& environment);

// A folder made for one installation; `fd` stays open so that everything written into it
// is written relative to the folder that was actually created (on Windows, which has no
// folder descriptors, `fd` is empty and files are made by path, never over an existing name).
struct UpdaterFolder {
  std::filesystem::path path;
  install_detail::UniqueFd fd;
};

// Makes `prefix` plus six random letters and digits inside `parent`, with `mode`, failing
// rather than reusing a folder that already exists.
std::expected<UpdaterFolder, std::string> createFreshFolder(const std::filesystem::path& parent,
                                                            std::string_view prefix, unsigned mode);

// Makes "<appName>-<version>-updater-" plus six random letters and digits inside `parent`,
// mode 0700.
std::expected<UpdaterFolder, std::string> createUpdaterFolder(const std::filesystem::path& parent,
                                                              std::string_view appName, std::string_view version);

// Writes `bytes` to a new file `fileName` (mode 0600) in the folder; an existing file of
// that name is an error, never overwritten.
std::expected<std::filesystem::path, std::string> writeNewFile(const UpdaterFolder& folder, const std::string& fileName,
                                                               std::span<const std::uint8_t> bytes);

namespace install_detail {

// The operating system's text for `error`.
std::string systemMessage(int error);

// Writes all of `bytes`, continuing after short writes and interruptions.
std::expected<void, std::string> writeAll(int fd, std::span<const std::uint8_t> bytes);

}  // namespace install_detail
}  // namespace orvane::updater
