#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/ascii/ascii.hpp"
#include "base/log/log.hpp"
#include "updater/decision/messages.hpp"
#include "updater/plugin/check.hpp"
#include "updater/plugin/messages.hpp"
#include "updater/plugin/testing/log_capture.hpp"
#include "updater/plugin/testing/plugin_fixture.hpp"

namespace orvane::updater {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PluginFixture;
using testing::Reply;
using testing::TestServer;

std::string manifest(std::string_view version) {
  return json{
      {"version", version},
      {"notes", "Faster start-up"},
      {"pub_date", "2024-05-01T10:00:00Z"},
      {"platforms", {{"windows-x86_64-nsis", {{"url", "https://127.0.0.1:1/setup.exe"}, {"signature", "c2ln"}}}}}}
      .dump();
}

Reply ok(std::string body) { return Reply{200, std::move(body)}; }
Reply status(int code) { return Reply{code, code == 204 ? "" : "nothing here", "text/plain"}; }

class UpdateCheck : public PluginFixture {
 protected:
  void startWith(std::vector<std::string> endpoints, json extra = json::object()) {
    extra["endpoints"] = endpoints;
    start(extra);
  }
};

// The endpoint walk: which answer decides, which errors are kept, and who is asked at all.
struct WalkCase {
  std::string name;
  std::optional<Reply> first;  // nullopt: nothing listens
  Reply second;
  // Expected: the version offered, or null, or an error (exact or containing).
  std::optional<std::string> version;
  std::optional<std::string> errorEquals;
  std::optional<std::string> errorContains;
  bool secondAsked;
};

class EndpointWalk : public UpdateCheck, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(EndpointWalk, EndsWhereTheRulesSay) {
  const auto& c = GetParam();
  TestServer a(TestServer::Tls::AuthoritySigned, [&](const auto&) { return *c.first; });
  TestServer b(TestServer::Tls::AuthoritySigned, [&](const auto&) { return c.second; });
  const int closed = testing::closedPort();
  const std::string first = c.first ? a.url("/latest.json") : fmt::format("https://127.0.0.1:{}/latest.json", closed);
  startWith({first, b.url("/latest.json")});

  auto outcome = call("check");

