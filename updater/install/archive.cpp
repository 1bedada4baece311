#include "updater/install/archive.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/utf8/utf8.hpp"
#include "updater/install/installer_folder.hpp"
#include "updater/install/messages.hpp"
#include "updater/install/unique_fd.hpp"

namespace orvane::updater {
namespace {

using install_detail::systemMessage;
using install_detail::UniqueFd;
using install_detail::writeAll;

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct PlannedEntry {
  zip_uint64_t index = 0;
  std::string name;
  std::vector<std::string> folders;  // sub-folders to create, outermost first
  std::string fileName;              // empty for a folder entry
  zip_uint64_t declaredSize = 0;
};

std::string zipErrorMessage(zip_error_t* error) {
  std::string message = zip_error_strerror(error);
  zip_error_fini(error);
  return message;
}

std::string zipCodeMessage(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  return zipErrorMessage(&error);
}

std::unexpected<std::string> unsafeName(const std::string& name) {
  return std::unexpected(fmt::format(install_text::kUnsafeEntryName, utf8::replaceInvalid(name)));
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Splits an entry name into the folders and file it names, or refuses it when it could
// reach outside the folder it is unpacked into.
std::expected<PlannedEntry, std::string> planEntry(zip_uint64_t index, const std::string& name) {
  if (name.empty() || isSeparator(name.front())) return unsafeName(name);
  const bool driveLetter =
      name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (driveLetter) return unsafeName(name);

  std::vector<std::string> segments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || isSeparator(name[i])) {
      segments.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }

  PlannedEntry entry{index, name, {}, {}, 0};
  const bool isFolder = isSeparator(name.back());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& segment = segments[i];
    if (segment == "..") return unsafeName(name);
    const bool last = i + 1 == segments.size();
    if (last && !isFolder) {
      if (segment.empty() || segment == ".") return unsafeName(name);
      entry.fileName = segment;
    } else if (!segment.empty() && segment != ".") {
      entry.folders.push_back(segment);
    }
  }
  return entry;
}

bool isSymbolicLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  // Only archives made on Unix-like systems carry file types, in the upper 16 bits.
  return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

// Reads every entry's header and decides what will be written, before anything is.
std::expected<std::vector<PlannedEntry>, std::string> planArchive(zip_t* archive, const ArchiveLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return std::unexpected(std::string(zip_strerror(archive)));
  if (static_cast<std::uint64_t>(count) > limits.maxEntries) {
    return std::unexpected(fmt::format(install_text::kTooManyEntries, count, limits.maxEntries));
  }
  std::vector<PlannedEntry> plan;
  std::uint64_t total = 0;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
      return std::unexpected(std::string(zip_strerror(archive)));
    }
    const std::string name = (stat.valid & ZIP_STAT_NAME) != 0 && stat.name != nullptr ? stat.name : "";
    auto entry = planEntry(index, name);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (isSymbolicLink(archive, index)) {
      return std::unexpected(fmt::format(install_text::kLinkEntry, utf8::replaceInvalid(name)));
    }
    entry->declaredSize = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    if (entry->declaredSize > limits.maxTotalSize - total) {
      return std::unexpected(fmt::format(install_text::kTooLarge, limits.maxTotalSize));
    }
    total += entry->declaredSize;
    plan.push_back(std::move(*entry));
  }
  return plan;
}

// What one extraction has created so far, each as its path of segments below the folder it
// unpacks into, in the order created; a failed extraction takes it all away again.
struct Created {
  std::vector<std::vector<std::string>> paths;
  std::vector<bool> isFolder;

  void add(std::vector<std::string> path, bool folder) {
    paths.push_back(std::move(path));
    isFolder.push_back(folder);
  }
};

