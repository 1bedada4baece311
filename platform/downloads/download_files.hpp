#pragma once
// Download files on disk: a partial file under a name nobody else holds, renamed to its
// final name once complete, and never over an existing file, at either step.

#include <cstdint>
#include <expected>
#include <string>

namespace orvane::downloads {

inline constexpr std::string_view kPartialSuffix = ".part";

// Makes `folder` (and the folders above it) when it does not exist. An error text when it
// cannot be made or is not a folder.
std::expected<void, std::string> ensureFolder(const std::string& folder);

// An error text when the file system of `folder` has less room than `bytes` left for an
// ordinary user, so that a download the disk cannot hold fails before it starts rather than
// filling the disk.
std::expected<void, std::string> ensureRoom(const std::string& folder, std::uint64_t bytes);

// Creates an empty "<name>.part" in `folder`, exclusively, for a `name` (or a numbered form of
// it) that neither an existing file nor another download's partial file holds. Returns the
// partial file's path.
std::expected<std::string, std::string> reservePartial(const std::string& folder, const std::string& name);

// Renames the complete `partial` to `name` in `folder`, or to the first numbered form of it
// that is free at that moment; an existing file is never replaced, even one that appeared
// while the download ran. Returns the final path.
std::expected<std::string, std::string> finishPartial(const std::string& partial, const std::string& folder,
                                                      const std::string& name);

}  // namespace orvane::downloads
