#include "platform/windows/windows_shell.hpp"

#include <windows.h>

#include <shobjidl.h>

#include <deque>
#include <mutex>

#include "platform/windows-logic/webview_setup.hpp"
#include "platform/windows-runtime/runtime.hpp"
#include "platform/windows-system/system.hpp"

namespace orvane::windows {

namespace {

constexpr UINT kTaskMessage = WM_APP + 1;
constexpr wchar_t kLoopWindowClass[] = L"OrvaneTerminalLoop";

class WindowsShell final : public shell::Shell {
 public:
  explicit WindowsShell(RuntimeRoad road) : road_(std::move(road)) {}

  ~WindowsShell() override {
    if (loopWindow_) DestroyWindow(loopWindow_);
    if (comInitialized_) CoUninitialize();
  }

  void setApplicationIdentity(const std::string& applicationId, const std::string& displayName) override {
    applicationId_ = applicationId;
    displayName_ = displayName;
  }

  std::expected<void, std::string> start() override {
    // The web view runtime and the shell's dialogs expect a single-threaded apartment on the
    // thread that owns the windows.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) return std::unexpected("the window system could not start: " + systemMessage(com));
    comInitialized_ = true;
    // Taskbar grouping, jump lists and toasts go by this id; the Start-menu shortcut that the
    // installer makes carries the same one.
    if (!applicationId_.empty()) {
      const HRESULT id = SetCurrentProcessExplicitAppUserModelID(wideText(applicationId_).c_str());
      if (FAILED(id)) return std::unexpected("the application id could not be set: " + systemMessage(id));
    }

    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &WindowsShell::loopProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kLoopWindowClass;
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return std::unexpected("the window system could not start: " + systemMessage(GetLastError()));
    // A message-only window receives the tasks other threads post to the loop.
    loopWindow_ =
        CreateWindowExW(0, kLoopWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    if (!loopWindow_) return std::unexpected("the window system could not start: " + systemMessage(GetLastError()));
    SetWindowLongPtrW(loopWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return {};
  }

  int run(std::function<void()> onReady) override {
    // The ready callback is the loop's first task, ahead of any posted before the loop ran.
    {
      std::lock_guard lock(mutex_);
      tasks_.push_front(std::move(onReady));
      PostMessageW(loopWindow_, kTaskMessage, 0, 0);
    }
    MSG msg;
    int code = 0;
    for (;;) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        code = static_cast<int>(msg.wParam);
        break;
      }
      if (got == -1) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    tasks_.clear();
    return code;
  }

  std::expected<void, std::string> createWindow(const config::WindowSettings& settings, const shell::Profile&,
                                                const shell::WindowIcon&, const shell::WebViewHooks&) override {
    // Asked before any window exists, so a machine without the runtime is left with no window.
    auto version = road_.availableVersion();
    if (!version) {
      road_.showMissingRuntime();
      return std::unexpected(std::string(kMissingRuntimeError));
    }
    // Hosting the web view itself comes with the Windows web view host; until then a
    // machine with the runtime gets this error instead of an empty window.
    (void)settings;
    return std::unexpected("the web view runtime " + *version +
                           " is installed, but this Windows build cannot host a web view yet");
  }

  bool post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    if (ended_ || !loopWindow_) return false;
    tasks_.push_back(std::move(task));
    if (!PostMessageW(loopWindow_, kTaskMessage, 0, 0)) {
      tasks_.pop_back();
      return false;
    }
    return true;
  }

  bool requestExit(int code) override {
    return post([code] { PostQuitMessage(code); });
  }

 private:
  static LRESULT CALLBACK loopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTaskMessage) {
      auto* self = reinterpret_cast<WindowsShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (self) self->runOneTask();
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void runOneTask() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (task) task();
  }

  RuntimeRoad road_;
  std::string applicationId_;
  std::string displayName_;
  bool comInitialized_ = false;
  HWND loopWindow_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool ended_ = false;
};

}  // namespace

RuntimeRoad systemRuntimeRoad() {
  return RuntimeRoad{
      .availableVersion = availableRuntimeVersion,
      .showMissingRuntime = [] { (void)showMissingRuntimeDialog(openWithShell); },
  };
}

std::unique_ptr<shell::Shell> createWindowsShell(RuntimeRoad road) {
  return std::make_unique<WindowsShell>(std::move(road));
}

}  // namespace orvane::windows

namespace orvane::shell {

std::unique_ptr<Shell> createPlatformShell() { return windows::createWindowsShell(); }

}  // namespace orvane::shell
