#include "updater/plugin/testing/fake_app.hpp"
#include "bridge/core/invocation.hpp"

#include <fmt/format.h>

namespace orvane::updater::testing {

void Journal::add(std::string entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> Journal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

FakeApp::FakeApp(std::shared_ptr<Journal> j) : journal(std::move(j)) {}

std::expected<void, std::string> FakeApp::requestExit(int code) {
  journal->add(fmt::format("request exit {}", code));
  return {};
}

void FakeApp::releaseResources() {
  journal->add("release");
  for (auto* table : tables_) table->clear();
}

void FakeApp::exitProcess(int code) {
  journal->add(fmt::format("exit {}", code));
  throw ProcessExit{code};
}

std::expected<void, std::string> RecordingOpener::checkCanOpen(const std::string& candidate) {
  journal_->add("check " + candidate);
  if (refuseCheck) return std::unexpected(*refuseCheck);
  return {};
}

std::expected<void, std::string> RecordingOpener::open(const std::string& p, const std::string& params) {
  journal_->add("open");
  program = p;
  parameters = params;
  if (refuseOpen) return std::unexpected(*refuseOpen);
  opened = true;
  return {};
}

FakePage::FakePage()
    : webview(std::make_shared<bridge::testing::FakeWebView>()),
      context(std::make_shared<bridge::WebViewContext>(webview, nullptr, 1)) {}

std::optional<bridge::CallOutcome> FakePage::call(bridge::Plugin& plugin, std::string command, nlohmann::json args,
                                                  bool* handled) {
  auto outcome = std::make_shared<std::optional<bridge::CallOutcome>>();
  bridge::Invocation invocation;
  invocation.pluginName = std::string(plugin.name());
  invocation.command = std::move(command);
  invocation.payload = std::move(args);
  invocation.webview = context;
  invocation.responder = bridge::Responder([outcome](bridge::CallOutcome o) { *outcome = std::move(o); });
  const bool taken = plugin.handle(invocation);
  if (handled) *handled = taken;
  return *outcome;
}

std::vector<nlohmann::json> FakePage::channelMessages(std::uint32_t channelId) const {
  // Messages arrive as runCallback(<id>, { message: <json>, index: <n> }).
  const std::string prefix = fmt::format("runCallback({}, {{ message: ", channelId);
  std::vector<nlohmann::json> messages;
  for (const auto& script : webview->scripts()) {
    const auto start = script.find(prefix);
    if (start == std::string::npos) continue;
    const auto end = script.rfind(", index: ");
    if (end == std::string::npos || end < start) continue;
    const auto body = script.substr(start + prefix.size(), end - start - prefix.size());
    messages.push_back(nlohmann::json::parse(body));
  }
  return messages;
}

}  // namespace orvane::updater::testing
