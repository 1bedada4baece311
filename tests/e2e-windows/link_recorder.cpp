// Stands in for the browser in the end-to-end tests' wine prefix: registered as the https
// handler there, it appends the command line the shell started it with (UTF-8, one line)
// to the file ORVANE_TEST_LINK_RECORD names, then ends.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  wchar_t file[32768];
  if (!GetEnvironmentVariableW(L"ORVANE_TEST_LINK_RECORD", file, 32768)) return 2;
  const wchar_t* line = GetCommandLineW();
  const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
  FILE* out = _wfopen(file, L"ab");
  if (!out) return 3;
  std::fprintf(out, "%s\n", text.c_str());
  std::fclose(out);
  return 0;
}
