#include "platform/windows-runtime/runtime.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <WebView2.h>

#include "base/utf8/utf8.hpp"
#include "platform/windows-logic/webview_setup.hpp"
#include "platform/windows-system/system.hpp"

namespace orvane::windows {

namespace {

std::string narrow(const wchar_t* text) {
  return utf8::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), wcslen(text)));
}

struct DialogState {
  const MissingRuntimeDialog* dialog;
  const LinkOpener* openLink;
};

HRESULT CALLBACK dialogCallback(HWND, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  // The dialog has one link, to the download page; what is opened is that known address,
  // never a text read back from the control.
  if (notification == TDN_HYPERLINK_CLICKED) {
    auto* state = reinterpret_cast<DialogState*>(data);
    (*state->openLink)(state->dialog->linkTarget);
  }
  return S_OK;
}

}  // namespace

std::expected<std::string, std::string> availableRuntimeVersion() {
  LPWSTR version = nullptr;
  // No browser folder of our own: the loader looks where it always does, honouring the
  // WEBVIEW2_* override variables of the user's environment.
  const HRESULT hr = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  std::string text = version ? narrow(version) : std::string();
  CoTaskMemFree(version);
  if (FAILED(hr)) return std::unexpected(systemMessage(static_cast<std::uint32_t>(hr)));
  // Success with no version also means that nothing is installed.
  if (text.empty())
    return std::unexpected(systemMessage(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))));
  return text;
}

std::expected<void, std::string> openWithShell(const std::string& address) {
  const std::wstring target = wideText(address);
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values up to 32 are errors (most of them Win32 error codes).
  if (result <= 32) return std::unexpected(systemMessage(static_cast<std::uint32_t>(result)));
  return {};
}

std::expected<void, std::string> showMissingRuntimeDialog(const LinkOpener& openLink) {
  const MissingRuntimeDialog dialog = missingRuntimeDialog();
  const std::wstring title = wideText(dialog.title);
  const std::wstring content = wideText(dialog.content);
  DialogState state{&dialog, &openLink};

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content.c_str();
  config.pfCallback = dialogCallback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);
  int button = 0;
  if (HRESULT hr = TaskDialogIndirect(&config, &button, nullptr, nullptr); FAILED(hr))
    return std::unexpected(systemMessage(static_cast<std::uint32_t>(hr)));
  return {};
}

}  // namespace orvane::windows
