/*
 * Runs prepareInstaller() against real folders and checks the files, access modes and command
 * lines it leaves, without starting any installer. The fixture gives each test a temporary folder
 * of its own, and install() fills in a fixed application name and version, so that expected names
 * can be written out in full. Refusals are checked by their error text and, where nothing may have
 * been made yet, by the temporary folder still being empty. The last tests cover the choice of the
 * temporary folder, which depends only on the variables passed in.
 */
#include "updater/install/installer.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>

#include "updater/install/installer_folder.hpp"
#include "updater/install/messages.hpp"
#include "updater/verify/sodium_ready.hpp"

namespace orvane::updater {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Args = std::vector<std::string>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

#ifndef _WIN32
// lstat does not follow links, so the mode is that of the name itself; the mask keeps the
// permission and special bits and drops the file type.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}
#endif

// The lookup holds its own copy of the map, so it can outlive the argument. A variable that is
// missing gives nullopt while one set to "" gives an empty string, and the tests of the temporary
// folder need both.
EnvironmentLookup environmentOf(std::map<std::string, std::string> variables) {
  return [variables](std::string_view name) -> std::optional<std::string> {
    const auto it = variables.find(std::string(name));
    return it == variables.end() ? std::nullopt : std::optional(it->second);
  };
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // The folder is named after the test, so one left by an earlier run is removed first;
    // create_directories() would return false for a folder that already exists.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    temporary_ = fs::temp_directory_path() / (std::string("orvane-installer-test-") + test->name());
    fs::remove_all(temporary_);
    ASSERT_TRUE(fs::create_directories(temporary_));
#else
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp() writes the chosen name over the six X in place, which is why the pattern is a
    // modifiable string and becomes the path afterwards.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvane-installer-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    temporary_ = pattern;
#endif
  }

  void TearDown() override { fs::remove_all(temporary_); }

  // The environment may stay empty for NSIS payloads, because prepareInstaller() uses it only to
  // find the Windows Installer program. The parent folder is read from temporary_ at the call, so
  // a test can redirect it beforehand.
  std::expected<InstallPlan, std::string> install(const Bytes& bytes, InstallMode mode = InstallMode::Passive,
                                                  const Args& currentArgs = {},
                                                  const EnvironmentLookup& environment = nullptr) {
    const Args none;
    return prepareInstaller(bytes, "Orvane Terminal", "0.2.0", mode, none, currentArgs, temporary_, environment);
  }

  fs::path temporary_;
};

TEST_F(InstallerTest, NsisPayloadGoesIntoANewPrivateFolder) {
  // The length is given because the payload holds a zero byte, at which a plain literal would end:
  // 4 bytes of header and 14 of text make 18.
  const Bytes payload = bytesOf(std::string("MZ\x90\0installer body", 18));
  const auto plan = install(payload);
  ASSERT_TRUE(plan.has_value()) << plan.error();

  EXPECT_EQ(plan->folder.parent_path(), temporary_);
  // regex_match must cover the whole name, so anything besides the six random characters after
  // "updater-" fails.
  EXPECT_TRUE(std::regex_match(plan->folder.filename().string(),
                               std::regex("Orvane Terminal-0\\.2\\.0-updater-[A-Za-z0-9]{6}")))
      << plan->folder;
#ifndef _WIN32
  EXPECT_EQ(modeOf(plan->folder), 0700);
#endif

  EXPECT_EQ(plan->installerPath, plan->folder / "Orvane Terminal-0.2.0-installer.exe");
#ifndef _WIN32
  EXPECT_EQ(modeOf(plan->installerPath), 0600);
#endif
  EXPECT_EQ(readFile(plan->installerPath), std::string(payload.begin(), payload.end()));
  EXPECT_EQ(plan->installerKind, PackageKind::NsisInstaller);
  EXPECT_EQ(plan->program, plan->installerPath.string());
  // Without current arguments /ARGS still stands, with nothing after it.
  EXPECT_EQ(plan->parameters, "/P /R /UPDATE /ARGS");
}

TEST_F(InstallerTest, TwoByteMzIsWrittenAsAnNsisInstaller) {
  const auto plan = install(bytesOf("MZ"), InstallMode::Passive, {"--minimized", R"(C:\My Files\a.txt)"});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(readFile(plan->installerPath), "MZ");
  // Only the argument with a space is quoted; --minimized goes through bare.
  EXPECT_EQ(plan->parameters, R"(/P /R /UPDATE /ARGS --minimized "C:\My Files\a.txt")");
}

TEST_F(InstallerTest, WindowsInstallerPackageStartsMsiexecFromTheSystemFolder) {
  const std::string payload("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package", 16);
  const auto plan = install(bytesOf(payload), InstallMode::Quiet, {"--name=John Doe", "a b", R"(a"b)"},
                            environmentOf({{"SYSTEMROOT", R"(C:\Windows)"}}));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->installerPath, plan->folder / "Orvane Terminal-0.2.0-installer.msi");
  EXPECT_EQ(readFile(plan->installerPath), payload);
  EXPECT_EQ(plan->installerKind, PackageKind::WindowsInstaller);
  EXPECT_EQ(plan->program, R"(C:\Windows\System32\msiexec.exe)");
  // The arguments are quoted twice. First each is quoted by itself: --name="John Doe", "a b" and
  // "a""b", where the quote inside is doubled. Then the whole list becomes one quoted property
  // value, which doubles every quote again, so the two in the middle of the last argument become
  // four.
  EXPECT_EQ(plan->parameters, "/i \"" + plan->installerPath.string() +
                                  R"(" /quiet /promptrestart AUTOLAUNCHAPP=True )"
                                  R"(LAUNCHAPPARGS="--name=""John Doe"" ""a b"" ""a""""b""")");
}

