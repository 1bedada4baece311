#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "updater/install/package_kind.hpp"

namespace orvane::updater {

// Bounds on what an update archive may unpack to. A real installer archive holds a handful
// of files; anything near these limits is broken or hostile.
struct ArchiveLimits {
  std::uint64_t maxEntries = 10000;
  std::uint64_t maxTotalSize = std::uint64_t{4} << 30;
};

// Unpacks a zip archive into the folder open as `folderFd`, keeping sub-folders. Every entry
// is checked before anything is written: absolute names, drive letters, ".." segments
// (with "\" read as a separator too, as the installer's platform reads it), symbolic links
// and archives beyond `limits` are refused, so a refused archive leaves the folder empty.
// Files are created next to nothing that exists already and never through a link.
std::expected<void, std::string> extractArchive(std::span<const std::uint8_t> bytes, int folderFd,
                                                const ArchiveLimits& limits = {});

struct FoundInstaller {
  std::string fileName;
  PackageKind kind = PackageKind::NsisInstaller;
};

// The first top-level regular file, in the order the file system lists them, whose
// extension is exactly "exe" or "msi" (case matters, as on the installer's side).
std::expected<FoundInstaller, std::string> findInstaller(int folderFd);

}  // namespace orvane::updater
