/*
 * Runs the install commands through the page's bridge with a recording opener in place of a real
 * installer start, then checks the written program file, its parameters and the order of release,
 * start and exit. `store` puts an update and package bytes straight into the page's resource
 * table, so no server is needed, and `install` passes both ids to the command. The end of the
 * process arrives as a ProcessExit exception, which `install` turns into an exit code; a refusal
 * comes back as a call outcome instead. The last test takes the long way: signed package,
 * manifest, check, then download_and_install.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/install/messages.hpp"
#include "updater/plugin/testing/plugin_fixture.hpp"

namespace orvane::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::ProcessExit;

// Binary mode keeps the bytes unchanged on Windows too. A file that cannot be opened gives an
// empty string, so comparing it with a non-empty package fails.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class Install : public testing::PluginFixture {
 protected:
  void SetUp() override { start({{"endpoints", json::array()}}); }

  struct Stored {
    std::uint32_t update, bytes;
  };
  // `settings` is taken by value because the endpoints and the key are overwritten here; a case
  // supplies just its "windows" part.
  Stored store(std::string_view package, json settings = json::object()) {
    settings["endpoints"] = json::array();
    settings["pubkey"] = "k";
    auto update = std::make_shared<Update>();
    update->currentVersion = "0.1.4";
    update->version = "0.2.0";
    update->downloadUrl = *url::parse("https://127.0.0.1:1/setup.exe");
    // installBytes prefers the update's own config to the plug-in's, so this is how a case's
    // install mode and installer arguments take effect.
    update->config = std::make_shared<const Config>(*loadConfig(settings));
    update->appName = "Orvane Terminal";
    update->currentArguments = {"--minimized", "C:\\My Files\\a.txt"};
    auto bytes =
        std::make_shared<DownloadedBytes>(PackageBytes(std::vector<std::uint8_t>(package.begin(), package.end())));
    return {page.context->resources().add(update), page.context->resources().add(bytes)};
  }

  // Runs install; returns the exit code when the process "ended".
  std::optional<int> install(const Stored& stored, std::optional<bridge::CallOutcome>* outcome = nullptr) {
    // nullopt means the command returned to the page. `outcome` is written on that path alone, so
    // it keeps its old value when the process ended.
    try {
      auto answer = call("install", {{"updateRid", stored.update}, {"bytesRid", stored.bytes}});
      if (outcome) *outcome = answer;
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }
};

struct NsisCase {
  std::string name;
  json settings;
  std::string parameters;
};

class NsisInstall : public Install, public ::testing::WithParamInterface<NsisCase> {};

TEST_P(NsisInstall, WritesStartsAndEnds) {
  // The hex escape stops at 'p', which is no hex digit, so this is M, Z, one byte 0x90 and the
  // text. The byte above 0x7F shows that the package is written as raw bytes.
  const std::string package = "MZ\x90payload";
  const auto stored = store(package, GetParam().settings);

  EXPECT_EQ(install(stored), 0);

  ASSERT_TRUE(opener->opened);
  const fs::path program = opener->program;
  EXPECT_EQ(program.filename(), "Orvane Terminal-0.2.0-installer.exe");
  // The installer lies in a folder of its own directly below the temporary one, hence two steps
  // up.
  EXPECT_EQ(program.parent_path().parent_path(), tmp.path());
  EXPECT_THAT(program.parent_path().filename().string(),
              MatchesRegex("Orvane Terminal-0\\.2\\.0-updater-[A-Za-z0-9]{6}"));
  EXPECT_EQ(readFile(program), package);
  EXPECT_EQ(opener->parameters, GetParam().parameters);
  // The host made way before the installer started, and the process ended only after.
  EXPECT_THAT(journal->entries(), ElementsAre("check " + opener->program, "release", "open", "exit 0"));
}

// Without a "windows" section installModeOf falls back to passive, giving /P; "quiet" gives /S.
// The program's own arguments follow /ARGS, with quotes around the path because of its space, and
// the configured installer arguments come last.
INSTANTIATE_TEST_SUITE_P(
    Cases, NsisInstall,
    ::testing::Values(NsisCase{"PassiveByDefault", json::object(),
                               "/P /R /UPDATE /ARGS --minimized \"C:\\My Files\\a.txt\""},
                      NsisCase{"QuietWithInstallerArgs",
                               {{"windows", {{"installMode", "quiet"}, {"installerArgs", {"/D=C:\\Apps"}}}}},
                               "/S /R /UPDATE /ARGS --minimized \"C:\\My Files\\a.txt\" /D=C:\\Apps"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Install, StartupArgumentsWithoutTheProgramPathReachTheInstaller) {
  // The first entry is the program's path and is dropped, leaving `a/b` and an empty argument. The
  // empty one must arrive as a pair of quotes, or it would vanish from the command line.
  app.arguments_ = {"/opt/orvane/orvane-terminal", "a/b", ""};
  auto update = std::make_shared<Update>();
  update->version = "0.2.0";
  update->appName = "Orvane Terminal";
  update->config = std::make_shared<const Config>(*loadConfig({{"endpoints", json::array()}, {"pubkey", "k"}}));
  // A check fills the arguments from the host; this mirrors it.
  update->currentArguments.assign(app.arguments_.begin() + 1, app.arguments_.end());
  Stored stored{page.context->resources().add(update), page.context->resources().add(std::make_shared<DownloadedBytes>(
                                                           PackageBytes(std::vector<std::uint8_t>{'M', 'Z'})))};
  EXPECT_EQ(install(stored), 0);
  EXPECT_EQ(opener->parameters, "/P /R /UPDATE /ARGS \"a/b\" \"\"");
}

// When nothing can open the installer the page is told before anything is torn down; when
// starting it fails the clean-up before the start has run, but the program keeps running.
TEST_F(Install, AnInstallerThatCannotBeStartedLeavesTheProgramRunning) {
  struct Case {
    const char* name;
    // A pointer to member lets one loop set either refusal of the same opener.
    std::optional<std::string> testing::RecordingOpener::*refusal;
    std::string text;
    // True when the refusal comes from checkCanOpen, which runs before releaseResources empties
    // the table; false when open itself fails after that.
    bool keepsUpdate;
  };
  const std::vector<Case> cases{
      {"nothing opens it", &testing::RecordingOpener::refuseCheck,
       "no application is registered to open files of this type", true},
      {"start failed", &testing::RecordingOpener::refuseOpen, "the installer could not be started", false},
  };
  for (const auto& c : cases) {
    // The opener is shared by all cases, so the refusal of the previous round must be cleared
    // first.
    opener->refuseCheck.reset();
    opener->refuseOpen.reset();
    (*opener).*c.refusal = c.text;
    // The journal keeps growing from case to case, so the releases are compared as a difference,
    // not as a total.
    const auto releases = [&] {
      const auto entries = journal->entries();
      return std::count(entries.begin(), entries.end(), "release");
    };
    const auto releasedBefore = releases();
    const auto stored = store("MZ");
    std::optional<bridge::CallOutcome> outcome;

    EXPECT_EQ(install(stored, &outcome), std::nullopt) << c.name;

    EXPECT_EQ(errorOf(outcome), c.text) << c.name;
    EXPECT_FALSE(opener->opened) << c.name;
    EXPECT_THAT(journal->entries(), ::testing::Not(::testing::Contains("exit 0"))) << c.name;
    EXPECT_EQ(releases() - releasedBefore, c.keepsUpdate ? 0 : 1) << c.name;
    EXPECT_EQ(page.context->resources().get<Update>(stored.update).has_value(), c.keepsUpdate) << c.name;
    EXPECT_EQ(page.context->resources().get<DownloadedBytes>(stored.bytes).has_value(), c.keepsUpdate) << c.name;
  }
}

struct RefusedInstall {
  std::string name;
  std::string package;
  std::string error;
};

class InvalidPackage : public Install, public ::testing::WithParamInterface<RefusedInstall> {};

TEST_P(InvalidPackage, FailsBeforeAnythingIsTornDown) {
  const auto stored = store(GetParam().package);
  std::optional<bridge::CallOutcome> outcome;
  EXPECT_EQ(install(stored, &outcome), std::nullopt);
  EXPECT_EQ(errorOf(outcome), GetParam().error);
  // An empty journal means that not even the opener's check was reached: prepareInstaller had
  // already turned the package down.
  EXPECT_TRUE(journal->entries().empty());
  EXPECT_EQ(page.context->resources().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidPackage,
                         ::testing::Values(RefusedInstall{"OneByte", "M", std::string(install_text::kInvalidFormat)},
                                           RefusedInstall{"Text", "#!/bin/sh\n",
                                                          std::string(install_text::kInvalidFormat)}),
                         [](const auto& info) { return info.param.name; });

// An id that exists but holds the other kind is refused like an unknown one. With the update's id
// given twice, the first lookup succeeds and the bytes lookup fails; with the bytes' id given
// twice, the update lookup already fails.
TEST_F(Install, ResourceIdsMustNameTheRightKinds) {
  const auto stored = store("MZ");
  std::optional<bridge::CallOutcome> outcome;
  EXPECT_EQ(install({stored.update, stored.update}, &outcome), std::nullopt);
  EXPECT_EQ(errorOf(outcome), fmt::format("The resource id {} is invalid.", stored.update));
  EXPECT_EQ(install({stored.bytes, stored.bytes}, &outcome), std::nullopt);
  EXPECT_EQ(errorOf(outcome), fmt::format("The resource id {} is invalid.", stored.bytes));
}

TEST_F(Install, DownloadAndInstallStartsTheVerifiedPackage) {
  testing::TempFolder keys;
  const auto key = testing::makeSigningKey(keys.path(), "release");
  const std::string package = "MZ-installer-bytes";
  const auto signature = testing::signContent(key, package, testing::SignatureForm::Prehashed, keys.path(),
                                              "orvane-terminal 0.2.0 setup.exe");
  // Both handlers capture by reference, so `package`, `signature` and this server are declared
  // before whatever uses them and outlive it. The manifest needs this server's address.
  testing::TestServer files(testing::TestServer::Tls::AuthoritySigned, [&](const auto&) {
    return testing::Reply{200, package, "application/octet-stream"};
  });
  testing::TestServer manifests(testing::TestServer::Tls::AuthoritySigned, [&](const auto&) {
    return testing::Reply{
        200, json{{"version", "0.2.0"}, {"url", files.url("/setup.exe")}, {"signature", signature}}.dump()};
  });
  // Starts the plug-in again, replacing the empty endpoint list from SetUp with the manifest
  // server and the key that signed the package.
  start({{"endpoints", {manifests.url("/latest.json")}}, {"pubkey", key.publicKeyBase64}});
  const auto rid = resultOf(call("check"))["rid"].get<std::uint32_t>();

  // Stays empty if the call returns normally, so the comparison with 0 below also proves that the
  // process ended.
  std::optional<int> exitCode;
  try {
    call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:3"}});
  } catch (const ProcessExit& exit) {
    exitCode = exit.code;
  }

  EXPECT_EQ(exitCode, 0);
  ASSERT_TRUE(opener->opened);
  EXPECT_EQ(readFile(opener->program), package);
  EXPECT_EQ(opener->parameters, "/P /R /UPDATE /ARGS");
  const auto events = page.channelMessages(3);
  // Must stop the test here, since back() on an empty list is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
}

}  // namespace
}  // namespace orvane::updater
