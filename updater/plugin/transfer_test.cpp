// How the updater's requests end when a server stalls, when the program ends, and when
// libcurl refuses a safety option; and what their error texts let out.

#include <curl/curl.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log/log.hpp"
#include "updater/http/http_client.hpp"
#include "updater/plugin/testing/log_capture.hpp"
#include "updater/plugin/testing/plugin_fixture.hpp"

namespace orvane::updater {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Reply;
using testing::StallingServer;
using testing::TestServer;

using Clock = std::chrono::steady_clock;

// Waits for `ready` to hold, checking every few milliseconds, for at most `limit`.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = Clock::now() + limit;
  while (!ready()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class Transfers : public testing::PluginFixture {
 protected:
  void startWith(std::string endpoint, UpdaterOptions custom) {
    start({{"endpoints", {endpoint}}, {"dangerousInsecureTransportProtocol", true}}, std::move(custom));
  }

  // Runs a check on a thread of its own, as the host's workers do.
  std::future<std::optional<bridge::CallOutcome>> checkInBackground(json args = json::object()) {
    return std::async(std::launch::async, [this, args] { return call("check", args); });
  }

  // Waits for a background check; one that does not end in `limit` is ended through the
  // plug-in's shutdown so that the test program itself does not hang, and fails the test.
  std::optional<bridge::CallOutcome> await(std::future<std::optional<bridge::CallOutcome>>& check,
                                           std::chrono::seconds limit) {
    if (check.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "the check was still waiting after " << limit.count() << " s";
      plugin->shutdown();
    }
    return check.get();
  }
};

TEST_F(Transfers, AServerThatStallsIsGivenUpWhenThePageSetNoTimeout) {
  StallingServer server;  // two bytes a second, for ever
  UpdaterOptions o = options();
  o.stallLimits = {.connectTimeoutMs = 1000, .lowSpeedBytesPerSecond = 100, .lowSpeedSeconds = 1};
  startWith(server.url("/latest.json"), o);
  const auto began = Clock::now();
  auto check = checkInBackground();
  const auto outcome = await(check, std::chrono::seconds(10));
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
  EXPECT_THAT(errorOf(outcome), HasSubstr("error sending request"));
}

TEST_F(Transfers, ThePagesTimeoutReplacesTheStallLimits) {
  StallingServer server;
  UpdaterOptions o = options();
  o.stallLimits = {.connectTimeoutMs = 1000, .lowSpeedBytesPerSecond = 100, .lowSpeedSeconds = 1};
  startWith(server.url("/latest.json"), o);
  const auto began = Clock::now();
  auto check = checkInBackground({{"timeout", 2500}});
  const auto outcome = await(check, std::chrono::seconds(10));
  EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(2400)) << "the page asked for 2.5 s";
  EXPECT_THAT(errorOf(outcome), HasSubstr("error sending request"));
}

TEST_F(Transfers, ShutdownEndsARunningCheckAndRefusesTheNext) {
  StallingServer server;
  startWith(server.url("/latest.json"), options());  // the default limits: 30 s of patience
  auto check = checkInBackground();
  ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
  const auto stopped = Clock::now();
  plugin->shutdown();
  const auto outcome = await(check, std::chrono::seconds(10));
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(3)) << "transfers hear of it through their progress call";
  EXPECT_EQ(errorOf(outcome), "the request was cancelled: the program is ending");

  EXPECT_EQ(errorOf(call("check")), "the request was cancelled: the program is ending");
  EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(Transfers, ALibcurlThatRefusesASafetyOptionSendsNothing) {
  TestServer server(TestServer::Tls::AuthoritySigned, [](const auto&) { return Reply{204}; });
  start({{"endpoints", {server.url("/latest.json")}}});
  const std::pair<CURLoption, const char*> safetyOptions[] = {
      {CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR"},   {CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR"},
      {CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER"}, {CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST"},
      {CURLOPT_CAINFO_BLOB, "CURLOPT_CAINFO_BLOB"},
  };
  for (const auto& [option, name] : safetyOptions) {
    http_testing::failOption(option);
    const auto error = errorOf(call("check"));
    http_testing::failOption(0);
    EXPECT_EQ(error, fmt::format("failed to build the HTTP client: the option {} was refused ({})", name,
                                 curl_easy_strerror(CURLE_UNKNOWN_OPTION)));
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(resultOf(call("check")), nullptr) << "with every option in place the request goes out";
}

using testing::LogCapture;

TEST_F(Transfers, CredentialsInAnAddressReachNeitherThePageNorTheLog) {
  const std::string endpoint = fmt::format("http://updater:s3cr%65t@127.0.0.1:{}/latest.json", testing::closedPort());
  startWith(endpoint, options());
  LogCapture log;
  const auto error = errorOf(call("check"));
  EXPECT_THAT(error, HasSubstr("error sending request for url (http://REDACTED:REDACTED@127.0.0.1:"));
  for (const std::string& text : {error, log.all()}) {
    EXPECT_THAT(text, Not(HasSubstr("s3cr"))) << text;
    EXPECT_THAT(text, Not(HasSubstr("updater:"))) << text;
  }
}

TEST(RedactUrl, HidesUserinfoInWhatEverShapeItComes) {
  struct Case {
    const char* address;
    const char* expected;
  } cases[] = {
      {"https://u:p@example.com/a?b", "https://REDACTED:REDACTED@example.com/a?b"},
      {"https://u@example.com/", "https://REDACTED@example.com/"},
      {"https://:p@example.com/", "https://:REDACTED@example.com/"},
      {"https://example.com/x@y", "https://example.com/x@y"},
      {"not a url", "not a url"},
      {"://u:p@host", "<an address that does not parse>"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactUrl(c.address), c.expected) << c.address;
}

}  // namespace
}  // namespace orvane::updater
