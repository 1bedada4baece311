#pragma once

// A host for the updater plug-in without a window: tasks run at once on the calling thread,
// releasing resources empties the page's table as the real host does, and ending the
// process throws ProcessExit so a test can see it and go on.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/core/plugin.hpp"
#include "bridge/testing/fake_webview.hpp"
#include "config/config.hpp"
#include "updater/install/shell_opener.hpp"

namespace orvane::updater::testing {

struct ProcessExit {
  int code;
};

// What happened, in order, across the host and the opener ("release", "open", "exit 0").
class Journal {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeApp : public bridge::AppHandle {
 public:
  explicit FakeApp(std::shared_ptr<Journal> journal = std::make_shared<Journal>());

  const config::AppConfig& config() const override { return config_; }
  const config::AppIdentity& identity() const override { return identity_; }
  const std::vector<std::string>& startupArguments() const override { return arguments_; }
  void spawn(std::function<void()> task) override { task(); }
  std::expected<void, std::string> requestExit(int code) override;
  void setRestartOnExit() override { journal->add("restart on exit"); }
  void releaseResources() override;
  void relaunch() override { journal->add("relaunch"); }
  [[noreturn]] void exitProcess(int code) override;

  // Tables that releaseResources empties.
  void track(bridge::ResourceTable& table) { tables_.push_back(&table); }

  std::shared_ptr<Journal> journal;
  config::AppConfig config_;
  config::AppIdentity identity_{"Orvane Terminal", *semver::Version::parse("0.1.4"), "", "", "orvane-terminal"};
  std::vector<std::string> arguments_{"/opt/orvane/orvane-terminal"};

 private:
  std::vector<bridge::ResourceTable*> tables_;
};

class RecordingOpener : public ShellOpener {
 public:
  explicit RecordingOpener(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  std::expected<void, std::string> checkCanOpen(const std::string& program) override;
  std::expected<void, std::string> open(const std::string& program, const std::string& parameters) override;

  std::optional<std::string> refuseCheck;  // checkCanOpen fails with this
  std::optional<std::string> refuseOpen;   // open fails with this
  std::string program, parameters;
  bool opened = false;

 private:
  std::shared_ptr<Journal> journal_;
};

// The page side of one plug-in call: a web view context with its table and a channel id.
class FakePage {
 public:
  FakePage();

  // Runs one command; nullopt when the plug-in did not answer (the process ended or the
  // command is unknown).
  std::optional<bridge::CallOutcome> call(bridge::Plugin& plugin, std::string command, nlohmann::json args,
                                          bool* handled = nullptr);

  // The DownloadEvent messages sent over channel `channelId` so far, in order.
  std::vector<nlohmann::json> channelMessages(std::uint32_t channelId) const;

  std::shared_ptr<bridge::testing::FakeWebView> webview;
  std::shared_ptr<bridge::WebViewContext> context;
};

}  // namespace orvane::updater::testing