  if (c.version) {
    EXPECT_EQ(resultOf(outcome).value("version", ""), *c.version);
  } else if (c.errorEquals) {
    EXPECT_EQ(errorOf(outcome), *c.errorEquals);
  } else if (c.errorContains) {
    EXPECT_THAT(errorOf(outcome), HasSubstr(*c.errorContains));
    // A's failure, not anything B said.
    if (!c.first) {
      EXPECT_THAT(errorOf(outcome), HasSubstr(std::to_string(closed)));
    }
  } else {
    EXPECT_EQ(resultOf(outcome), json(nullptr));
  }
  EXPECT_EQ(b.requests().size(), c.secondAsked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointWalk,
    ::testing::Values(
        WalkCase{"NoContentEndsTheCheck", status(204), ok(manifest("0.2.0")), {}, {}, {}, false},
        WalkCase{"ServerErrorMovesOn", status(500), ok(manifest("0.2.0")), "0.2.0", {}, {}, true},
        WalkCase{"AllNotFound", status(404), status(404), {}, std::string(plugin_text::kNoValidRelease), {}, true},
        WalkCase{"NetworkErrorSurvivesLaterStatus", std::nullopt, status(404), {}, {}, "error sending request", true},
        WalkCase{"HtmlEndsTheCheck",
                 Reply{200, "<html>down for maintenance</html>", "text/html"},
                 ok(manifest("0.2.0")),
                 {},
                 {},
                 "error decoding response body",
                 false},
        WalkCase{"OlderReleaseIsNoUpdate", ok(manifest("0.1.3")), ok(manifest("0.2.0")), {}, {}, {}, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateCheck, ManifestErrorIsTheLastErrorWhenNothingBetterFollows) {
  TestServer a(TestServer::Tls::AuthoritySigned, [](const auto&) { return ok(R"({"notes":"no version"})"); });
  TestServer b(TestServer::Tls::AuthoritySigned, [](const auto&) { return status(404); });
  startWith({a.url("/latest.json"), b.url("/latest.json")});
  const auto error = errorOf(call("check"));
  EXPECT_THAT(error, HasSubstr("version"));
  EXPECT_NE(error, plugin_text::kNoValidRelease);
}

TEST_F(UpdateCheck, UpdateIsStoredAndDescribedInOrder) {
  const std::string body =
      R"({"version":"v0.2.0","pub_date":"2024-05-01T10:00:00Z","notes":"Faster","platforms":{"windows-x86_64":{"url":"https://127.0.0.1:1/a.exe","signature":"c2ln"}},"extra":1})";
  TestServer a(TestServer::Tls::AuthoritySigned, [&](const auto&) { return ok(body); });
  startWith({a.url("/latest.json")});

  auto outcome = call("check");
  ASSERT_TRUE(outcome && !outcome->isError()) << errorOf(outcome);
  const auto metadata = nlohmann::ordered_json::parse(outcome->json);
  std::vector<std::string> members;
  for (const auto& [key, value] : metadata.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
  EXPECT_EQ(metadata["currentVersion"], "0.1.4");
  EXPECT_EQ(metadata["version"], "0.2.0");
  EXPECT_EQ(metadata["body"], "Faster");
  EXPECT_EQ(metadata["date"].get<std::string>().substr(0, 19), "2024-05-01T10:00:00");
  // The manifest comes back as the server wrote it, member order included.
  EXPECT_EQ(metadata["rawJson"].dump(), nlohmann::ordered_json::parse(body).dump());

  auto stored = page.context->resources().get<Update>(metadata["rid"].get<std::uint32_t>());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)->downloadUrl.href(), "https://127.0.0.1:1/a.exe");
  EXPECT_EQ((*stored)->signature, "c2ln");
}

TEST_F(UpdateCheck, EachCheckStoresANewUpdate) {
  TestServer a(TestServer::Tls::AuthoritySigned, [](const auto&) { return ok(manifest("0.2.0")); });
  startWith({a.url("/latest.json")});
  const auto first = resultOf(call("check"));
  const auto second = resultOf(call("check"));
  EXPECT_NE(first["rid"], second["rid"]);
  EXPECT_EQ(page.context->resources().size(), 2u);
}

TEST_F(UpdateCheck, FillsThePlaceholdersInPathAndQuery) {
  TestServer a(TestServer::Tls::AuthoritySigned, [](const auto&) { return status(204); });
  startWith({a.url("/u/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}")});
  EXPECT_EQ(resultOf(call("check")), json(nullptr));
  ASSERT_EQ(a.requests().size(), 1u);
  EXPECT_EQ(a.requests()[0].path, "/u/windows/x86_64/0.1.4");
  EXPECT_EQ(a.requests()[0].query, "kind=nsis");
}

// A copy installed from a Debian package asks as linux/deb and takes the entry for its
// package kind over the plain one and over other platforms' entries.
TEST_F(UpdateCheck, DebianInstallChoosesTheLinuxDebianEntry) {
  const auto entry = [](std::string url) { return json{{"url", url}, {"signature", "c2ln"}}; };
  const json both{{"version", "0.2.0"},
                  {"platforms",
                   {{"windows-x86_64-nsis", entry("https://127.0.0.1:1/setup.exe")},
                    {"linux-x86_64", entry("https://127.0.0.1:1/plain.tar")},
                    {"linux-x86_64-deb", entry("https://127.0.0.1:1/orvane-terminal_0.2.0_amd64.deb")}}}};
  json plainOnly = both;
  plainOnly["platforms"].erase("linux-x86_64-deb");
  const json windowsOnly{{"version", "0.2.0"},
                         {"platforms", {{"windows-x86_64-nsis", entry("https://127.0.0.1:1/s.exe")}}}};
  json current = both;
  TestServer a(TestServer::Tls::AuthoritySigned, [&](const auto&) { return ok(current.dump()); });
  UpdaterOptions o = options();
  o.installerKind = InstallerKind::Deb;
  o.target = std::string(updateTargetOf(o.installerKind));
  start({{"endpoints", {a.url("/{{target}}/{{arch}}/{{bundle_type}}.json")}}}, o);

  const auto downloadUrl = [&] {
    const auto meta = resultOf(call("check"));
    return (*page.context->resources().get<Update>(meta["rid"].get<std::uint32_t>()))->downloadUrl.href();
  };
  EXPECT_EQ(downloadUrl(), "https://127.0.0.1:1/orvane-terminal_0.2.0_amd64.deb");
  EXPECT_EQ(a.requests()[0].path, "/linux/x86_64/deb.json");
  current = plainOnly;
  EXPECT_EQ(downloadUrl(), "https://127.0.0.1:1/plain.tar");
  current = windowsOnly;
  EXPECT_EQ(errorOf(call("check")),
            "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
            "`platforms` object");
}

TEST_F(UpdateCheck, TargetOptionFillsThePlaceholder) {
  TestServer a(TestServer::Tls::AuthoritySigned, [](const auto&) { return status(204); });
  startWith({a.url("/{{target}}.json")});
  call("check", {{"target", "beta"}});
  ASSERT_EQ(a.requests().size(), 1u);
  EXPECT_EQ(a.requests()[0].path, "/beta.json");
}

TEST(EndpointTemplate, EncodesBuildMetadataAndKeepsUnknownKind) {
  auto endpoint = url::parse("https://u.example/{{current_version}}/{{bundle_type}}?v={{current_version}}");
  ASSERT_TRUE(endpoint.has_value());
  auto filled = templateEndpoint(*endpoint, {"1.2.0+5", "windows", "x86_64", InstallerKind::Unknown});
  ASSERT_TRUE(filled.has_value()) << filled.error();
  EXPECT_EQ(filled->href(), "https://u.example/1.2.0%2B5/unknown?v=1.2.0%2B5");
}

TEST_F(UpdateCheck, SendsOneHeaderPerNameAndTheDefaultAccept) {
  TestServer a(TestServer::Tls::AuthoritySigned, [](const auto&) { return status(204); });
  startWith({a.url("/latest.json")});
  call("check", {{"headers", json::array({json::array({"X-Channel", "a"}), json::array({"x-channel", "b"})})}});
  ASSERT_EQ(a.requests().size(), 1u);
  const auto requests = a.requests();
  const auto& headers = requests[0].headers;
  std::vector<std::string> channel;
  for (const auto& [name, value] : headers.entries)
    if (ascii::equalsIgnoreCase(name, "X-Channel")) channel.push_back(value);
  EXPECT_EQ(channel, std::vector<std::string>{"b"});
  EXPECT_EQ(headers.get("Accept"), "application/json");
  EXPECT_EQ(headers.get("User-Agent"), kUserAgent);
}

TEST_F(UpdateCheck, CallersAcceptReplacesTheDefault) {
  TestServer a(TestServer::Tls::AuthoritySigned, [](const auto&) { return status(204); });
  startWith({a.url("/latest.json")});
  call("check", {{"headers", json::array({json::array({"accept", "application/vnd.release+json"})})}});
  ASSERT_EQ(a.requests().size(), 1u);
  std::vector<std::string> accepts;
  const auto requests = a.requests();
  for (const auto& [name, value] : requests[0].headers.entries)
    if (ascii::equalsIgnoreCase(name, "Accept")) accepts.push_back(value);
  EXPECT_EQ(accepts, std::vector<std::string>{"application/vnd.release+json"});
}

// Options that fail the call before anything is sent.
struct RefusedOptions {
  std::string name;
  json args;
  std::string error;  // exact, or a prefix when it ends with "*"
};

class RefusedBeforeRequest : public UpdateCheck, public ::testing::WithParamInterface<RefusedOptions> {};

TEST_P(RefusedBeforeRequest, SendsNothing) {
  TestServer a(TestServer::Tls::AuthoritySigned, [](const auto&) { return ok(manifest("0.2.0")); });
  startWith({a.url("/latest.json")});
  const auto error = errorOf(call("check", GetParam().args));
  const auto& expected = GetParam().error;
  if (expected.ends_with('*'))
    EXPECT_THAT(error, ::testing::StartsWith(expected.substr(0, expected.size() - 1)));
  else
    EXPECT_EQ(error, expected);
  EXPECT_TRUE(a.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBeforeRequest,
    ::testing::Values(RefusedOptions{"HeaderNameWithSpace",
                                     {{"headers", json::array({json::array({"X Channel", "a"})})}},
                                     "invalid HTTP header name"},
                      RefusedOptions{"HeaderValueWithNewline",
                                     {{"headers", json::array({json::array({"X-Channel", "a\r\nb"})})}},
                                     "failed to parse header value"},
                      RefusedOptions{"HeadersNotPairs",
                                     {{"headers", json::array({"X-Channel"})}},
                                     "invalid args `headers` for command `check`: *"},
                      RefusedOptions{
                          "NegativeTimeout", {{"timeout", -1}}, "invalid args `timeout` for command `check`: *"},
                      RefusedOptions{"ProxyNotAUrl", {{"proxy", "not a url"}}, "*"},
                      RefusedOptions{"ProxySchemeUnusable",
                                     {{"proxy", "ftp://127.0.0.1:21"}},
                                     "failed to build the HTTP client: the proxy scheme `ftp` is not supported"}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateCheck, NoEndpoints) {
  start({{"endpoints", json::array()}});
  EXPECT_EQ(errorOf(call("check")), plugin_text::kNoEndpoints);
}

TEST_F(UpdateCheck, SettingsRefuseAPlainHttpEndpoint) {
  UpdaterPlugin refused(opener, options());
  auto started = refused.initialize(app, {{"endpoints", {"http://127.0.0.1:1/latest.json"}}, {"pubkey", "k"}});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), decision_text::kInsecureEndpoint);
}

TEST_F(UpdateCheck, UnknownCommandIsNotTaken) {
  start({{"endpoints", json::array()}});
  bool handled = true;
  EXPECT_FALSE(page.call(*plugin, "uninstall", json::object(), &handled).has_value());
  EXPECT_FALSE(handled);
}

using testing::LogCapture;

TEST_F(UpdateCheck, ProxyCarriesTheRequestAndItsPasswordStaysOutOfTheLog) {
  testing::RawServer proxy("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  const std::string endpoint = fmt::format("http://127.0.0.1:{}/latest.json", testing::closedPort());
  startWith({endpoint}, {{"dangerousInsecureTransportProtocol", true}});
  LogCapture log;

  auto outcome = call("check", {{"proxy", fmt::format("http://updater:s3cr3t-pw@127.0.0.1:{}", proxy.port())}});

  EXPECT_EQ(resultOf(outcome), json(nullptr));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_THAT(proxy.requests()[0], ::testing::StartsWith("GET " + endpoint + " HTTP/1.1\r\n"));
  // Basic base64("updater:s3cr3t-pw")
  EXPECT_THAT(proxy.requests()[0], HasSubstr("Proxy-Authorization: Basic dXBkYXRlcjpzM2NyM3QtcHc="));
  const auto lines = log.lines();
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("using proxy")));
  for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr("s3cr3t-pw")));
}

