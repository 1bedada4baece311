// Stands in for the installed program in the setup program's update test, built twice as
// release "a" and "b" (STAND_IN_NAME). It appends to the file ORVANE_TEST_LAUNCH_RECORD names
// one line, tab-separated and UTF-8: its name, "started" and each argument it was given as
// CommandLineToArgvW splits them; then, while the file ORVANE_TEST_HOLD names exists, it
// keeps running (as the program does until its exit sequence ends), and last appends its
// name and "ended".
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#ifndef STAND_IN_NAME
#error STAND_IN_NAME names the release this stand-in is
#endif

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

bool record(const std::string& line) {
  wchar_t file[32768];
  if (!GetEnvironmentVariableW(L"ORVANE_TEST_LAUNCH_RECORD", file, 32768)) return false;
  FILE* out = _wfopen(file, L"ab");
  if (!out) return false;
  std::fprintf(out, "%s\n", line.c_str());
  return std::fclose(out) == 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  std::string line = STAND_IN_NAME "\tstarted";
  for (int i = 1; i < argc; ++i) line += "\t" + utf8(argv[i]);
  LocalFree(argv);
  if (!record(line)) return 3;
  wchar_t hold[32768];
  if (GetEnvironmentVariableW(L"ORVANE_TEST_HOLD", hold, 32768)) {
    while (GetFileAttributesW(hold) != INVALID_FILE_ATTRIBUTES) Sleep(100);
  }
  return record(STAND_IN_NAME "\tended") ? 0 : 3;
}
