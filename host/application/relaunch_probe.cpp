// Started by the relaunch test, it writes what it found to the file its second argument
// names, first under a temporary name so that the test never reads half of it:
//   relaunch_probe arguments <file> ...   the arguments after the file, as the usual splitting
//                                         of its command line gave them (UTF-8, each ended
//                                         by a NUL)
//   relaunch_probe handle <file> <value>  "open" when the handle of that value is open in
//                                         this process, "closed" when it is not
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "base/utf8/utf8.hpp"

// The one documented kernel32 call the probe needs; host/ includes no window-system header.
extern "C" __declspec(dllimport) int __stdcall GetHandleInformation(void* handle, unsigned long* flags);

namespace {

std::string utf8Of(const std::wstring& text) {
  return orvane::utf8::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  std::string report;
  if (mode == L"arguments") {
    for (int i = 3; i < argc; ++i) {
      report += utf8Of(argv[i]);
      report += '\0';
    }
  } else if (mode == L"handle" && argc == 4) {
    unsigned long flags = 0;
    void* handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(std::wcstoull(argv[3], nullptr, 10)));
    report = GetHandleInformation(handle, &flags) ? "open" : "closed";
  } else {
    return 2;
  }
  const std::wstring target = argv[2];
  const std::wstring partial = target + L".partial";
  FILE* out = _wfopen(partial.c_str(), L"wb");
  if (!out) return 3;
  std::fwrite(report.data(), 1, report.size(), out);
  if (std::fclose(out) != 0) return 4;
  return _wrename(partial.c_str(), target.c_str()) == 0 ? 0 : 5;
}
