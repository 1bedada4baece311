#include "updater/install/installer_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>

#include <algorithm>
#include <climits>
#endif

#include <sodium.h>

#include "base/utf8/utf8.hpp"
#include "updater/install/messages.hpp"
#include "updater/verify/sodium_ready.hpp"

namespace orvane::updater {
namespace {

constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 16;

std::string randomSuffix() {
  // randombytes_uniform avoids the bias a plain modulo would give.
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kNameAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kNameAlphabet.size()))];
  }
  return suffix;
}

#ifdef _WIN32
// Paths are UTF-8 everywhere in the program; Windows takes them as UTF-16.
std::wstring utf8Path(std::string_view text) {
  const std::u16string wide = utf8::toUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}
#endif

}  // namespace

namespace install_detail {

std::string systemMessage(int error) { return std::strerror(error); }

std::expected<void, std::string> writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
#ifdef _WIN32
    // The C runtime's write answers with an int: at most INT_MAX bytes a call.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int written = ::_write(fd, bytes.data(), chunk);
#else
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
#endif
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemMessage(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace install_detail

using install_detail::systemMessage;
using install_detail::UniqueFd;
using install_detail::writeAll;

std::filesystem::path temporaryFilesFolder(const EnvironmentLookup& environment) {
#ifdef _WIN32
  // The order in which Windows itself picks the user's temporary-files folder.
  if (environment) {
    for (const char* name : {"TMP", "TEMP", "USERPROFILE", "SYSTEMROOT"}) {
      if (auto dir = environment(name); dir && !dir->empty()) return std::filesystem::path(utf8Path(*dir));
    }
  }
  return std::filesystem::path(L"C:\\Windows");
#else
  if (environment) {
    if (auto dir = environment("TMPDIR"); dir && !dir->empty()) return *dir;
  }
  return "/tmp";
#endif
}

#ifdef _WIN32

// Windows has no folder descriptors: the folder is made anew (never an existing one) in the
// user's temporary-files folder, whose access list admits only the user, the system and
// administrators, and takes that list over; files are created only where no name exists, links included.
std::expected<UpdaterFolder, std::string> createFreshFolder(const std::filesystem::path& parent,
                                                            std::string_view prefix, unsigned) {
  if (!sodiumReady()) return std::unexpected(std::string(kSodiumUnavailable));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::filesystem::path path = parent / utf8Path(std::string(prefix) + randomSuffix());
    if (::_wmkdir(path.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(systemMessage(errno));
    }
    return UpdaterFolder{path, UniqueFd()};
  }
  return std::unexpected(std::string(install_text::kNoFreeFolderName));
}

std::expected<std::filesystem::path, std::string> writeNewFile(const UpdaterFolder& folder, const std::string& fileName,
                                                               std::span<const std::uint8_t> bytes) {
  const std::filesystem::path path = folder.path / utf8Path(fileName);
  UniqueFd file(
      ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE));
  if (!file) return std::unexpected(systemMessage(errno));
  if (auto written = writeAll(file.get(), bytes); !written) return std::unexpected(written.error());
  if (file.close() != 0) return std::unexpected(systemMessage(errno));
  return path;
}

#else

std::expected<UpdaterFolder, std::string> createFreshFolder(const std::filesystem::path& parent,
                                                            std::string_view prefix, unsigned mode) {
  // The name must not be guessable, so without the random source there is no folder.
  if (!sodiumReady()) return std::unexpected(std::string(kSodiumUnavailable));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::filesystem::path path = parent / (std::string(prefix) + randomSuffix());
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(systemMessage(errno));
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(systemMessage(errno));
    // mkdir applies the umask, which could take away a right the owner needs later; the
    // mode is set outright so the folder is always as asked and usable.
    if (::fchmod(fd.get(), mode) != 0) return std::unexpected(systemMessage(errno));
    return UpdaterFolder{path, std::move(fd)};
  }
  return std::unexpected(std::string(install_text::kNoFreeFolderName));
}

std::expected<std::filesystem::path, std::string> writeNewFile(const UpdaterFolder& folder, const std::string& fileName,
                                                               std::span<const std::uint8_t> bytes) {
  UniqueFd file(
      ::openat(folder.fd.get(), fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return std::unexpected(systemMessage(errno));
  if (auto written = writeAll(file.get(), bytes); !written) return std::unexpected(written.error());
  if (file.close() != 0) return std::unexpected(systemMessage(errno));
  return folder.path / fileName;
}

#endif

std::expected<UpdaterFolder, std::string> createUpdaterFolder(const std::filesystem::path& parent,
                                                              std::string_view appName, std::string_view version) {
  return createFreshFolder(parent, std::string(appName) + "-" + std::string(version) + "-updater-", 0700);
}

}  // namespace orvane::updater
