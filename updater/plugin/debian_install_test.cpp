// Installation for a copy installed from a Debian package: the update helper installs while
// the program keeps running, and the program restarts only once the new version is in.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/helper/frame.hpp"
#include "updater/install/messages.hpp"
#include "updater/plugin/testing/plugin_fixture.hpp"

namespace orvane::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;

const std::string kPackage =
    std::string("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n") +
    "control.tar.xz and data.tar.xz follow";

// The update helper as the program sees it: answers from a script, can hold the install
// until released, and keeps what it was handed on its standard input.
class FakeHelper : public CommandRunner {
 public:
  std::expected<CommandResult, std::string> run(const std::vector<std::string>& argv,
                                                const CommandInput& input) override {
    std::unique_lock lock(mutex_);
    calls.push_back(argv);
    received.clear();
    for (const auto piece : input) received.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    installing = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold; });
    return result;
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

  std::expected<CommandResult, std::string> result = CommandResult{true, 0, "installed orvane-terminal 0.2.0\n"};
  bool hold = false;
  bool installing = false;
  std::vector<std::vector<std::string>> calls;
  std::string received;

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
    o.debian.runner = helper;
    o.debian.runningAsRoot = true;
    o.debian.isExecutable = [](const std::string&) { return true; };
    o.debian.launch.helper = kHelper;
    start({{"endpoints", json::array()}}, o);
  }

  struct Stored {
    std::uint32_t update, bytes;
  };
  Stored store(std::string_view package, std::string version = "0.2.0", bool allowDowngrades = false) {
    auto update = std::make_shared<Update>();
    update->currentVersion = "0.1.4";
    update->version = std::move(version);
    update->signature = "c2lnbmF0dXJl";
    update->allowDowngrades = allowDowngrades;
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

  static constexpr const char* kHelper = "/usr/lib/orvane-terminal/orvane-terminal-update-helper";
  std::shared_ptr<FakeHelper> helper = std::make_shared<FakeHelper>();
};

TEST_F(DebianInstall, HandsThePackageToTheHelperThenRestarts) {
  const auto stored = store(kPackage);

  const auto outcome = install(stored);

  EXPECT_EQ(resultOf(outcome), nullptr);
  EXPECT_EQ(helper->calls, (std::vector<std::vector<std::string>>{{kHelper, "--update"}}));
  // The release's version and signature as the check stored them, then the verified bytes.
  EXPECT_EQ(helper->received, frameHead("0.2.0", "c2lnbmF0dXJl", kPackage.size()) + kPackage);
  // Nothing of the package is written where the user's processes could change it.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  // The restart of the process plug-in: the flag, then the exit request that the exit
  // sequence answers with a relaunch. Nothing was released before the package was in.
  EXPECT_THAT(journal->entries(), ElementsAre("restart on exit", "request exit 2147483647"));
}

// The downgrade action is asked for only when the release really goes back.
TEST_F(DebianInstall, GoesBackOnlyThroughTheDowngradeMode) {
  struct Case {
    std::string version;
    bool allowDowngrades;
    std::string mode;
  };
  for (const auto& c : std::vector<Case>{{"0.2.0", false, "--update"},
                                         {"0.2.0", true, "--update"},
                                         {"0.1.3", true, "--downgrade"},
                                         {"0.1.4", true, "--downgrade"}}) {
    SCOPED_TRACE(c.version);
    helper->calls.clear();
    EXPECT_EQ(resultOf(install(store(kPackage, c.version, c.allowDowngrades))), nullptr);
    ASSERT_EQ(helper->calls.size(), 1u);
    EXPECT_EQ(helper->calls[0].back(), c.mode);
  }
}

TEST_F(DebianInstall, AFailedInstallKeepsTheProgramAndItsResources) {
  helper->result = CommandResult{
      true, 1, "the update package was refused: The signature verification failed; nothing was installed\n"};
  const auto stored = store(kPackage);

  const auto outcome = install(stored);

  EXPECT_EQ(errorOf(outcome),
            "the update package was refused: The signature verification failed; nothing was installed");
  EXPECT_TRUE(journal->entries().empty());
  EXPECT_EQ(page.context->resources().size(), 2u);
  // The page may try again with the same resources.
  helper->result = CommandResult{true, 0, ""};
  EXPECT_EQ(resultOf(install(stored)), nullptr);
}

TEST_F(DebianInstall, BytesThatAreNoDebianPackageAreRefusedBeforeAnythingRuns) {
  for (const std::string package : {"MZ\x90installer", "PK\x03\x04zip", "!<arch>\nnot-a-package..............."}) {
    SCOPED_TRACE(package);
    EXPECT_EQ(errorOf(install(store(package))), install_text::kInvalidFormat);
  }
  EXPECT_TRUE(helper->calls.empty());
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(DebianInstall, ASecondInstallWhileOneRunsIsRefused) {
  helper->hold = true;
  const auto stored = store(kPackage);
  std::optional<bridge::CallOutcome> first;
  std::thread running([&] { first = install(stored); });
  helper->waitUntilInstalling();

  EXPECT_EQ(errorOf(install(stored)), install_text::kInstallRunning);

  helper->release();
  running.join();
  EXPECT_EQ(resultOf(first), nullptr);
  EXPECT_EQ(helper->calls.size(), 1u) << "the second call started the helper";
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
