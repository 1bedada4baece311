#include "platform/windows/windows_opener.hpp"

#include <windows.h>

#include <shellapi.h>

#include <fmt/format.h>

#include "platform/windows-system/system.hpp"

namespace orvane::windows {

std::expected<void, std::string> WindowsShellOpener::checkCanOpen(const std::string& program) {
  const DWORD attributes = GetFileAttributesW(wideText(program).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return std::unexpected(fmt::format("cannot start the installer {}: {}", program, systemMessage(GetLastError())));
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::unexpected(fmt::format("cannot start the installer {}: it is a folder", program));
  return {};
}

std::expected<void, std::string> WindowsShellOpener::open(const std::string& program, const std::string& parameters) {
  const std::wstring file = wideText(program);
  const std::wstring arguments = wideText(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The program ends right after this call: the shell must have started the installer by the
  // time it returns, and its errors come back here rather than in a box of its own.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpFile = file.c_str();
  info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info))
    return std::unexpected(fmt::format("cannot start the installer {}: {}", program, systemMessage(GetLastError())));
  return {};
}

}  // namespace orvane::windows