TEST_F(InstallerTest, UnknownPayloadIsRefusedBeforeAnyFolderIsMade) {
  // "M" is one byte short of the shortest payload accepted as an NSIS installer, "MZ".
  for (const std::string& payload : {std::string("M"), std::string("#!/bin/sh\n")}) {
    const auto plan = install(bytesOf(payload));
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), "invalid updater binary format");
  }
  // Looked at after both refusals, so a folder left by either would be seen.
  EXPECT_TRUE(fs::is_empty(temporary_));
}

TEST_F(InstallerTest, EachInstallationGetsItsOwnFolder) {
  const auto first = install(bytesOf("MZ one"));
  const auto second = install(bytesOf("MZ two"));
  ASSERT_TRUE(first.has_value() && second.has_value());
  // Application name and version are the same in both, so only the random suffix can tell the
  // folders apart.
  EXPECT_NE(first->folder, second->folder);
  EXPECT_EQ(readFile(first->installerPath), "MZ one");
  EXPECT_EQ(readFile(second->installerPath), "MZ two");
}

TEST_F(InstallerTest, MissingTemporaryFolderGivesTheSystemMessage) {
  // The payload is valid, so the failure comes from making the folder: mkdir does not create
  // missing parents.
  temporary_ /= "does-not-exist";
  const auto plan = install(bytesOf("MZ"));
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), "No such file or directory");
  // Points back at the folder SetUp() made, so that TearDown() removes that one.
  temporary_ = temporary_.parent_path();
}

TEST_F(InstallerTest, NoFolderWithoutTheRandomSource) {
  sodium_testing::failInitialization(true);
  const auto plan = install(bytesOf("MZ"));
  // Switched back before the assertions, because a failing ASSERT leaves the test at once and the
  // later tests would then run without the random source.
  sodium_testing::failInitialization(false);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), kSodiumUnavailable);
  EXPECT_TRUE(fs::is_empty(temporary_));
}

// A name planted in the folder (here a link to a file elsewhere; on Windows, where making a
// link needs a privilege, the file itself) must make the write fail, never be followed or
// overwritten.
TEST_F(InstallerTest, InstallerFileIsNeverWrittenThroughAnExistingName) {
  // The folder is made directly, not through install(), so that a name can be planted between its
  // creation and the write.
  auto folder = createUpdaterFolder(temporary_, "Orvane Terminal", "0.2.0");
  ASSERT_TRUE(folder.has_value()) << folder.error();
#ifdef _WIN32
  const fs::path outside = folder->path / "Orvane Terminal-0.2.0-installer.exe";
  std::ofstream(outside) << "keep";
#else
  const fs::path outside = temporary_ / "outside.txt";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, folder->path / "Orvane Terminal-0.2.0-installer.exe");
#endif

  const auto written = writeNewFile(*folder, "Orvane Terminal-0.2.0-installer.exe", bytesOf("MZ"));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "File exists");
  // The error alone would not show that the file behind the name was left untouched.
  EXPECT_EQ(readFile(outside), "keep");
}

#ifdef _WIN32
// Windows would never unpack one here: the refusal says why, and leaves nothing behind.
TEST_F(InstallerTest, AZipPackageIsRefusedBeforeAnyFolderIsMade) {
  const auto plan = install(bytesOf(std::string("PK\x03\x04 archive", 12)));
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), install_text::kArchiveNotUnpackedHere);
  EXPECT_TRUE(fs::is_empty(temporary_));
}

// The order Windows itself takes: TMP, TEMP, USERPROFILE, the Windows folder; an empty value
// counts as none. A user name outside ASCII stays whole.
TEST(TemporaryFilesFolder, TakesTheVariablesInWindowsOrder) {
  const struct {
    std::map<std::string, std::string> variables;
    std::wstring folder;
  } cases[] = {
      {{{"TMP", "C:\\t"}, {"TEMP", "C:\\u"}, {"USERPROFILE", "C:\\p"}, {"SYSTEMROOT", "C:\\w"}}, L"C:\\t"},
      {{{"TMP", ""}, {"TEMP", "C:\\u"}, {"USERPROFILE", "C:\\p"}}, L"C:\\u"},
      {{{"USERPROFILE", "C:\\Users\\J\u00fcrgen"}, {"SYSTEMROOT", "C:\\w"}}, L"C:\\Users\\J\u00fcrgen"},
      {{{"SYSTEMROOT", "D:\\Win"}}, L"D:\\Win"},
      {{}, L"C:\\Windows"},
  };
  // Compared as wide strings, so the user name outside ASCII does not pass through the ANSI code
  // page.
  for (const auto& c : cases) EXPECT_EQ(temporaryFilesFolder(environmentOf(c.variables)).wstring(), c.folder);
}
#else
TEST(TemporaryFilesFolder, FollowsTmpdirWhenSet) {
  EXPECT_EQ(temporaryFilesFolder(environmentOf({{"TMPDIR", "/var/tmp/x"}})), "/var/tmp/x");
  // An empty value counts as unset; taken literally it would give an empty path.
  EXPECT_EQ(temporaryFilesFolder(environmentOf({{"TMPDIR", ""}})), "/tmp");
  EXPECT_EQ(temporaryFilesFolder(environmentOf({})), "/tmp");
}
#endif

}  // namespace
}  // namespace orvane::updater
