#include "updater/install/debian_package.hpp"

#include <deque>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane::updater {
namespace {

using Argv = std::vector<std::string>;
using ::testing::HasSubstr;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Answers each run with the next scripted result and records what it was asked to run.
class ScriptedRunner : public CommandRunner {
 public:
  std::expected<CommandResult, std::string> run(const Argv& argv) override {
    calls.push_back(argv);
    if (answers.empty()) return std::unexpected(std::string("unexpected command"));
    auto next = answers.front();
    answers.pop_front();
    return next;
  }
  std::deque<std::expected<CommandResult, std::string>> answers;
  std::vector<Argv> calls;
};

CommandResult exited(int status, std::string output = "") { return {true, status, std::move(output)}; }

const std::string kPath = "/tmp/Orvane Terminal-0.2.0-updater-aB3xYz/orvane-terminal_0.2.0_amd64.deb";
const Argv kInspect{"/usr/bin/dpkg-deb", "--field", kPath, "Package", "Architecture"};
const Argv kAptAsRoot{"/usr/bin/apt-get", "install", "--yes", "--quiet", kPath};
const Argv kAptViaPkexec{"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "--yes", "--quiet", kPath};
const std::string kOurFields = "Package: orvane-terminal\nArchitecture: amd64\n";

TEST(DebianPackage, RecognisesTheArchiveHeaderOfAPackage) {
  struct Case {
    std::string bytes;
    bool package;
  };
  const std::vector<Case> cases{
      {"!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n", true},
      {"!<arch>\ncontrol.tar.xz  1700000000  0     0     100644  4         `\n", false},  // another first member
      {"!<arch>\ndebian-bin", false},                                                     // cut short
      {"MZ\x90\x00payload-payload-payload", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(looksLikeDebianPackage(bytesOf(c.bytes)), c.package);
  }
}

TEST(DebianPackage, NamesArchitecturesAndFilesAsDebianDoes) {
  EXPECT_EQ(debianArchitectureOf("x86_64"), "amd64");
  EXPECT_EQ(debianArchitectureOf("aarch64"), "arm64");
  EXPECT_EQ(debianArchitectureOf("sparc"), std::nullopt);
  EXPECT_EQ(debianPackageFileName("orvane-terminal", "0.2.0-rc.1", "amd64"), "orvane-terminal_0.2.0-rc.1_amd64.deb");
}

TEST(DebianPackage, CommandLinesAreArgumentVectors) {
  const DebianTools tools;
  EXPECT_EQ(inspectCommand(tools, kPath), kInspect);
  EXPECT_EQ(installCommand(tools, kPath, false, false), kAptAsRoot);
  EXPECT_EQ(installCommand(tools, kPath, true, false), kAptViaPkexec);
  EXPECT_EQ(installCommand(tools, kPath, false, true),
            (Argv{"/usr/bin/apt-get", "install", "--yes", "--quiet", "--allow-downgrades", kPath}));
}

TEST(DebianPackage, ReadsControlFieldsAsDpkgDebPrintsThem) {
  EXPECT_EQ(
      parseControlFields("Package: orvane-terminal\nArchitecture: amd64\n"),
      (std::vector<std::pair<std::string, std::string>>{{"Package", "orvane-terminal"}, {"Architecture", "amd64"}}));
  EXPECT_TRUE(parseControlFields("\n  \nno colon here\n").empty());
}

class Install : public ::testing::Test {
 protected:
  Install() {
    system.runner = runner;
    system.isExecutable = [this](const std::string& path) {
      asked.push_back(path);
      return pkexecPresent;
    };
  }
  std::expected<void, std::string> install(bool asRoot) {
    system.runningAsRoot = asRoot;
    return installDebianPackage(kPath, {"orvane-terminal", "amd64", false}, system);
  }

  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  DebianSystem system;
  bool pkexecPresent = true;
  std::vector<std::string> asked;
};

TEST_F(Install, AsRootTheFileGoesStraightToAptGet) {
  runner->answers = {exited(0, kOurFields), exited(0, "Setting up orvane-terminal (0.2.0) ...\n")};
  ASSERT_TRUE(install(true).has_value());
  EXPECT_EQ(runner->calls, (std::vector<Argv>{kInspect, kAptAsRoot}));
  EXPECT_TRUE(asked.empty()) << "root needs no pkexec";
}

TEST_F(Install, AnyOtherUserIsAskedThroughPkexec) {
  runner->answers = {exited(0, kOurFields), exited(0)};
  ASSERT_TRUE(install(false).has_value());
  EXPECT_EQ(runner->calls, (std::vector<Argv>{kInspect, kAptViaPkexec}));
  EXPECT_EQ(asked, (std::vector<std::string>{"/usr/bin/pkexec"}));
}

// Packages that are not this program's, or that cannot be read, are refused before any
// privilege is asked for: dpkg-deb is the only program that runs.
struct RefusedPackage {
  std::string name;
  std::expected<CommandResult, std::string> inspected;
  std::string error;
};

class RefusedBeforeAnyPrivilege : public Install, public ::testing::WithParamInterface<RefusedPackage> {};

TEST_P(RefusedBeforeAnyPrivilege, OnlyDpkgDebRan) {
  for (bool asRoot : {true, false}) {
    runner->calls.clear();
    runner->answers = {GetParam().inspected};
    const auto result = install(asRoot);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), GetParam().error);
    EXPECT_EQ(runner->calls, (std::vector<Argv>{kInspect}));
  }
  EXPECT_TRUE(asked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBeforeAnyPrivilege,
    ::testing::Values(
        RefusedPackage{"OtherPackage", exited(0, "Package: orvane-terminal-evil\nArchitecture: amd64\n"),
                       "the update package is the package `orvane-terminal-evil`, not this program's package "
                       "`orvane-terminal`"},
        RefusedPackage{"OtherArchitecture", exited(0, "Package: orvane-terminal\nArchitecture: arm64\n"),
                       "the update package is built for the architecture `arm64`, not for this system's `amd64`"},
        RefusedPackage{"ArchitectureIndependent", exited(0, "Package: orvane-terminal\nArchitecture: all\n"),
                       "the update package is built for the architecture `all`, not for this system's `amd64`"},
        RefusedPackage{"NoArchitecture", exited(0, "Package: orvane-terminal\n"),
                       "the update package has no Architecture field"},
        RefusedPackage{"Truncated",
                       exited(2, "dpkg-deb: error: unexpected end of file in archive member header in x.deb\n"),
                       "the update package could not be read by dpkg-deb: dpkg-deb: error: unexpected end of file "
                       "in archive member header in x.deb"},
        RefusedPackage{"SilentFailure", exited(2),
                       "the update package could not be read by dpkg-deb: it gave no reason"},
        RefusedPackage{"NoDpkgDeb", std::unexpected(std::string("No such file or directory")),
                       "could not start /usr/bin/dpkg-deb: No such file or directory"}),
    [](const auto& info) { return info.param.name; });

// How the package manager step can end, and what the page is told.
struct ManagerOutcome {
  std::string name;
  bool asRoot;
  std::expected<CommandResult, std::string> result;
  std::string error;
};

class PackageManagerFailure : public Install, public ::testing::WithParamInterface<ManagerOutcome> {};

TEST_P(PackageManagerFailure, IsReportedWithItsReason) {
  runner->answers = {exited(0, kOurFields), GetParam().result};
  const auto result = install(GetParam().asRoot);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), GetParam().error);
  EXPECT_EQ(runner->calls.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageManagerFailure,
    ::testing::Values(
        ManagerOutcome{"DialogDismissed", false,
                       exited(126, "Error executing command as another user: Request dismissed\n"),
                       "the authorisation to install the update was cancelled; the installed version is unchanged"},
        ManagerOutcome{"NotAuthorised", false,
                       exited(127,
                              "Error executing command as another user: Not authorized\n\n"
                              "This incident has been reported.\n"),
                       "the authorisation to install the update was refused or could not be obtained (Error "
                       "executing command as another user: Not authorized); the installed version is unchanged"},
        // apt-get's own status 100 with its error lines; the progress lines are left out.
        ManagerOutcome{"AptGetFails", true,
                       exited(100,
                              "Reading package lists...\nE: Could not get lock /var/lib/dpkg/lock-frontend. It is "
                              "held by process 4242 (apt-get)\nE: Unable to acquire the dpkg frontend lock\n"),
                       "the package manager could not install the update (exit status 100): E: Could not get lock "
                       "/var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get); E: Unable to acquire the "
                       "dpkg frontend lock"},
        ManagerOutcome{"AptGetFailsThroughPkexec", false,
                       exited(100, "dpkg: error processing archive x.deb (--unpack):\n"),
                       "the package manager could not install the update (exit status 100): dpkg: error processing "
                       "archive x.deb (--unpack):"},
        // As root, 126 is apt-get's own status, not a dismissed dialog.
        ManagerOutcome{"RootStatus126", true, exited(126, "odd\n"),
                       "the package manager could not install the update (exit status 126): odd"},
        ManagerOutcome{"Killed", true, CommandResult{false, 9, ""},
                       "the package manager was ended by signal 9 while installing the update"},
        ManagerOutcome{"NoAptGet", true, std::unexpected(std::string("No such file or directory")),
                       "could not start /usr/bin/apt-get: No such file or directory"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Install, WithoutPkexecNothingIsStartedForTheInstall) {
  pkexecPresent = false;
  runner->answers = {exited(0, kOurFields)};
  const auto result = install(false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "installing the update needs administrator rights, and pkexec, which asks for them, is not installed");
  EXPECT_EQ(runner->calls, (std::vector<Argv>{kInspect}));
}

// The real runner, on programs every system has.
TEST(ProcessRunner, ReportsStatusOutputAndAnEmptyStandardInput) {
  auto runner = makeProcessRunner();
  auto result = runner->run({"/bin/sh", "-c", "cat; echo out; echo err >&2; echo \"$DEBIAN_FRONTEND\"; exit 3"});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->exited);
  EXPECT_EQ(result->status, 3);
  EXPECT_EQ(result->output, "out\nerr\nnoninteractive\n");

  auto killed = runner->run({"/bin/sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(killed.has_value());
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(killed->status, 15);

  auto missing = runner->run({"/nonexistent/dpkg-deb"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error(), HasSubstr("No such file"));
}

TEST(ProcessRunner, KeepsTheEndOfLongOutput) {
  auto runner = makeProcessRunner(64);
  auto result = runner->run({"/bin/sh", "-c", "i=0; while [ $i -lt 500 ]; do echo line$i; i=$((i+1)); done"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->output.size(), 64u);
  EXPECT_TRUE(result->output.ends_with("line498\nline499\n")) << result->output;
}

}  // namespace
}  // namespace orvane::updater