// With no proxy from the page, the desktop's settings choose one for each address; the
// page's own proxy still comes first.
TEST_F(UpdateCheck, TheSystemsProxyCarriesTheRequestUnlessThePageGivesOne) {
  testing::RawServer desktops("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  testing::RawServer pages("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  const std::string endpoint = fmt::format("http://127.0.0.1:{}/latest.json", testing::closedPort());
  std::vector<std::string> asked;
  UpdaterOptions custom = options();
  custom.systemProxy = [&](const url::Url& target) {
    asked.push_back(target.href());
    return url::parse(fmt::format("http://127.0.0.1:{}", desktops.port())).value();
  };
  start({{"endpoints", {endpoint}}, {"dangerousInsecureTransportProtocol", true}}, custom);

  EXPECT_EQ(resultOf(call("check")), json(nullptr));
  EXPECT_EQ(asked, std::vector<std::string>{endpoint});
  ASSERT_EQ(desktops.requests().size(), 1u);
  EXPECT_THAT(desktops.requests()[0], ::testing::StartsWith("GET " + endpoint + " HTTP/1.1\r\n"));

  EXPECT_EQ(resultOf(call("check", {{"proxy", fmt::format("http://127.0.0.1:{}", pages.port())}})), json(nullptr));
  EXPECT_EQ(pages.requests().size(), 1u);
  EXPECT_EQ(desktops.requests().size(), 1u);
  EXPECT_EQ(asked.size(), 1u);
}

// A proxy that wants a password says so by name, without the one it was given.
TEST_F(UpdateCheck, AProxyAskingForAPasswordIsNamedInTheError) {
  const std::string refusal =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"office\"\r\n"
      "Content-Length: 0\r\nConnection: close\r\n\r\n";
  struct Case {
    std::string credentials;
    std::string says;
  };
  for (const Case& c :
       {Case{"", "and none is set for it"}, Case{"updater:s3cr3t-pw@", "and refused the ones set for it"}}) {
    testing::RawServer proxy(refusal);
    startWith({"https://updates.invalid/latest.json"});
    const std::string error =
        errorOf(call("check", {{"proxy", fmt::format("http://{}127.0.0.1:{}", c.credentials, proxy.port())}}));
    EXPECT_THAT(error, HasSubstr(fmt::format("the proxy http://{}127.0.0.1:{}/ asks for a user name and password, {}",
                                             c.credentials.empty() ? "" : "REDACTED:REDACTED@", proxy.port(), c.says)));
    EXPECT_THAT(error, Not(HasSubstr("s3cr3t-pw")));
    EXPECT_THAT(proxy.requests().at(0), ::testing::StartsWith("CONNECT updates.invalid:443 HTTP/1.1\r\n"));
  }
}

TEST_F(UpdateCheck, WritesTheDiagnosticLines) {
  TestServer a(TestServer::Tls::AuthoritySigned, [](const auto&) { return status(500); });
  TestServer b(TestServer::Tls::AuthoritySigned, [](const auto&) { return ok(manifest("0.2.0")); });
  startWith({a.url("/latest.json"), b.url("/latest.json")});
  LogCapture log;
  call("check");
  const auto lines = log.lines();
  EXPECT_THAT(lines, ::testing::Contains("checking for updates " + a.url("/latest.json")));
  EXPECT_THAT(lines, ::testing::Contains("update endpoint did not respond with a successful status code"));
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("update response: {")));
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("parsed release response")));
}

