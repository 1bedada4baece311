/*
 * Answers questions about the operating system through Win32 calls, turning UTF-16 results into
 * UTF-8. Failed calls go through systemMessage, which makes the error text for the other
 * functions, while an unset environment variable is a plain empty optional. The functions share no
 * state.
 */
#include "platform/windows-system/system.hpp"

#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <vector>

#include "base/utf8/utf8.hpp"

namespace orvane::windows {

namespace {

// The cast relies on wchar_t being 16 bits on Windows. The length is in UTF-16 units, without the
// terminator.
std::string narrow(const wchar_t* text, std::size_t length) {
  return utf8::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

}  // namespace

std::wstring wideText(std::string_view text) {
  std::u16string utf16 = utf8::toUtf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

std::expected<std::string, std::string> localAppDataFolder() {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path);
  // The buffer is the caller's to free even when the call failed.
  std::string result = SUCCEEDED(hr) ? narrow(path, wcslen(path)) : std::string();
  CoTaskMemFree(path);
  if (FAILED(hr)) return std::unexpected(systemMessage(static_cast<std::uint32_t>(hr)));
  return result;
}

std::expected<std::string, std::string> temporaryFolder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::unexpected(systemMessage(GetLastError()));
    // A result that did not fit comes back as the size it needs.
    if (n < buffer.size()) return narrow(buffer.data(), n);
    // Here n counts the terminator: a 299-unit path returns 300, the buffer becomes 301, and the
    // next call returns 299, which fits.
    buffer.resize(n + 1);
  }
}

std::optional<std::string> environmentVariable(std::string_view name) {
  const std::wstring key = wideText(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // An empty value also returns 0, so a stale ERROR_ENVVAR_NOT_FOUND from an earlier call would
    // make it look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(key.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      // A variable set to the empty text is set.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) return narrow(buffer.data(), n);
    // The needed size includes the terminator: a 303-unit value returns 304, then 303 on the
    // retry. Looping covers a value that grows in between.
    buffer.resize(n);
  }
}

std::expected<OsVersion, std::string> osVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // This takes no reference on the module, so nothing is freed afterwards.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return std::unexpected(systemMessage(GetLastError()));
  auto rtlGetVersion =
      reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!rtlGetVersion) return std::unexpected(systemMessage(GetLastError()));
  OSVERSIONINFOW info{};
  // The call reads this size to recognise the structure, so it must be set first.
  info.dwOSVersionInfoSize = sizeof info;
  if (LONG status = rtlGetVersion(&info); status != 0)
    return std::unexpected(systemMessage(static_cast<std::uint32_t>(status)));
  return OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

std::string systemMessage(std::uint32_t code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer,
  // hence the cast. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
  // passed.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0) message = narrow(text, n);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  // The code appears either way: after the system's text in brackets, or alone as in "error
  // 0xDEAD0001".
  return message.empty() ? std::string("error ") + hex : message + " (" + hex + ")";
}

}  // namespace orvane::windows
