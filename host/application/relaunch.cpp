#include "host/application/relaunch.hpp"

#ifdef _WIN32
#include <cstdint>
#include <system_error>

#include "base/utf8/utf8.hpp"
#include "base/winargs/winargs.hpp"
#else
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;
#endif

#ifdef _WIN32
// host/ stays free of window-system headers (tools/layers): the documented kernel32 calls and
// the two records they take are declared here as the x64 ABI lays them out.
namespace {
struct StartupInfoW {
  std::uint32_t cb;
  wchar_t* reserved;
  wchar_t* desktop;
  wchar_t* title;
  std::uint32_t x, y, xSize, ySize, xCountChars, yCountChars, fillAttribute, flags;
  std::uint16_t showWindow, reserved2Size;
  std::uint8_t* reserved2;
  void* stdInput;
  void* stdOutput;
  void* stdError;
};
static_assert(sizeof(StartupInfoW) == 104, "STARTUPINFOW of 64-bit Windows");

struct ProcessInformation {
  void* process;
  void* thread;
  std::uint32_t processId;
  std::uint32_t threadId;
};
static_assert(sizeof(ProcessInformation) == 24, "PROCESS_INFORMATION of 64-bit Windows");
}  // namespace

extern "C" {
__declspec(dllimport) int __stdcall CreateProcessW(const wchar_t* applicationName, wchar_t* commandLine,
                                                   void* processAttributes, void* threadAttributes, int inheritHandles,
                                                   unsigned long creationFlags, void* environment,
                                                   const wchar_t* currentDirectory, StartupInfoW* startupInfo,
                                                   ProcessInformation* processInformation);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) unsigned long __stdcall GetLastError();
}
#endif

namespace orvane::host {

#ifdef _WIN32

namespace {
std::wstring wide(std::string_view text) {
  const std::u16string utf16 = utf8::toUtf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}
}  // namespace

std::expected<void, std::string> spawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
  // The successor splits its command line with the usual rules: the program name runs to the
  // closing quote (a path holds no quote, and an installed copy's folder holds a space), each
  // argument after it is quoted so that it comes back unchanged.
  std::string line = "\"" + program + "\"";
  if (!arguments.empty()) line += " " + winargs::join(arguments);
  std::wstring commandLine = wide(line);
  const std::wstring application = wide(program);
  StartupInfoW startup{};
  startup.cb = sizeof startup;
  ProcessInformation started{};
  // No handle is inherited: sockets and files the libraries opened inheritable would
  // otherwise live on in the successor, and in each successor after it.
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup,
                      &started))
    return std::unexpected(std::system_category().message(static_cast<int>(GetLastError())));
  CloseHandle(started.thread);
  CloseHandle(started.process);
  return {};
}

#else

std::expected<void, std::string> spawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The successor gets standard input, output and error and nothing else: descriptors that
  // libraries opened without close-on-exec (random sources, bus connections) would
  // otherwise live on in it, and in each successor after it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return {};
}

#endif

}  // namespace orvane::host