TEST(Redaction, HidesUserAndPassword) {
  auto proxy = url::parse("http://user:pw@proxy.example:3128/");
  ASSERT_TRUE(proxy.has_value());
  const auto text = redactUrl(*proxy);
  EXPECT_THAT(text, Not(HasSubstr("pw@")));
  EXPECT_THAT(text, Not(HasSubstr("user")));
  EXPECT_THAT(text, HasSubstr("proxy.example:3128"));
}

class SlowServer : public UpdateCheck, public ::testing::WithParamInterface<int> {};

// A zero timeout is the shortest one, not the absence of one.
TEST_P(SlowServer, HitsTheTimeout) {
  TestServer a(TestServer::Tls::AuthoritySigned, [](const auto&) {
    Reply slow = ok(manifest("0.2.0"));
    slow.delay = std::chrono::milliseconds(1500);
    return slow;
  });
  startWith({a.url("/latest.json")});
  const auto began = std::chrono::steady_clock::now();
  const auto error = errorOf(call("check", {{"timeout", GetParam()}}));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1200));
  EXPECT_THAT(error, HasSubstr("error sending request"));
}

INSTANTIATE_TEST_SUITE_P(Timeouts, SlowServer, ::testing::Values(200, 0));

struct TlsCase {
  std::string name;
  bool acceptInvalidCerts;
  bool succeeds;
};

