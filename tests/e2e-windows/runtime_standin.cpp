// The Windows program's start-up road when the web view runtime is missing, for the
// end-to-end test while the whole program does not yet link for Windows: the same
// platform calls and the same ending as the host's failed window creation.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows-logic/webview_setup.hpp"
#include "platform/windows-runtime/runtime.hpp"

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (auto version = orvane::windows::availableRuntimeVersion(); !version) {
    (void)orvane::windows::showMissingRuntimeDialog();
    std::fprintf(stderr, "Failed to setup app: %s\n", std::string(orvane::windows::kMissingRuntimeError).c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return 0;
}
