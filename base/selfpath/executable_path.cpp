#include "base/selfpath/executable_path.hpp"

#include <system_error>

#ifdef _WIN32
#include <vector>

#include "base/utf8/utf8.hpp"

// base/ stays free of window-system headers (tools/layers); these documented kernel32
// exports are all the module needs of them.
extern "C" {
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* buffer, unsigned long size);
__declspec(dllimport) unsigned long __stdcall GetLastError();
}
#else
#include <filesystem>
#endif

namespace orvane::selfpath {

ExecutablePath::ExecutablePath(ExecutablePathQuery query)
    : query_(std::move(query)), result_(std::unexpected(std::string("executable path not queried"))) {}

const std::expected<std::string, std::string>& ExecutablePath::get() {
  std::call_once(once_, [this] { result_ = query_(); });
  return result_;
}

#ifdef _WIN32

std::expected<std::string, std::string> queryOwnExecutablePath() {
  // Paths may be longer than MAX_PATH; the call says it truncated by filling the buffer.
  std::vector<wchar_t> buffer(260);
  for (;;) {
    const unsigned long n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<unsigned long>(buffer.size()));
    if (n == 0) return std::unexpected(std::system_category().message(static_cast<int>(GetLastError())));
    if (n < buffer.size())
      return utf8::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), n));
    if (buffer.size() >= 32768)
      return std::unexpected(std::string("the executable path is longer than 32767 characters"));
    buffer.resize(buffer.size() * 2);
  }
}

#else

std::expected<std::string, std::string> queryOwnExecutablePath() {
  // The kernel's link names the file this process was started from, even when it was
  // started through a relative path or a symbolic link.
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error.message());
  return path.string();
}

#endif

ExecutablePath& processExecutablePath() {
  static ExecutablePath instance(queryOwnExecutablePath);
  return instance;
}

}  // namespace orvane::selfpath