class SelfSignedServer : public UpdateCheck, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(SelfSignedServer, IsTrustedOnlyWhenTheSettingsSaySo) {
  TestServer a(TestServer::Tls::SelfSigned, [](const auto&) { return ok(manifest("0.2.0")); });
  startWith({a.url("/latest.json")}, {{"dangerousAcceptInvalidCerts", GetParam().acceptInvalidCerts}});
  auto outcome = call("check");
  if (GetParam().succeeds)
    EXPECT_EQ(resultOf(outcome).value("version", ""), "0.2.0");
  else
    EXPECT_THAT(errorOf(outcome), HasSubstr("certificate"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfSignedServer,
                         ::testing::Values(TlsCase{"Refused", false, false}, TlsCase{"Accepted", true, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(UpdateCheck, RedirectFromHttpsToHttpIsRefused) {
  TestServer plain(TestServer::Tls::None, [](const auto&) { return ok(manifest("0.2.0")); });
  TestServer a(TestServer::Tls::AuthoritySigned, [&](const auto&) {
    Reply redirect = status(302);
    redirect.headers.emplace_back("Location", plain.url("/latest.json"));
    return redirect;
  });
  startWith({a.url("/latest.json")});
  EXPECT_THAT(errorOf(call("check")), HasSubstr("error sending request"));
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UpdateCheck, OversizedManifestIsRefusedAndEndsTheCheck) {
  TestServer a(TestServer::Tls::AuthoritySigned, [](const auto&) {
    std::string body = R"({"version":"0.2.0","notes":")";
    body.append((std::size_t{10} << 20) + 1, 'x');
    body += R"("})";
    return ok(std::move(body));
  });
  TestServer b(TestServer::Tls::AuthoritySigned, [](const auto&) { return ok(manifest("0.2.0")); });
  startWith({a.url("/latest.json"), b.url("/latest.json")});
  EXPECT_EQ(errorOf(call("check")), "the update manifest is larger than the 10485760 bytes allowed");
  EXPECT_TRUE(b.requests().empty());
}

}  // namespace
}  // namespace orvane::updater
