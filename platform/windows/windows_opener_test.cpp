#include "platform/windows/windows_opener.hpp"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvane::windows {
namespace {

namespace fs = std::filesystem;

fs::path ownFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A stand-in installer in a folder whose name has a space, as the user's temporary folder may;
// it reports the arguments the shell started it with.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directories(folder_));
    fs::copy_file(ownFolder() / "opener_probe.exe", installer_);
    SetEnvironmentVariableW(L"ORVANE_TEST_OPENER_PROBE", report_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"ORVANE_TEST_OPENER_PROBE", nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::vector<std::string> reported() {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(report_, std::ios::binary);
      if (in) {
        const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> arguments;
        for (std::size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
          arguments.push_back(all.substr(start, end - start));
        return arguments;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the installer never reported";
    return {};
  }

  const fs::path folder_ = fs::temp_directory_path() / "orvane opener test";
  const fs::path installer_ = folder_ / "Orvane Terminal-0.2.0-installer.exe";
  const fs::path report_ = folder_ / "report";
};

// The parameter text the updater builds for an NSIS installer reaches it as the arguments it
// means, the program's own quoted ones included.
TEST_F(OpenerTest, TheInstallerStartsWithTheParametersAsWritten) {
  WindowsShellOpener opener;
  ASSERT_TRUE(opener.checkCanOpen(utf8(installer_)).has_value());
  auto opened = opener.open(utf8(installer_), R"(/P /R /UPDATE /ARGS --minimized "C:\My Files\a.txt" "x\"y")");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(reported(), (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "--minimized", R"(C:\My Files\a.txt)",
                                                  R"(x"y)"}));
}

// Nothing to start is found out before the program tears anything down, and said.
TEST_F(OpenerTest, AMissingInstallerOrAFolderIsRefused) {
  WindowsShellOpener opener;
  const std::string missing = utf8(folder_ / "gone.exe");
  for (const std::string& program : {missing, utf8(folder_)}) {
    auto usable = opener.checkCanOpen(program);
    ASSERT_FALSE(usable.has_value()) << program;
    EXPECT_EQ(usable.error().rfind("cannot start the installer " + program + ": ", 0), 0u) << usable.error();
  }
  auto opened = opener.open(missing, "/S");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().rfind("cannot start the installer " + missing + ": ", 0), 0u) << opened.error();
}

}  // namespace
}  // namespace orvane::windows
