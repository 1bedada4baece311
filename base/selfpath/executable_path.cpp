#include "base/selfpath/executable_path.hpp"

#include <filesystem>
#include <system_error>

namespace orvane::selfpath {

ExecutablePath::ExecutablePath(ExecutablePathQuery query)
    : query_(std::move(query)), result_(std::unexpected(std::string("executable path not queried"))) {}

const std::expected<std::string, std::string>& ExecutablePath::get() {
  std::call_once(once_, [this] { result_ = query_(); });
  return result_;
}

std::expected<std::string, std::string> queryOwnExecutablePath() {
  // The kernel's link names the file this process was started from, even when it was
  // started through a relative path or a symbolic link.
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error.message());
  return path.string();
}

ExecutablePath& processExecutablePath() {
  static ExecutablePath instance(queryOwnExecutablePath);
  return instance;
}

}  // namespace orvane::selfpath
