// Installation for a copy installed from a Debian package: the package manager runs while
// the program keeps running, and the program restarts only once the new version is in.

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/install/messages.hpp"
#include "updater/plugin/testing/plugin_fixture.hpp"

namespace orvane::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

const std::string kPackage =
    std::string("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n") +
    "control.tar.xz and data.tar.xz follow";

// A package manager that answers from a script, can hold the install until released, and
// keeps a copy of the package file as it was when it was asked to install it.
class FakePackageManager : public CommandRunner {
 public:
  std::expected<CommandResult, std::string> run(const std::vector<std::string>& argv) override {
    std::unique_lock lock(mutex_);
    calls.push_back(argv);
    const bool inspecting = argv.size() > 1 && argv[1] == "--field";
    if (!inspecting) {
      std::ifstream in(argv.back(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      installedContent = content.str();
      installing = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !hold; });
      return installResult;
    }
    return CommandResult{true, 0, fields};
  }

  void waitUntilInstalling() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return installing; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold = false;
    changed_.notify_all();
  }

  std::string fields = "Package: orvane-terminal\nArchitecture: amd64\n";
  std::expected<CommandResult, std::string> installResult = CommandResult{true, 0, ""};
  bool hold = false;
  bool installing = false;
  std::vector<std::vector<std::string>> calls;
  std::string installedContent;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

class DebianInstall : public testing::PluginFixture {
 protected:
  void SetUp() override {
    UpdaterOptions o = options();
    o.installerKind = InstallerKind::Deb;
    o.target = "linux";
    o.debian.runner = manager;
    o.debian.runningAsRoot = true;
    o.debian.isExecutable = [](const std::string&) { return true; };
    start({{"endpoints", json::array()}}, o);
  }

  struct Stored {
    std::uint32_t update, bytes;
  };
  Stored store(std::string_view package) {
    auto update = std::make_shared<Update>();
    update->currentVersion = "0.1.4";
    update->version = "0.2.0";
    update->downloadUrl = *url::parse("https://127.0.0.1:1/orvane-terminal_0.2.0_amd64.deb");
    update->config = std::make_shared<const Config>(*loadConfig({{"endpoints", json::array()}, {"pubkey", "k"}}));
    update->appName = "Orvane Terminal";
    auto bytes =
        std::make_shared<DownloadedBytes>(PackageBytes(std::vector<std::uint8_t>(package.begin(), package.end())));
    return {page.context->resources().add(update), page.context->resources().add(bytes)};
  }

  std::optional<bridge::CallOutcome> install(const Stored& stored) {
    return call("install", {{"updateRid", stored.update}, {"bytesRid", stored.bytes}});
  }

  std::shared_ptr<FakePackageManager> manager = std::make_shared<FakePackageManager>();
};

TEST_F(DebianInstall, InstallsFromAPrivateFolderThenRestarts) {
  const auto stored = store(kPackage);

  const auto outcome = install(stored);

  EXPECT_EQ(resultOf(outcome), nullptr);
  ASSERT_EQ(manager->calls.size(), 2u);
  const fs::path package = manager->calls[1].back();
  EXPECT_EQ(manager->calls[0],
            (std::vector<std::string>{"/usr/bin/dpkg-deb", "--field", package, "Package", "Architecture"}));
  EXPECT_EQ(manager->calls[1], (std::vector<std::string>{"/usr/bin/apt-get", "install", "--yes", "--quiet", package}));
  EXPECT_EQ(package.filename(), "orvane-terminal_0.2.0_amd64.deb");
  EXPECT_EQ(package.parent_path().parent_path(), tmp.path());
  EXPECT_THAT(package.parent_path().filename().string(),
              MatchesRegex("Orvane Terminal-0\\.2\\.0-updater-[A-Za-z0-9]{6}"));
  struct stat folder {};
  ASSERT_EQ(::stat(package.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(manager->installedContent, kPackage);
  // The restart of the process plug-in: the flag, then the exit request that the exit
  // sequence answers with a relaunch. Nothing was released before the package was in.
  EXPECT_THAT(journal->entries(), ElementsAre("restart on exit", "request exit 2147483647"));
}

TEST_F(DebianInstall, AFailedInstallKeepsTheProgramAndItsResources) {
  manager->installResult = CommandResult{true, 100, "E: Sub-process /usr/bin/dpkg returned an error code (1)\n"};
  const auto stored = store(kPackage);

  const auto outcome = install(stored);

  EXPECT_EQ(errorOf(outcome),
            "the package manager could not install the update (exit status 100): "
            "E: Sub-process /usr/bin/dpkg returned an error code (1)");
  EXPECT_TRUE(journal->entries().empty());
  EXPECT_EQ(page.context->resources().size(), 2u);
  // The page may try again with the same resources.
  manager->installResult = CommandResult{true, 0, ""};
  EXPECT_EQ(resultOf(install(stored)), nullptr);
}

TEST_F(DebianInstall, BytesThatAreNoDebianPackageAreRefusedBeforeAnythingRuns) {
  for (const std::string package : {"MZ\x90installer", "PK\x03\x04zip", "!<arch>\nnot-a-package..............."}) {
    SCOPED_TRACE(package);
    EXPECT_EQ(errorOf(install(store(package))), install_text::kInvalidFormat);
  }
  EXPECT_TRUE(manager->calls.empty());
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(DebianInstall, ASecondInstallWhileOneRunsIsRefused) {
  manager->hold = true;
  const auto stored = store(kPackage);
  std::optional<bridge::CallOutcome> first;
  std::thread running([&] { first = install(stored); });
  manager->waitUntilInstalling();

  EXPECT_EQ(errorOf(install(stored)), install_text::kInstallRunning);

  manager->release();
  running.join();
  EXPECT_EQ(resultOf(first), nullptr);
  EXPECT_EQ(manager->calls.size(), 2u) << "the second call ran a package tool";
}

struct OtherKind {
  std::string name;
  InstallerKind kind;
  std::string error;
};

class UnsupportedKind : public testing::PluginFixture, public ::testing::WithParamInterface<OtherKind> {};

TEST_P(UnsupportedKind, FailsWithAClearTextAndKeepsRunning) {
  UpdaterOptions o = options();
  o.installerKind = GetParam().kind;
  start({{"endpoints", json::array()}}, o);
  auto update = std::make_shared<Update>();
  update->version = "0.2.0";
  update->appName = "Orvane Terminal";
  update->config = std::make_shared<const Config>(*loadConfig({{"endpoints", json::array()}, {"pubkey", "k"}}));
  const auto updateRid = page.context->resources().add(update);
  const auto bytesRid = page.context->resources().add(
      std::make_shared<DownloadedBytes>(PackageBytes(std::vector<std::uint8_t>(kPackage.begin(), kPackage.end()))));

  EXPECT_EQ(errorOf(call("install", {{"updateRid", updateRid}, {"bytesRid", bytesRid}})), GetParam().error);
  EXPECT_TRUE(journal->entries().empty());
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsupportedKind,
    ::testing::Values(OtherKind{"Rpm", InstallerKind::Rpm,
                                "this copy of the program was installed from an RPM package, which it cannot update "
                                "itself; install the new version with the tool that installed it"},
                      OtherKind{"AppImage", InstallerKind::AppImage,
                                "this copy of the program was installed from an AppImage, which it cannot update "
                                "itself; install the new version with the tool that installed it"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::updater