// Opens (creating when missing) each sub-folder in turn below `folderFd`, never following a
// link, and returns the innermost one. Folders it makes are added to `created`.
std::expected<UniqueFd, std::string> openFolders(int folderFd, const std::vector<std::string>& folders,
                                                 Created* created = nullptr) {
  UniqueFd current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
  if (!current) return std::unexpected(systemMessage(errno));
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::string& folder = folders[i];
    if (::mkdirat(current.get(), folder.c_str(), 0700) == 0) {
      if (created) created->add({folders.begin(), folders.begin() + static_cast<std::ptrdiff_t>(i) + 1}, true);
    } else if (errno != EEXIST) {
      return std::unexpected(systemMessage(errno));
    }
    UniqueFd next(::openat(current.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(systemMessage(errno));
    current = std::move(next);
  }
  return current;
}

std::expected<void, std::string> extractFile(zip_t* archive, const PlannedEntry& entry, int parentFd,
                                             Created& created) {
  UniqueFd file(::openat(parentFd, entry.fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return std::unexpected(systemMessage(errno));
  std::vector<std::string> path = entry.folders;
  path.push_back(entry.fileName);
  created.add(std::move(path), false);

  zip_file_t* source = zip_fopen_index(archive, entry.index, 0);
  if (source == nullptr) return std::unexpected(std::string(zip_strerror(archive)));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> sourceGuard(source, zip_fclose);

  std::array<std::uint8_t, 64 * 1024> buffer{};
  std::uint64_t written = 0;
  for (;;) {
    const zip_int64_t read = zip_fread(source, buffer.data(), buffer.size());
    if (read < 0) return std::unexpected(std::string(zip_file_strerror(source)));
    if (read == 0) break;
    // The declared sizes were what the total limit was checked against; an entry that
    // inflates past its own must not get to fill the disk.
    written += static_cast<std::uint64_t>(read);
    if (written > entry.declaredSize) {
      return std::unexpected(fmt::format(install_text::kEntryLargerThanDeclared, utf8::replaceInvalid(entry.name)));
    }
    auto done = writeAll(file.get(), std::span(buffer.data(), static_cast<std::size_t>(read)));
    if (!done) return std::unexpected(done.error());
  }
  // Closing the entry is where a checksum mismatch shows up.
  if (const int code = zip_fclose(sourceGuard.release()); code != 0) {
    return std::unexpected(zipCodeMessage(code));
  }
  if (file.close() != 0) return std::unexpected(systemMessage(errno));
  return {};
}

// Removes what a failed extraction created, newest first, so folders are empty by the time
// they go. Only names this extraction made are touched, and never through a link.
void removeCreated(int folderFd, const Created& created) {
  for (std::size_t i = created.paths.size(); i-- > 0;) {
    const auto& path = created.paths[i];
    const std::vector<std::string> parents(path.begin(), path.end() - 1);
    UniqueFd parent(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    for (const std::string& folder : parents) {
      if (!parent) break;
      parent = UniqueFd(::openat(parent.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!parent) continue;
    ::unlinkat(parent.get(), path.back().c_str(), created.isFolder[i] ? AT_REMOVEDIR : 0);
  }
}

// The part after the last dot, provided that dot is not the first
// character (".exe" alone is a hidden file without extension).
std::string_view extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

std::expected<void, std::string> extractArchive(std::span<const std::uint8_t> bytes, int folderFd,
                                                const ArchiveLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return std::unexpected(zipErrorMessage(&error));
  ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    return std::unexpected(zipErrorMessage(&error));
  }
  zip_error_fini(&error);

  auto plan = planArchive(archive.get(), limits);
  if (!plan) return std::unexpected(std::move(plan.error()));

  // A half-unpacked package is of no use to anyone: on failure, what was written goes.
  Created created;
  for (const PlannedEntry& entry : *plan) {
    auto parent = openFolders(folderFd, entry.folders, &created);
    if (!parent) {
      removeCreated(folderFd, created);
      return std::unexpected(std::move(parent.error()));
    }
    if (entry.fileName.empty()) continue;
    if (auto done = extractFile(archive.get(), entry, parent->get(), created); !done) {
      parent->close();
      removeCreated(folderFd, created);
      return done;
    }
  }
  return {};
}

std::expected<FoundInstaller, std::string> findInstaller(int folderFd) {
  // fdopendir takes the descriptor over, so it gets its own copy.
  const int listFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return std::unexpected(systemMessage(errno));
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listFd), ::closedir);
  if (!listing) {
    const int error = errno;
    ::close(listFd);
    return std::unexpected(systemMessage(error));
  }
  while (const dirent* item = ::readdir(listing.get())) {
    const std::string_view name = item->d_name;
    const std::string_view extension = extensionOf(name);
    if (extension != "exe" && extension != "msi") continue;
    struct stat info {};
    if (::fstatat(folderFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    return FoundInstaller{std::string(name),
                          extension == "exe" ? PackageKind::NsisInstaller : PackageKind::WindowsInstaller};
  }
  return std::unexpected(std::string(install_text::kBinaryNotFound));
}

}  // namespace orvane::updater
