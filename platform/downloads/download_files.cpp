/*
 * Prepares the download folder and moves a download from its partial name to its final one.
 * reservePartial claims a name and hands back only a path, the caller fills that file, and
 * finishPartial then renames it. No state or lock is kept here: exclusive creation and
 * non-replacing renames let the file system settle races between downloads. Failures come back as
 * error texts.
 */
#include "platform/downloads/download_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/downloads/download_names.hpp"

namespace orvane::downloads {

namespace {

// Enough for every download a person could keep under one name; past it something is wrong
// with the folder, and the download fails rather than trying for ever.
constexpr unsigned kMaxNumber = 9999;

std::string joined(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// lstat does not follow links, so a dangling link counts as taken. So does a path that cannot be
// examined: only ENOENT means free.
bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Renames without replacing: EEXIST when `to` exists. Where the file system cannot rename
// that way, a hard link does the same, since making a link never replaces a file either.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these codes lead to the hard link. EEXIST in particular goes straight back, since
  // finishPartial answers it with the next number.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // The link comes before the unlink, so the data has a name at every moment.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::expected<void, std::string> ensureFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("the folder " + folder + " cannot be made: " + error.message());
  if (!std::filesystem::is_directory(folder, error))
    return std::unexpected("the folder " + folder + " is not a folder");
  return {};
}

std::expected<void, std::string> ensureRoom(const std::string& folder, std::uint64_t bytes) {
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) != 0)
    return std::unexpected("the free space of " + folder + " cannot be read: " + std::strerror(errno));
  // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000 bytes. The cast
  // makes the multiplication 64-bit even where the fields are narrower.
  const auto available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  if (available >= bytes) return {};
  return std::unexpected("there is not enough free space in " + folder + ": the download needs " +
                         std::to_string(bytes) + " bytes, " + std::to_string(available) + " are free");
}

std::expected<std::string, std::string> reservePartial(const std::string& folder, const std::string& name) {
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::string candidate = numberedName(name, n);
    // This only avoids names already in use; the final name is not held, so finishPartial has to
    // cope with it being taken later.
    if (exists(joined(folder, candidate))) continue;
    const std::string partial = joined(folder, candidate + std::string(kPartialSuffix));
    // O_EXCL makes the creation itself the claim: of two callers trying the same path, one gets
    // EEXIST and moves on.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return partial;
    }
    // Other errors, such as a missing folder, would not go away with another number, so they end
    // the search.
    if (errno != EEXIST) return std::unexpected("the file " + partial + " cannot be made: " + std::strerror(errno));
  }
  return std::unexpected("every name for " + name + " in " + folder + " is taken");
}

std::expected<std::string, std::string> finishPartial(const std::string& partial, const std::string& folder,
                                                      const std::string& name) {
  // Counting restarts at 0 whatever number the partial file carries, so "a (1).txt.part" becomes
  // "a.txt" if that name is free.
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::string target = joined(folder, numberedName(name, n));
    const int error = renameNoReplace(partial, target);
    if (error == 0) return target;
    if (error != EEXIST)
      return std::unexpected("the file " + partial + " cannot be renamed to " + target + ": " + std::strerror(error));
  }
  return std::unexpected("every name for " + name + " in " + folder + " is taken");
}

}  // namespace orvane::downloads
