#include "platform/windows-system/system.hpp"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvane::windows {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[32768];
    const DWORD n = GetEnvironmentVariableW(name, old, 32768);
    if (n > 0) old_ = std::wstring(old, n);
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(WindowsSystem, LocalAppDataIsTheKnownFolderNotTheVariable) {
  auto folder = localAppDataFolder();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_TRUE(folder->ends_with("\\AppData\\Local")) << *folder;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(*folder))) << *folder;
  // A user's %LOCALAPPDATA% does not move the web view's profile.
  ScopedVariable moved(L"LOCALAPPDATA", L"C:\\elsewhere");
  EXPECT_EQ(localAppDataFolder(), folder);
}

TEST(WindowsSystem, TemporaryFolderFollowsTmpWithItsBackslash) {
  ScopedVariable tmp(L"TMP", L"C:\\t\u00e9mp");
  EXPECT_EQ(temporaryFolder(), std::string("C:\\t\xC3\xA9mp\\"));
}

TEST(WindowsSystem, EnvironmentVariablesAsUtf8) {
  auto root = environmentVariable("SYSTEMROOT");
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(*root + "\\system32"))) << *root;

  EXPECT_EQ(environmentVariable("ORVANE_TEST_UNSET_VARIABLE"), std::nullopt);
  {
    ScopedVariable empty(L"ORVANE_TEST_VARIABLE", L"");
    EXPECT_EQ(environmentVariable("ORVANE_TEST_VARIABLE"), std::string());
  }
  // Longer than the first buffer, and outside the ANSI code page.
  std::wstring longValue(300, L'x');
  longValue += L"\u20ac\U0001F600";
  ScopedVariable set(L"ORVANE_TEST_VARIABLE", longValue.c_str());
  EXPECT_EQ(environmentVariable("ORVANE_TEST_VARIABLE"), std::string(300, 'x') + "\xE2\x82\xAC\xF0\x9F\x98\x80");
}

std::wstring registryText(const wchar_t* value) {
  wchar_t data[64];
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", value, RRF_RT_REG_SZ,
                   nullptr, data, &size) != ERROR_SUCCESS)
    return L"";
  return data;
}

TEST(WindowsSystem, OsVersionIsWhatTheSystemRecords) {
  auto version = osVersion();
  ASSERT_TRUE(version.has_value()) << version.error();
  // The system's own record of its version (Windows, or the version a wine prefix plays).
  // GetVersionEx would answer 6.2 on every later Windows to this program, whose manifest
  // declares no supported systems.
  EXPECT_EQ(std::to_wstring(version->build), registryText(L"CurrentBuildNumber"));
  if (version->major >= 10) {
    DWORD major = 0, size = sizeof major;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           L"CurrentMajorVersionNumber", RRF_RT_REG_DWORD, nullptr, &major, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(version->major, major);
  } else {
    EXPECT_EQ(std::to_wstring(version->major) + L"." + std::to_wstring(version->minor),
              registryText(L"CurrentVersion"));
  }
}

TEST(WindowsSystem, SystemMessagesCarryTheCode) {
  EXPECT_EQ(systemMessage(0x80070002).find("(0x80070002)") != std::string::npos, true) << systemMessage(0x80070002);
  EXPECT_EQ(systemMessage(0xDEAD0001), "error 0xDEAD0001");
}

}  // namespace
}  // namespace orvane::windows
