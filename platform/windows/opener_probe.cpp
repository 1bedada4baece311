// Started by the opener test through the shell: writes the arguments its command line splits
// into (UTF-8, each ended by a NUL) to the file ORVANE_TEST_OPENER_PROBE names, first under a
// temporary name so that the test never reads half of it.
#include <windows.h>

#include <shellapi.h>

#include <string>

int main() {
  wchar_t target[32768];
  if (!GetEnvironmentVariableW(L"ORVANE_TEST_OPENER_PROBE", target, 32768)) return 2;
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments) return 3;
  std::string report;
  for (int i = 1; i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, text.data(), size, nullptr, nullptr);
    report += text;
    report += '\0';
  }
  LocalFree(arguments);
  const std::wstring partial = std::wstring(target) + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != report.size()) return 5;
  return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
