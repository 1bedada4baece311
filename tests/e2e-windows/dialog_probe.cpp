// Reads and drives the program's dialogs for the end-to-end tests, from inside the same wine
// session, with plain Win32 calls:
//   dialog_probe find <title> <timeout-ms>   prints the dialog's window and every control in it
//                                            (one line each: handle, class, text) once a
//                                            visible top-level window with that title exists;
//                                            status 1 when none came
//   dialog_probe activate-link <title>       moves the keyboard focus to the dialog's link
//                                            control and presses Enter there, as a user would
//   dialog_probe click-button <title> <id>   presses a task-dialog button (TDM_CLICK_BUTTON)
//   dialog_probe close <title>               closes the dialog as its title-bar button does
//   dialog_probe windows <title>             prints the visible top-level windows with that title
// Texts are printed as UTF-8 with line ends escaped as \n.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  std::string escaped;
  for (char c : out) {
    if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else if (c == '\\')
      escaped += "\\\\";
    else
      escaped += c;
  }
  return escaped;
}

std::wstring titleOf(HWND window) {
  // A top-level window's title is read without a message, so a window whose thread is
  // busy or gone cannot stall the probe.
  wchar_t text[512];
  const int n = GetWindowTextW(window, text, 512);
  return std::wstring(text, n > 0 ? n : 0);
}

std::wstring textOf(HWND control) {
  // Another process's control gives its text only through WM_GETTEXT.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return L"<no answer>";
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           5000, &copied))
    return L"<no answer>";
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::wstring classOf(HWND window) {
  wchar_t name[256];
  const int n = GetClassNameW(window, name, 256);
  return std::wstring(name, n > 0 ? n : 0);
}

std::vector<HWND> topLevelWindows(const std::wstring& title) {
  struct Search {
    std::wstring title;
    std::vector<HWND> found;
  } search{title, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (IsWindowVisible(window) && titleOf(window) == s->title) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> controlsOf(HWND dialog) {
  std::vector<HWND> controls;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

std::wstring wideArg(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(size > 0 ? size - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  return out;
}

HWND onlyDialog(const std::wstring& title) {
  auto found = topLevelWindows(title);
  if (found.size() != 1) {
    std::fprintf(stderr, "dialog_probe: %zu windows titled as asked\n", found.size());
    return nullptr;
  }
  return found.front();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  const std::wstring title = wideArg(argv[2]);
  if (command == "find" && argc == 4) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(std::atoi(argv[3]));
    std::vector<HWND> found;
    while ((found = topLevelWindows(title)).empty()) {
      if (static_cast<LONG>(GetTickCount() - deadline) > 0) return 1;
      Sleep(100);
    }
    for (HWND dialog : found) {
      std::printf("window %p %s %s\n", static_cast<void*>(dialog), utf8(classOf(dialog)).c_str(),
                  utf8(titleOf(dialog)).c_str());
      for (HWND control : controlsOf(dialog))
        std::printf("control %p %s %s\n", static_cast<void*>(control), utf8(classOf(control)).c_str(),
                    utf8(textOf(control)).c_str());
    }
    return 0;
  }
  if (command == "windows") {
    for (HWND window : topLevelWindows(title)) std::printf("window %p\n", static_cast<void*>(window));
    return 0;
  }
  HWND dialog = onlyDialog(title);
  if (!dialog) return 1;
  if (command == "activate-link") {
    for (HWND control : controlsOf(dialog)) {
      if (_wcsicmp(classOf(control).c_str(), WC_LINK) != 0) continue;
      // The keyboard road a user takes: focus the link, press Enter.
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
      PostMessageW(control, WM_KEYDOWN, VK_RETURN, 0);
      PostMessageW(control, WM_KEYUP, VK_RETURN, 0xC0000001);
      return 0;
    }
    std::fprintf(stderr, "dialog_probe: no link control in the dialog\n");
    return 1;
  }
  if (command == "close") {
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  if (command == "click-button" && argc == 4) {
    SendMessageW(dialog, TDM_CLICK_BUTTON, static_cast<WPARAM>(std::atoi(argv[3])), 0);
    return 0;
  }
  return 2;
}
