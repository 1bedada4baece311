#pragma once

// A plug-in wired to a fake host and page, for the command tests.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "updater/plugin/plugin.hpp"
#include "updater/plugin/testing/fake_app.hpp"
#include "updater/plugin/testing/test_servers.hpp"

namespace orvane::updater::testing {

class PluginFixture : public ::testing::Test {
 protected:
  PluginFixture() { app.track(page.context->resources()); }

  UpdaterOptions options() const {
    UpdaterOptions o;
    o.extraCaFile = testCertificates().caCert.string();
    o.installerKind = InstallerKind::Nsis;
    o.environment = [folder = tmp.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "TMPDIR") return folder.string();
      return std::nullopt;
    };
    return o;
  }

  // Starts the plug-in with `settings` (a pubkey is added when missing).
  void start(nlohmann::json settings, std::optional<UpdaterOptions> custom = std::nullopt) {
    if (!settings.contains("pubkey")) settings["pubkey"] = "untested";
    plugin = std::make_unique<UpdaterPlugin>(opener, custom.value_or(options()));
    auto started = plugin->initialize(app, settings);
    ASSERT_TRUE(started.has_value()) << started.error();
  }

  std::optional<bridge::CallOutcome> call(std::string command, nlohmann::json args = nlohmann::json::object()) {
    return page.call(*plugin, std::move(command), std::move(args));
  }

  static nlohmann::json resultOf(const std::optional<bridge::CallOutcome>& outcome) {
    if (!outcome) {
      ADD_FAILURE() << "no answer";
      return nullptr;
    }
    if (outcome->isError()) {
      ADD_FAILURE() << "failed: " << outcome->json;
      return nullptr;
    }
    return nlohmann::json::parse(outcome->json);
  }

  static std::string errorOf(const std::optional<bridge::CallOutcome>& outcome) {
    if (!outcome) return "<no answer>";
    if (!outcome->isError()) return "<succeeded with " + outcome->json + ">";
    return nlohmann::json::parse(outcome->json).get<std::string>();
  }

  TempFolder tmp;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  FakeApp app{journal};
  FakePage page;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>(journal);
  std::unique_ptr<UpdaterPlugin> plugin;
};

}  // namespace orvane::updater::testing
