/*
 * Drives the shell through createWindowsShell with a made-up runtime road, so neither the
 * installed web view runtime nor a real dialog decides the outcome. Each test calls start first,
 * because post needs the loop window that start creates. Two tests then run the loop on the test's
 * own thread until a requested exit ends it. The road's dialog callback only counts, and that
 * count with the returned error shows which way createWindow went.
 */
#include "platform/windows/windows_shell.hpp"

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows-logic/webview_setup.hpp"

namespace orvane::windows {
namespace {

std::vector<HWND> visibleWindowsOfThisProcess() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        // EnumWindows walks top-level windows only, so the shell's message-only loop window would
        // not be listed even without the visibility check.
        if (process == GetCurrentProcessId() && IsWindowVisible(window))
          reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The counter is held by reference, so it must outlive the shell that keeps this road; the version
// is copied and answers every query alike.
RuntimeRoad roadWith(std::expected<std::string, std::string> version, int& dialogsShown) {
  return RuntimeRoad{
      .availableVersion = [version] { return version; },
      .showMissingRuntime = [&dialogsShown] { ++dialogsShown; },
  };
}

TEST(WindowsShell, LoopRunsReadyFirstThenPostedTasksInOrderUntilTheExitRequest) {
  int dialogs = 0;
  auto shell = createWindowsShell(roadWith(std::string("1.0"), dialogs));
  shell->setApplicationIdentity("com.veltrax.orvane-terminal", "Orvane Terminal");
  ASSERT_TRUE(shell->start().has_value());

  std::mutex mutex;
  std::vector<std::string> seen;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(what));
  };
  // Posted before the loop runs: kept until it does, after the ready callback.
  ASSERT_TRUE(shell->post([&] { note("early"); }));
  const DWORD mainThread = GetCurrentThreadId();
  std::thread worker;
  const int code = shell->run([&] {
    note(GetCurrentThreadId() == mainThread ? "ready on main" : "ready elsewhere");
    worker = std::thread([&] {
      for (int i = 0; i < 3; ++i)
        shell->post([&, i] {
          note(std::string("task ") + std::to_string(i) + (GetCurrentThreadId() == mainThread ? "" : " elsewhere"));
        });
      // The exit request is itself a queued task, so the three tasks posted before it run first;
      // then PostQuitMessage(7) makes run return 7.
      shell->requestExit(7);
    });
  });
  // The ready callback assigned the worker before run could return, so it is joinable here.
  worker.join();

  EXPECT_EQ(code, 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"ready on main", "early", "task 0", "task 1", "task 2"}));
  // Once the loop has ended nothing more is taken.
  EXPECT_FALSE(shell->post([] {}));
  // requestExit goes through post, so the ended loop refuses it too.
  EXPECT_FALSE(shell->requestExit(0));
}

TEST(WindowsShell, WithoutARuntimeTheDialogIsShownOnceAndCreationFailsWithNoWindowLeft) {
  int dialogs = 0;
  auto shell = createWindowsShell(roadWith(std::unexpected(std::string("file not found (0x80070002)")), dialogs));
  shell->setApplicationIdentity("com.veltrax.orvane-terminal", "Orvane Terminal");
  ASSERT_TRUE(shell->start().has_value());
  std::expected<void, std::string> created;
  shell->run([&] {
    created =
        shell->createWindow(config::WindowSettings{}, shell::Profile{}, shell::WindowIcon{}, shell::WebViewHooks{});
    // This only queues the exit; the loop ends after the callback has returned.
    shell->requestExit(0);
  });
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(created, std::unexpected(std::string(kMissingRuntimeError)));
  EXPECT_TRUE(visibleWindowsOfThisProcess().empty());
}

TEST(WindowsShell, WithARuntimeCreationSaysTheWebViewHostIsMissing) {
  int dialogs = 0;
  auto shell = createWindowsShell(roadWith(std::string("131.0.2903.40"), dialogs));
  ASSERT_TRUE(shell->start().has_value());
  // createWindow asks the road directly, so this test needs no running loop.
  auto created =
      shell->createWindow(config::WindowSettings{}, shell::Profile{}, shell::WindowIcon{}, shell::WebViewHooks{});
  ASSERT_FALSE(created.has_value());
  EXPECT_NE(created.error().find("131.0.2903.40"), std::string::npos) << created.error();
  EXPECT_NE(created.error().find("cannot host a web view yet"), std::string::npos) << created.error();
  EXPECT_EQ(dialogs, 0);
}

}  // namespace
}  // namespace orvane::windows
