/*
 * Drives a Bridge over both of its transports with a recording web view, an access policy that
 * admits a fixed set of keys, and a plug-in whose behaviour is picked by the command name. The
 * fixture registers the plug-in, creates the web view and makes document 1 current before a test
 * body runs. Scheme requests go in through `post`, which expects exactly one answer, and page
 * messages through `message`, which returns the scripts the web view was made to run. Both send as
 * the fixture's `document`, so a test changes the calling document by assigning that field. Tests
 * that expect no answer, or one from another thread, call the bridge directly.
 */
#include "bridge/ipc/bridge.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <optional>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>
#include "base/ascii/ascii.hpp"
#include "bridge/channel/channel.hpp"
#include "bridge/core/bounded_json.hpp"
#include "bridge/core/invocation.hpp"
#include "bridge/testing/fake_webview.hpp"

namespace orvane::bridge::ipc {
namespace {

using testing::bodyText;
using testing::FakeWebView;
using testing::IpcRequest;
using testing::ResponseRecorder;

// Given to the bridge in place of a generated key, so that requests can be built to match it and
// the captured log can be searched for it.
constexpr std::string_view kKey = "0123456789abcdefghij";

// Admits the keys it is told to, and calls every address under orvane://localhost local.
class FakeAccessPolicy : public AccessPolicy {
 public:
  CallerOrigin classifyOrigin(const std::string& pageUrl) override {
    return pageUrl.starts_with("orvane://localhost") ? CallerOrigin::local() : CallerOrigin::remote(pageUrl);
  }
  // Decides by the command key alone and only records window, web view and origin. Where a local
  // and a remote caller fare differently under the same admitted set, the difference is therefore
  // made by the bridge, not here.
  AccessDecision resolveAccess(std::string_view key, std::string_view window, std::string_view webview,
                               const CallerOrigin& origin) override {
    std::lock_guard lock(mutex);
    asked.push_back({std::string(key), std::string(window), std::string(webview), origin});
    return {admitted.contains(std::string(key)), hasManifest};
  }

  // One entry for each access question, so that tests can check how often the bridge asked as well
  // as what it asked.
  struct Question {
    std::string key, window, webview;
    CallerOrigin origin;
  };
  std::mutex mutex;
  // Keys are matched whole, with no patterns: admitting `plugin:probe` does not admit
  // `plugin:probe|secret`.
  std::set<std::string> admitted;
  // Handed back with each decision. While it is false, an application command from local content
  // passes even though its key is not admitted; once it is true, the key must be admitted.
  bool hasManifest = false;
  std::vector<Question> asked;
};

// Answers by command: "json" echoes the payload, "raw" answers bytes, "fail" rejects,
// "later" answers twice from another thread, "throw" throws, "hold" keeps the call for the
// test to answer, "forget" never answers; anything else is unknown.
class ProbePlugin : public Plugin {
 public:
  std::string_view name() const override { return "probe"; }
  // Records the call before choosing a branch, so that `seen` also holds commands that throw or
  // turn out to be unknown. Returning false is how an unknown command is reported; the bridge then
  // answers "Command … not found".
  bool handle(Invocation& call) override {
    {
      // The lock ends with this block because the "hold" branch takes the same mutex again, which
      // would deadlock if it were still held.
      std::lock_guard lock(mutex);
      seen.push_back(call.command);
      lastPayload = call.payload;
      lastHeaders = call.requestHeaders;
    }
    if (call.command == "json") {
      // The answer shows which form the body arrived in: `[1,2,3]` kept as raw bytes gives
      // `{"bytes":7}`, while the same body parsed as JSON is echoed as `[1,2,3]`.
      if (auto* bytes = std::get_if<Bytes>(&call.payload))
        call.responder.resolve(Json{{"bytes", bytes->size()}});
      else
        call.responder.resolve(std::get<Json>(call.payload));
    } else if (call.command == "raw") {
      // Over the message channel bytes arrive as the page's array of numbers.
      if (auto* json = std::get_if<Json>(&call.payload))
        call.responder.resolveRaw(json->get<Bytes>());
      else
        call.responder.resolveRaw(std::get<Bytes>(call.payload));
    } else if (call.command == "text") {
      // Passes on the caller's text as ready-made JSON without parsing it. Tests use this to
      // produce results of an exact length, and also one that is not JSON at all.
      call.responder.respond(CallOutcome::okJsonText(std::get<Json>(call.payload).at("text").get<std::string>()));
    } else if (call.command == "fail") {
      call.responder.reject("it failed");
    } else if (call.command == "later") {
      // The responder is copied into the thread because `call` is only a reference to the bridge's
      // invocation. The thread is detached and uses the probe's own members at its end, so a test
      // must wait with `waitForLater` before it lets the probe go.
      std::thread([this, responder = call.responder] {
        responder.resolve("from a worker");
        responder.resolve("a second answer");
        std::lock_guard lock(mutex);
        // Counted after both answers, so a waiter that sees the new count knows that the second
        // answer has been tried too.
        ++laterDone;
        // Notifying under the lock means a waiter cannot return, and the probe cannot be
        // destroyed, before notify_all is done.
        laterChanged.notify_all();
      }).detach();
    } else if (call.command == "throw") {
      throw std::runtime_error("plug-in blew up");
    } else if (call.command == "hold") {
      std::lock_guard lock(mutex);
      // The copy keeps the responder and the calling document's context alive after `handle`
      // returns, which leaves the moment of the answer to the test.
      held.push_back(call);
    } else if (call.command == "forget") {
      // Takes the call and drops every copy of its responder unanswered.
    } else {
      return false;
    }
    return true;
  }
  // Waits until `count` "later" calls have made both their answers.
  bool waitForLater(int count) {
    // `count` is a total over the probe's life, since `laterDone` is never reset: after one
    // finished call, a test waits for 2 to see the next. The predicate also covers a worker that
    // finished before the wait began. A result of false means ten seconds passed.
    std::unique_lock lock(mutex);
    return laterChanged.wait_for(lock, std::chrono::seconds(10), [&] { return laterDone >= count; });
  }

  std::mutex mutex;
  std::condition_variable laterChanged;
  int laterDone = 0;
  std::vector<std::string> seen;
  Payload lastPayload;
  http::Headers lastHeaders;
  // Clearing this drops the held responders; a call whose last responder goes unanswered is then
  // settled as a failure.
  std::vector<Invocation> held;
};

// Each test gets a new bridge, web view, policy and probe. The base class is written with a
// leading `::` because plain `testing` would find orvane::bridge::testing here.
class BridgeTest : public ::testing::Test {
 protected:
  // The members below have initializers, which run before this body, so the web view, the policy
  // and the probe already exist when the bridge is made from them.
  BridgeTest() {
    PluginRegistry registry;
    (void)registry.add(probe);
    // Some of these keys name nothing that exists, such as `plugin:probe|missing` and
    // `plugin:nope|x`. They are admitted so that the calls get past the access check and reach the
    // later "not found" answers. `plugin:probe|secret` is left out so that it is refused.
    access->admitted = {"plugin:probe|json",  "plugin:probe|raw",   "plugin:probe|text",    "plugin:probe|fail",
                        "plugin:probe|later", "plugin:probe|throw", "plugin:probe|missing", "plugin:probe",
                        "plugin:nope|x",      "plugin:probe|hold",  "plugin:probe|forget"};
    bridge = std::make_unique<Bridge>(registry, access, ScriptOptions{}, std::vector<std::string>{},
                                      InvokeKey::fromText(std::string(kKey)));
    bridge->webViewCreated(webview);
    // Asking for document 1 makes its state now, before any call, so that a test can put resources
    // in it and watch it being retired.
    context = bridge->document(webview->label(), document);
  }

  // Unsuited to a request with a wrong invoke key: that one is never answered, so the wait for a
  // first answer would fail.
  http::Response post(const http::Request& request) {
    ResponseRecorder recorder;
    bridge->handleIpcRequest(*webview, document, request, recorder.sink());
    EXPECT_TRUE(recorder.waitFor(1));
    auto responses = recorder.responses();
    EXPECT_EQ(responses.size(), 1u);
    // The expectations above do not end the function, and `front` on an empty vector is undefined,
    // so a missing answer yields an empty response instead.
    return responses.empty() ? http::Response{} : responses.front();
  }
  http::Response post(std::string key, std::string body = "{}") {
    return post(IpcRequest{std::move(key), std::string(kKey), std::move(body)}.build());
  }

  // Posts a message-channel call and returns the scripts it made the web view run.
  std::vector<std::string> message(const Json& message) {
    // Scripts left by earlier calls are thrown away first, so that the result holds this call's
    // scripts only. An answer made on another thread may come after the second take, which is why
    // the "later" test does not use this helper.
    webview->takeScripts();
    bridge->handleMessage(*webview, document, webview->currentUrl(), message.dump());
    return webview->takeScripts();
  }
  // Callback 11 is for success and 12 for failure, so the number in the resulting script tells how
  // the call ended. `blocked` says that the page cannot use the custom protocol, which makes the
  // bridge put large answers into the script itself instead of leaving them to be fetched.
  static Json call(std::string cmd, Json payload = Json::object(), bool blocked = false,
                   Json headers = Json::object()) {
    return Json{{"cmd", std::move(cmd)},
                {"callback", 11},
                {"error", 12},
                {"payload", std::move(payload)},
                {"options", {{"customProtocolIpcBlocked", blocked}, {"headers", std::move(headers)}}},
                {"invokeKey", kKey}};
  }

  std::shared_ptr<FakeWebView> webview = std::make_shared<FakeWebView>();
  std::shared_ptr<FakeAccessPolicy> access = std::make_shared<FakeAccessPolicy>();
  std::shared_ptr<ProbePlugin> probe = std::make_shared<ProbePlugin>();
  // Declared after the web view, the policy and the probe, so it is destroyed before the test's
  // references to them go.
  std::unique_ptr<Bridge> bridge;
  // The document that sends the test's calls, and its state in the bridge.
  DocumentId document = 1;
  // Stays the state of document 1 when a test assigns another number to `document`; nothing
  // refreshes it.
  std::shared_ptr<WebViewContext> context;
};

// Refusals are checked with this as well as successes: without the allowed origin a page on
// another origin could not read the answer, and without the exposed name its script could not see
// the Orvane-Response header.
void expectCors(const http::Response& response) {
  EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin").value_or(""), "*");
  EXPECT_EQ(response.headers.get("Access-Control-Expose-Headers").value_or(""), "Orvane-Response");
}

// The preflight carries neither key nor Origin and still succeeds. The headers stay empty for the
// methods after it, so their 405 shows that the method is judged before any header is looked for.
// The lower-case `post` is refused too, because method names are compared with case.
TEST_F(BridgeTest, PreflightAndOtherMethods) {
  auto request = IpcRequest{"plugin:probe|json", std::string(kKey)}.build();
  request.method = "OPTIONS";
  request.headers = {};
  auto preflight = post(request);
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.headers.get("Access-Control-Allow-Headers").value_or(""), "*");
  EXPECT_TRUE(preflight.body.empty());
  expectCors(preflight);

  for (std::string method : {"GET", "PUT", "DELETE", "post"}) {
    request.method = method;
    auto refused = post(request);
    EXPECT_EQ(refused.status, 405) << method;
    EXPECT_EQ(refused.headers.get("Content-Type").value_or(""), "text/plain");
    EXPECT_EQ(bodyText(refused), "only POST and OPTIONS are allowed");
    expectCors(refused);
  }
  EXPECT_TRUE(probe->seen.empty());
}

// The stranger was never passed to `webViewCreated`. The document number is one that is valid for
// "main", which does not help, as documents are looked up under the web view's label.
TEST_F(BridgeTest, RequestFromUnknownWebViewFails) {
  FakeWebView stranger("other");
  ResponseRecorder recorder;
  bridge->handleIpcRequest(stranger, document, IpcRequest{"plugin:probe|json", std::string(kKey)}.build(),
                           recorder.sink());
  ASSERT_EQ(recorder.responses().size(), 1u);
  EXPECT_EQ(recorder.responses()[0].status, 500);
  EXPECT_EQ(bodyText(recorder.responses()[0]), "failed to acquire webview reference");
}

// `change` damages a request that would otherwise be accepted, and `text` is the whole body of the
// refusal expected for it.
struct HeaderCase {
  std::string name;
  std::function<void(http::Request&)> change;
  std::string text;
};

// Removes every entry of that name, whatever its case, so that no duplicate is left for the bridge
// to find.
void drop(http::Request& r, std::string_view name) {
  std::erase_if(r.headers.entries, [&](const auto& h) { return ascii::equalsIgnoreCase(h.first, name); });
}

// Pins the order of the checks as well as their texts: form of the content type, invoke key
// header, Origin, callback id, error id, and last whether the body type is implemented. The cases
// that damage two things at once fix that order, since only the earlier check may answer.
TEST_F(BridgeTest, RequestsThatNeverReachDispatch) {
  // The ids must fit 32 bits without a sign: 4294967296 is one more than the largest value and is
  // refused just like `12a` and `-1`. The byte 0x7f is ASCII but not a visible character, so it
  // does not count as a string value either.
  const std::vector<HeaderCase> cases = {
      {"content type not a media type", [](auto& r) { r.headers.set("Content-Type", "json"); }, "unknown content type"},
      {"content type checked before the headers",
       [](auto& r) { r.headers.set("Content-Type", "a/b; c"), drop(r, "Orvane-Invoke-Key"); }, "unknown content type"},
      {"no invoke key", [](auto& r) { drop(r, "Orvane-Invoke-Key"); }, "missing Orvane-Invoke-Key header"},
      {"invoke key not ASCII", [](auto& r) { r.headers.set("Orvane-Invoke-Key", "k\xc3\xa9y"); },
       "Orvane invoke key header value must be a string"},
      {"invoke key checked before Origin", [](auto& r) { drop(r, "Orvane-Invoke-Key"), drop(r, "Origin"); },
       "missing Orvane-Invoke-Key header"},
      {"no Origin", [](auto& r) { drop(r, "Origin"); }, "missing Origin header"},
      {"Origin with a control byte", [](auto& r) { r.headers.set("Origin", "https://a\x01.com"); },
       "Origin header value must be a string"},
      {"Origin not a URL", [](auto& r) { r.headers.set("Origin", "null"); }, "Origin header is not a valid URL"},
      {"Origin checked before the ids", [](auto& r) { drop(r, "Origin"), drop(r, "Orvane-Callback"); },
       "missing Origin header"},
      {"no callback id", [](auto& r) { drop(r, "Orvane-Callback"); }, "missing Orvane-Callback header"},
      {"callback id not ASCII", [](auto& r) { r.headers.set("Orvane-Callback", "\xff"); },
       "Orvane callback header value must be a string"},
      {"callback id not a number", [](auto& r) { r.headers.set("Orvane-Callback", "12a"); },
       "Orvane callback header value must be a numeric string"},
      {"callback id above 32 bits", [](auto& r) { r.headers.set("Orvane-Callback", "4294967296"); },
       "Orvane callback header value must be a numeric string"},
      {"callback checked before error", [](auto& r) { drop(r, "Orvane-Callback"), drop(r, "Orvane-Error"); },
       "missing Orvane-Callback header"},
      {"no error id", [](auto& r) { drop(r, "Orvane-Error"); }, "missing Orvane-Error header"},
      {"error id not ASCII", [](auto& r) { r.headers.set("Orvane-Error", "\x7f"); },
       "Orvane error header value must be a string"},
      {"error id negative", [](auto& r) { r.headers.set("Orvane-Error", "-1"); },
       "Orvane error header value must be a numeric string"},
      {"body type not implemented", [](auto& r) { r.headers.set("Content-Type", "text/plain"); },
       "content type text/plain is not implemented"},
      {"headers checked before the body type",
       [](auto& r) { r.headers.set("Content-Type", "text/plain"), drop(r, "Orvane-Error"); },
       "missing Orvane-Error header"},
  };
  for (const auto& c : cases) {
    auto request = IpcRequest{"plugin:probe|json", std::string(kKey)}.build();
    c.change(request);
    auto response = post(request);
    EXPECT_EQ(response.status, 500) << c.name;
    EXPECT_EQ(response.headers.get("Content-Type").value_or(""), "text/plain") << c.name;
    // The header's absence tells these refusals from a failed command, which comes with status 200
    // and Orvane-Response set to "error".
    EXPECT_FALSE(response.headers.get("Orvane-Response").has_value()) << c.name;
    EXPECT_EQ(bodyText(response), c.text) << c.name;
    expectCors(response);
  }
  EXPECT_TRUE(probe->seen.empty());
}

TEST_F(BridgeTest, JsonBodyThatDoesNotParseAnswersTheParsersMessage) {
  auto response = post("plugin:probe|json", "{\"a\":");
  EXPECT_EQ(response.status, 500);
  std::string expected;
  try {
    // The expected text is taken from the parser itself by feeding it the same broken input, so
    // the test does not depend on the library's wording.
    const auto value = Json::parse("{\"a\":");
    (void)value;
  } catch (const Json::exception& e) {
    expected = e.what();
  }
  EXPECT_EQ(bodyText(response), expected);
}

TEST_F(BridgeTest, BodyFollowsTheContentType) {
  // The same seven-character body is sent three times and only the content type changes, so a
  // difference in the answers comes from the type alone.
  auto request = IpcRequest{"plugin:probe|json", std::string(kKey), "[1,2,3]"}.build();
  drop(request, "Content-Type");
  EXPECT_EQ(bodyText(post(request)), R"({"bytes":7})");  // absent: raw bytes

  request.headers.set("Content-Type", "application/json\xc3\xa9");
  EXPECT_EQ(bodyText(post(request)), R"({"bytes":7})");  // not visible ASCII: raw bytes too

  // The media type is matched without regard to case, and its parameters do not matter, so this
  // body is parsed as JSON.
  request.headers.set("Content-Type", "Application/JSON; charset=\"utf-8\"");
  EXPECT_EQ(bodyText(post(request)), "[1,2,3]");
}

TEST_F(BridgeTest, DispatchedAnswers) {
  auto ok = post("plugin:probe|json", R"({"a":[1,"x"]})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers.get("Orvane-Response").value_or(""), "ok");
  EXPECT_EQ(ok.headers.get("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(bodyText(ok), R"({"a":[1,"x"]})");
  expectCors(ok);

  // The explicit length of 3 keeps the leading zero byte; a string made from the literal alone
  // would end there and be empty.
  auto rawRequest =
      IpcRequest{"plugin:probe|raw", std::string(kKey), std::string("\x00\xff\x10", 3), "application/octet-stream"}
          .build();
  auto raw = post(rawRequest);
  EXPECT_EQ(raw.headers.get("Orvane-Response").value_or(""), "ok");
  EXPECT_EQ(raw.headers.get("Content-Type").value_or(""), "application/octet-stream");
  EXPECT_EQ(raw.body, (std::vector<std::uint8_t>{0x00, 0xff, 0x10}));

  auto failed = post("plugin:probe|fail");
  // A rejected command is still a successful HTTP exchange, so the status stays 200 and only
  // Orvane-Response tells the page to run its error path. The rejection text travels as a JSON
  // string, quotes included.
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.headers.get("Orvane-Response").value_or(""), "error");
  EXPECT_EQ(failed.headers.get("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(bodyText(failed), R"("it failed")");
  expectCors(failed);
}

// The plug-in gets the command cut out of the key, "json", while the access policy is asked about
// the whole `plugin:probe|json`, and is asked once for the request. The extra header is added as
// `X-Extra` and found as `x-extra`, so the lookup ignores case.
TEST_F(BridgeTest, PluginSeesBareCommandAndRequestHeaders) {
  auto request = IpcRequest{"plugin:probe|json", std::string(kKey)}.build();
  request.headers.add("X-Extra", "yes");
  post(request);
  ASSERT_EQ(probe->seen, std::vector<std::string>{"json"});
  EXPECT_EQ(probe->lastHeaders.get("x-extra").value_or(""), "yes");
  ASSERT_EQ(access->asked.size(), 1u);
  EXPECT_EQ(access->asked[0].key, "plugin:probe|json");
  EXPECT_EQ(access->asked[0].window, "main");
  EXPECT_EQ(access->asked[0].webview, "main");
  EXPECT_EQ(access->asked[0].origin, CallerOrigin::remote("https://terminal.veltrax.com/"));
}

TEST_F(BridgeTest, FailuresAfterDispatch) {
  struct Case {
    std::string key, text;
  };
  // The cases stop at different stages: at the access check, at the search for the plug-in, or in
  // the plug-in itself. `plugin:probe` has no `|`, so its command is empty, which explains the two
  // spaces in "Command  not found".
  const std::vector<Case> cases = {
      {"plugin:probe|secret", "Command plugin:probe|secret not allowed by ACL"},
      {"plugin:probe|missing", "Command missing not found"},
      {"plugin:probe", "Command  not found"},
      {"plugin:nope|x", "plugin nope not found"},
      {"app_command", "Command app_command not allowed by ACL"},  // remote callers need a grant
      {"plugin:probe|throw", "plug-in blew up"},
  };
  for (const auto& c : cases) {
    auto response = post(c.key);
    EXPECT_EQ(response.headers.get("Orvane-Response").value_or(""), "error") << c.key;
    // Failures after dispatch are JSON strings, so the expected text is dumped to gain its quotes;
    // the refusals made before dispatch are plain text.
    EXPECT_EQ(bodyText(response), Json(c.text).dump()) << c.key;
  }
  // Only three of the six calls got as far as the plug-in; the empty entry is the one from
  // `plugin:probe`.
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"missing", "", "throw"}));
}

// "not found" here means that the access check was passed, as no plug-in serves `app_command`. The
// same local call is let through without a manifest, refused with a manifest that does not admit
// it, and let through again once its key is admitted.
TEST_F(BridgeTest, ApplicationCommandsFromLocalContent) {
  auto request = IpcRequest{"app_command", std::string(kKey)};
  request.origin = "orvane://localhost";
  EXPECT_EQ(bodyText(post(request.build())), R"("Command app_command not found")");

  access->hasManifest = true;
  EXPECT_EQ(bodyText(post(request.build())), R"("Command app_command not allowed by ACL")");
  access->admitted.insert("app_command");
  EXPECT_EQ(bodyText(post(request.build())), R"("Command app_command not found")");
}

TEST_F(BridgeTest, CommandKeyIsPercentDecodedPath) {
  auto request = IpcRequest{"plugin:probe|json", std::string(kKey)}.build();
  // `%3A` stands for a colon and `%7C` for a bar, so the path decodes to `plugin:probe|json`. The
  // query and the fragment are not part of the key; if they were, the policy would not admit it.
  request.uri = "http://ipc.localhost/plugin%3Aprobe%7Cjson?ignored#too";
  EXPECT_EQ(post(request).headers.get("Orvane-Response").value_or(""), "ok");
}

TEST_F(BridgeTest, WrongInvokeKeyGetsNoAnswerAndOneLineOnStderr) {
  ResponseRecorder recorder;
  ::testing::internal::CaptureStderr();
  // Called directly because `post` insists on an answer, and here the absence of one is the point.
  bridge->handleIpcRequest(*webview, document, IpcRequest{"plugin:probe|json", "wrong-key"}.build(), recorder.sink());
  auto stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(recorder.responses().empty());
  EXPECT_NE(stderrText.find("invoke key mismatch"), std::string::npos);
  EXPECT_NE(stderrText.find("wrong-key"), std::string::npos);
  // The process's own key never reaches the log.
  EXPECT_EQ(stderrText.find(std::string(kKey)), std::string::npos);
  EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1);

  // A key with a line break still makes one line: the received key is written escaped.
  auto msg = call("plugin:probe|json");
  // Dumping the message writes this line break as an escape and the bridge's parser turns it back
  // into a real one. Written as received, it would split the log entry and make the count below 2.
  msg["invokeKey"] = "wrong\nkey";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(message(msg).empty());
  stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderrText.find("wrong\\nkey"), std::string::npos);
  EXPECT_EQ(stderrText.find(std::string(kKey)), std::string::npos);
  EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1);
  EXPECT_TRUE(probe->seen.empty());
}

// The head of a request is judged before its body is read: a caller without the key gets
// nothing read at all, a refused call its answer at once.
TEST_F(BridgeTest, RequestHeadsAreScreenedBeforeTheBodyIsRead) {
  struct Case {
    std::string name;
    std::string command;
    std::string key;
    // Empty when the call ends at its head. With `answer` also empty, as for the wrong key, the
    // caller must get nothing at all, neither a read body nor a response.
    std::optional<std::size_t> bodyWanted;
    std::optional<std::string> answer;  // the body of the answer given at once
  };
  const std::vector<Case> cases{
      {"admitted", "plugin:probe|json", std::string(kKey), Bridge::kMaxRequestBody, std::nullopt},
      {"wrong key", "plugin:probe|json", "wrong-key", std::nullopt, std::nullopt},
      {"not allowed", "plugin:probe|secret", std::string(kKey), std::nullopt,
       R"("Command plugin:probe|secret not allowed by ACL")"},
      {"no such plug-in", "plugin:nope|x", std::string(kKey), std::nullopt, R"("plugin nope not found")"},
  };
  for (const auto& c : cases) {
    ResponseRecorder recorder;
    auto head = IpcRequest{c.command, c.key}.build();
    // The body is emptied so that the verdict can only come from the method, the address and the
    // headers.
    head.body.clear();
    // `screenIpcRequest` takes the callback by non-const reference, so it needs a named object of
    // exactly this type and not the result of `sink()` itself.
    Bridge::Respond respond = recorder.sink();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(bridge->screenIpcRequest(*webview, document, head, respond), c.bodyWanted) << c.name;
    ::testing::internal::GetCapturedStderr();
    auto responses = recorder.responses();
    if (c.answer) {
      ASSERT_EQ(responses.size(), 1u) << c.name;
      EXPECT_EQ(responses[0].headers.get("Orvane-Response").value_or(""), "error") << c.name;
      EXPECT_EQ(bodyText(responses[0]), *c.answer) << c.name;
    } else {
      EXPECT_TRUE(responses.empty()) << c.name;
    }
  }
  // A malformed head is answered as a whole request would be.
  auto head = IpcRequest{"plugin:probe|json", std::string(kKey)}.build();
  drop(head, "Origin");
  ResponseRecorder recorder;
  Bridge::Respond respond = recorder.sink();
  EXPECT_EQ(bridge->screenIpcRequest(*webview, document, head, respond), std::nullopt);
  ASSERT_EQ(recorder.responses().size(), 1u);
  EXPECT_EQ(bodyText(recorder.responses()[0]), "missing Origin header");
  EXPECT_TRUE(probe->seen.empty());
}

TEST_F(BridgeTest, CallsLargerThanTheBoundAreRefusedOverEitherTransport) {
  // The padding is 16777215 spaces, which JSON allows after a value, so the calls differ in size
  // and not in meaning. The first body is 2 + 16777214 = 16777216 bytes, exactly the bound, and
  // passes. The second is 2 + 16777215 = 16777217, one byte more, and gets 413.
  const std::string big(Bridge::kMaxRequestBody - 1, ' ');
  auto atBound = post("plugin:probe|json", "{}" + big.substr(1));
  EXPECT_EQ(atBound.headers.get("Orvane-Response").value_or(""), "ok");

  auto over = post("plugin:probe|json", "{}" + big);
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(bodyText(over), Bridge::kRequestTooLarge);

  webview->takeScripts();
  // Over messages the refusal goes to the page's console and runs neither callback 11 nor callback
  // 12.
  bridge->handleMessage(*webview, document, webview->currentUrl(), call("plugin:probe|json").dump() + big + "  ");
  EXPECT_EQ(webview->takeScripts(),
            std::vector<std::string>{"console.error(\"" + std::string(Bridge::kRequestTooLarge) + "\")"});
  EXPECT_EQ(probe->seen.size(), 1u);
}

TEST_F(BridgeTest, PluginAnswersOnceFromAnotherThread) {
  ResponseRecorder recorder;
  bridge->handleIpcRequest(*webview, document, IpcRequest{"plugin:probe|later", std::string(kKey)}.build(),
                           recorder.sink());
  // The worker has made both answers by now, so finding a single response proves that the second
  // one was dropped. Checked any earlier, it might only mean that the second had not come yet.
  ASSERT_TRUE(probe->waitForLater(1));
  ASSERT_EQ(recorder.responses().size(), 1u);
  EXPECT_EQ(bodyText(recorder.responses()[0]), R"("from a worker")");

  webview->takeScripts();
  bridge->handleMessage(*webview, document, webview->currentUrl(), call("plugin:probe|later").dump());
  ASSERT_TRUE(probe->waitForLater(2));
  EXPECT_EQ(webview->scripts(),
            std::vector<std::string>{R"(window.__ORVANE_BRIDGE__.runCallback(11, "from a worker"))"});
}

TEST_F(BridgeTest, MessagesThatDoNotParseReportToTheConsole) {
  // An empty expected text means that only the start of the parser's message is compared. The
  // other messages are valid JSON with a field missing or out of range; -1 and 4294967296 lie just
  // outside the two ends of a 32-bit unsigned number. The key "k" is wrong throughout, yet each
  // gets a report, so the form of a message is checked before its key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{not json", ""},  // the parser's own message
      {R"({"callback":1,"error":2,"payload":{},"invokeKey":"k"})", "missing field `cmd`"},
      {R"({"cmd":"x","callback":-1,"error":2,"payload":{},"invokeKey":"k"})",
       "invalid value: integer `-1`, expected u32 for `callback`"},
      {R"({"cmd":"x","callback":1,"error":4294967296,"payload":{},"invokeKey":"k"})",
       "invalid value: integer `4294967296`, expected u32 for `error`"},
      {R"({"cmd":"x","callback":1,"error":2,"invokeKey":"k"})", "missing field `payload`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{}})", "missing field `invokeKey`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{},"invokeKey":"k","options":5})",
       "invalid type: integer `5`, expected a map for `options`"},
  };
  for (const auto& [text, expected] : cases) {
    webview->takeScripts();
    bridge->handleMessage(*webview, document, webview->currentUrl(), text);
    auto scripts = webview->takeScripts();
    ASSERT_EQ(scripts.size(), 1u) << text;
    const std::string& script = scripts[0];
    ASSERT_TRUE(script.starts_with("console.error(") && script.ends_with(")")) << script;
    // `console.error(` is 14 characters long and the closing bracket is one more, so this cuts out
    // just the argument. Parsing it also proves that the text was written as a proper string
    // literal.
    auto argument = Json::parse(script.substr(14, script.size() - 15));
    if (expected.empty())
      EXPECT_TRUE(argument.get<std::string>().starts_with("[json.exception.parse_error")) << script;
    else
      EXPECT_EQ(argument, expected);
  }
  EXPECT_TRUE(probe->seen.empty());
}

TEST_F(BridgeTest, MessageIsJudgedByTheSendingDocumentNotTheWindow) {
  // The window's address may already be a navigation's target while the old document posts.
  webview->setUrl("orvane://localhost/index.html");
  // The window's address is local at this point, but the sender is foreign, and the call must be
  // judged remote. Using the window's address instead would give a foreign page the standing of
  // local content.
  bridge->handleMessage(*webview, document, "https://elsewhere.example/", call("plugin:probe|json").dump());
  bridge->handleMessage(*webview, document, "orvane://localhost/index.html", call("plugin:probe|json").dump());
  ASSERT_EQ(access->asked.size(), 2u);
  EXPECT_FALSE(access->asked[0].origin.isLocal());
  EXPECT_TRUE(access->asked[1].origin.isLocal());
}

TEST_F(BridgeTest, DeeplyNestedPayloadsAreRefusedWhereTheyArrive) {
  // A depth of 3 gives `[[[]]]`, so the depth of 100000 used below makes 200000 characters, far
  // under the size bound; the refusal is for the nesting alone.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string refusal = "JSON value nested deeper than 1000 levels";

  // Deep enough to have overflowed the stack when copied, as a body and inside a message.
  auto response = post("plugin:probe|json", "{\"payload\":{\"x\":" + nested(100000) + "}}");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(bodyText(response), refusal);

  // Put together as text so that the bridge's own parser is the first to meet the nesting.
  const std::string messageText = R"({"cmd":"plugin:probe|json","callback":11,"error":12,"invokeKey":")" +
                                  std::string(kKey) + R"(","payload":)" + nested(100000) + "}";
  webview->takeScripts();
  bridge->handleMessage(*webview, document, webview->currentUrl(), messageText);
  EXPECT_EQ(webview->takeScripts(), std::vector<std::string>{"console.error(\"" + refusal + "\")"});
  EXPECT_TRUE(probe->seen.empty());

  // At the limit the value is an ordinary payload.
  auto atLimit = post("plugin:probe|json", nested(kMaxJsonDepth));
  EXPECT_EQ(atLimit.headers.get("Orvane-Response").value_or(""), "ok");
  EXPECT_EQ(bodyText(atLimit), nested(kMaxJsonDepth));
}

TEST_F(BridgeTest, WrongKeyFloodWritesAFewShortLines) {
  ::testing::internal::CaptureStderr();
  // 64 * 1024 is 65536, the size that must appear in the log line in place of the full key.
  const std::string hugeKey(64 * 1024, 'k');
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    ResponseRecorder recorder;
    bridge->handleIpcRequest(*webview, document, IpcRequest{"plugin:probe|json", hugeKey}.build(), recorder.sink());
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  auto stderrText = ::testing::internal::GetCapturedStderr();
  const auto lines = std::count(stderrText.begin(), stderrText.end(), '\n');
  EXPECT_GE(lines, 1);
  // Each second that began during the loop may write its share and one summary line.
  const long windows = static_cast<long>(seconds.count()) + 2;
  EXPECT_LE(lines, windows * static_cast<long>(Bridge::kMismatchLinesPerSecond + 1)) << stderrText;
  // An average below 300 bytes a line is possible only if the key is cut short before it is
  // written.
  EXPECT_LT(stderrText.size(), static_cast<std::size_t>(lines) * 300) << stderrText;
  EXPECT_NE(stderrText.find("(65536 bytes in all)"), std::string::npos);
  EXPECT_TRUE(probe->seen.empty());
}

// Declared ahead of its definition because a test above that point already needs it.
std::uint32_t parkedDataId(const std::string& script);

TEST_F(BridgeTest, NewDocumentReleasesWhatThePreviousOneHeld) {
  struct Held : Resource {};
  const auto id = context->resources().add(std::make_shared<Held>());
  ASSERT_TRUE(context->resources().get<Held>(id));
  bridge->documentCommitted(webview->label());
  EXPECT_FALSE(context->resources().get<Held>(id));
  EXPECT_TRUE(context->gone());
  // The web view stays registered: calls from the new document are dispatched, with a table
  // of their own.
  document = 2;
  EXPECT_EQ(post("plugin:probe|json").headers.get("Orvane-Response").value_or(""), "ok");
  // The fixture still holds the old context, so its address cannot have been reused and unequal
  // pointers do mean two separate states.
  EXPECT_NE(bridge->document(webview->label(), document), context);
}

// A call names its document as the engine told it; one that names none, or one that was
// replaced, is refused before anything runs, and takes nothing from the document shown now.
TEST_F(BridgeTest, CallsFromAnUnknownOrReplacedDocumentAreRefused) {
  // No commit is reported here: the first call from document 2 is itself what retires document 1.
  document = 2;
  EXPECT_EQ(post("plugin:probe|json").headers.get("Orvane-Response").value_or(""), "ok");
  const auto shown = bridge->document(webview->label(), 2);
  ASSERT_TRUE(context->gone());
  // Drops the accepted call above, so that the check at the end counts only the refused ones.
  probe->seen.clear();

  const std::vector<std::pair<DocumentId, std::string>> cases = {
      {0, "the document that sent the request is unknown"},
      {1, "the document that sent the request is gone"},
  };
  for (const auto& [from, text] : cases) {
    document = from;
    auto response = post("plugin:probe|json");
    EXPECT_EQ(response.status, 500) << from;
    EXPECT_EQ(bodyText(response), text) << from;
    // Over messages such a refusal is silent. Not even a console line is run, since it would
    // appear in the document shown now, which did not send the call.
    EXPECT_TRUE(message(call("plugin:probe|json")).empty()) << from;
  }
  EXPECT_TRUE(probe->seen.empty());
  EXPECT_FALSE(shown->gone());
  // Getting the same state back shows that the refused calls neither replaced nor reset the
  // current document.
  EXPECT_EQ(bridge->document(webview->label(), 2), shown);
}

// A document replaced while its calls run (the window moved to a foreign page) receives
// nothing more: neither the answers of its message-transport calls, nor its channels'
// messages and end markers, nor its parked bodies; and the new document does not either.
// Work done for it sees it gone, whether a commit said so or a call from the next document
// did.
TEST_F(BridgeTest, WhatACallSendsBackGoesOnlyToItsDocument) {
  // The argument names a channel whose messages are delivered to the page's callback 77. This call
  // becomes `held[0]` and the plain one after it `held[1]`.
  auto stream = call("plugin:probe|hold", {{"onEvent", "__CHANNEL__:77"}});
  message(stream);
  message(call("plugin:probe|hold"));
  ASSERT_EQ(probe->held.size(), 2u);
  auto made = channel::ChannelHandle::fromArgument(probe->held[0], "onEvent");
  ASSERT_TRUE(made.has_value()) << made.error();
  // Wrapped in an optional so that the handle can be destroyed at a chosen point, after its
  // document is gone.
  std::optional<channel::ChannelHandle> channel(std::move(*made));
  channel->send(Json("before"));
  channel->send(Bytes(5000, 1));  // parked for document 1
  auto scripts = webview->takeScripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], R"(window.__ORVANE_BRIDGE__.runCallback(77, { message: "before", index: 0 }))");
  const std::uint32_t parked = parkedDataId(scripts[1]);

  // The window shows another document: the first call of document 2 says so before any
  // commit does. (The web view here would run scripts for any document: what is dropped,
  // the bridge dropped.)
  const auto gone = probe->held[0].webview->goneFlag();
  document = 2;
  // Document 2 asks for the body parked for document 1 by its right id and still gets "data not
  // found".
  auto fetch = IpcRequest{std::string(channel::kFetchCommandKey), std::string(kKey), "null"}.build();
  fetch.headers.add("Orvane-Channel-Id", std::to_string(parked));
  EXPECT_EQ(bodyText(post(fetch)), R"("data not found")");
  EXPECT_TRUE(gone->load());

  // Collects what each late send reports. Both must be told of the failure, not just dropped, so
  // that a sender can stop.
  std::vector<std::optional<std::string>> outcomes;
  channel->send(Json("after"), [&](std::optional<std::string> error) { outcomes.push_back(error); });
  channel->send(Bytes(5000, 2), [&](std::optional<std::string> error) { outcomes.push_back(error); });
  probe->held[1].responder.resolve("late answer");
  channel.reset();
  probe->held.clear();  // the channel's last copy: its end marker would go now
  EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>>(2, "the document is gone")));
  EXPECT_TRUE(webview->scripts().empty()) << webview->scripts().front();
  // The parking lot is shared by the whole process. It is empty only if the first body was
  // released with its document and the second 5000-byte one was not left behind.
  EXPECT_EQ(channel::ParkingLot::shared().size(), 0u);

  // Calls of the document shown now are answered there.
  webview->takeScripts();
  bridge->handleMessage(*webview, document, webview->currentUrl(), call("plugin:probe|json", 3).dump());
  EXPECT_EQ(webview->scripts(), std::vector<std::string>{"window.__ORVANE_BRIDGE__.runCallback(11, 3)"});
  // The script was addressed to document 2 by number, not merely run in whatever the web view
  // happens to show.
  EXPECT_EQ(webview->scriptDocuments(), std::vector<DocumentId>{2});
  message(call("plugin:probe|hold"));
  ASSERT_EQ(probe->held.size(), 1u);
  EXPECT_FALSE(probe->held[0].webview->gone());
  // The other way for a document to end: a reported commit, without a call from a successor.
  bridge->documentCommitted(webview->label());
  EXPECT_TRUE(probe->held[0].webview->gone());
}

// A message-transport call that nothing answers still settles in its document, as the
// custom protocol's does.
TEST_F(BridgeTest, UnansweredCallsFailInsteadOfWaitingForever) {
  // "forget" lets the last responder go inside `handle`, so the failure is already there when
  // `message` collects the scripts, and it goes to the error callback 12.
  EXPECT_EQ(message(call("plugin:probe|forget")),
            std::vector<std::string>{R"(window.__ORVANE_BRIDGE__.runCallback(12, "the request was not answered"))"});
  auto response = post("plugin:probe|forget");
  EXPECT_EQ(response.headers.get("Orvane-Response").value_or(""), "error");
  EXPECT_EQ(bodyText(response), R"("the request was not answered")");

  // A task that still holds the call when the program stops answers the same way.
  message(call("plugin:probe|hold"));
  ASSERT_EQ(probe->held.size(), 1u);
  // Destroys the only remaining copy of the call, which settles it on the spot.
  probe->held.clear();
  EXPECT_EQ(webview->takeScripts(),
            std::vector<std::string>{R"(window.__ORVANE_BRIDGE__.runCallback(12, "the request was not answered"))"});
}

// The fixed parts are 4 characters for the array and 8 for the object, so `jsonOfSize(8191)` holds
// 8187 letters. `bytes` must not be smaller than the fixed part, as the unsigned subtraction would
// wrap round.
std::string jsonOfSize(std::size_t bytes, char open = '[') {
  // ["aaa…"] or {"k":"aaa…"} whose JSON text is exactly `bytes` long.
  if (open == '[') return "[\"" + std::string(bytes - 4, 'a') + "\"]";
  return "{\"k\":\"" + std::string(bytes - 8, 'a') + "\"}";
}

TEST_F(BridgeTest, MessageAnswersDirectOrDeferred) {
  const std::string small = R"({"a":1})";
  const std::string big = jsonOfSize(20000, '{');
  const std::string bigString = "\"" + std::string(20000, 'b') + "\"";
  const std::string fetchPrefix = "window.__ORVANE_BRIDGE__.invoke('plugin:__orvane-channel__|fetch', null";
  struct Case {
    std::string name;
    Json message;
    std::function<bool(const std::string&)> check;
  };
  const auto equals = [](std::string expected) { return [expected](const std::string& s) { return s == expected; }; };
  const auto startsWith = [](std::string prefix) {
    return [prefix](const std::string& s) { return s.starts_with(prefix); };
  };
  // A message cannot carry bytes, so the payload is an array of `n` numbers that the probe turns
  // into `n` bytes.
  const auto bytesOf = [](std::size_t n) { return Json(std::vector<int>(n, 7)); };
  // The pairs sit on either side of a threshold. JSON objects and arrays are parked for a fetch
  // from 8192 bytes on, raw bytes from 1024 on, and strings not even at 20002. With the protocol
  // blocked all goes inline, and JSON.parse is used only above 10240 bytes, so exactly 10240 stays
  // a literal. The last text is not JSON; pasted into the script unchecked, it would close the
  // callback's argument list and continue as code.
  const std::vector<Case> cases = {
      {"error", call("plugin:probe|fail"), equals(R"(window.__ORVANE_BRIDGE__.runCallback(12, "it failed"))")},
      {"small object inline", call("plugin:probe|json", Json::parse(small)),
       equals(R"(window.__ORVANE_BRIDGE__.runCallback(11, {"a":1}))")},
      {"json of 8191 bytes inline", call("plugin:probe|text", {{"text", jsonOfSize(8191)}}),
       equals("window.__ORVANE_BRIDGE__.runCallback(11, " + jsonOfSize(8191) + ")")},
      {"json of 8192 bytes fetched", call("plugin:probe|text", {{"text", jsonOfSize(8192)}}), startsWith(fetchPrefix)},
      {"big object, protocol blocked", call("plugin:probe|text", {{"text", big}}, true),
       equals("window.__ORVANE_BRIDGE__.runCallback(11, JSON.parse('" + big + "'))")},
      {"object of 10240 bytes stays a literal", call("plugin:probe|text", {{"text", jsonOfSize(10240)}}, true),
       equals("window.__ORVANE_BRIDGE__.runCallback(11, " + jsonOfSize(10240) + ")")},
      {"big string never deferred", call("plugin:probe|text", {{"text", bigString}}),
       equals("window.__ORVANE_BRIDGE__.runCallback(11, " + bigString + ")")},
      {"raw 1023 inline", call("plugin:probe|raw", bytesOf(1023)),
       startsWith("window.__ORVANE_BRIDGE__.runCallback(11, new Uint8Array([7,7,")},
      {"raw 1024 fetched", call("plugin:probe|raw", bytesOf(1024)), startsWith(fetchPrefix)},
      {"raw, protocol blocked", call("plugin:probe|raw", bytesOf(5000), true),
       startsWith("window.__ORVANE_BRIDGE__.runCallback(11, new Uint8Array([7,7,")},
      {"result that is not JSON is an error", call("plugin:probe|text", {{"text", "1); alert(1"}}),
       startsWith("window.__ORVANE_BRIDGE__.runCallback(12, \"[json.exception.parse_error")},
  };
  for (const auto& c : cases) {
    auto scripts = message(c.message);
    ASSERT_EQ(scripts.size(), 1u) << c.name;
    EXPECT_TRUE(c.check(scripts[0])) << c.name << ": " << scripts[0].substr(0, 200);
  }
}

TEST_F(BridgeTest, RawMessagePayloadArrivesAsJsonArray) {
  // The message channel carries bytes as the page's replacer wrote them: an array of numbers.
  auto scripts = message(call("plugin:probe|json", Json::array({1, 2})));
  // The array is echoed and not counted as bytes, so the plug-in received JSON.
  EXPECT_EQ(scripts, std::vector<std::string>{"window.__ORVANE_BRIDGE__.runCallback(11, [1,2])"});
}

// Reads the id of the parked body out of the fetch script. If there is none, the expectation fails
// first, and `std::stoul` then throws on the empty match, which ends the test.
std::uint32_t parkedDataId(const std::string& script) {
  std::smatch match;
  const std::regex pattern("'Orvane-Channel-Id': '([0-9]+)'");
  EXPECT_TRUE(std::regex_search(script, match, pattern)) << script;
  return static_cast<std::uint32_t>(std::stoul(match[1]));
}

TEST_F(BridgeTest, ParkedAnswerIsFetchedOnceOverEitherTransport) {
  const std::string big = jsonOfSize(20000, '{');
  auto scripts = message(call("plugin:probe|text", {{"text", big}}));
  ASSERT_EQ(scripts.size(), 1u);
  const std::uint32_t dataId = parkedDataId(scripts[0]);
  EXPECT_NE(scripts[0].find(".then((response) => window.__ORVANE_BRIDGE__.runCallback(11, response))"),
            std::string::npos);

  // The fetch command needs no grant, and its own answer comes back directly.
  ASSERT_FALSE(access->admitted.contains(std::string(channel::kFetchCommandKey)));
  // The answer is 20000 bytes and the protocol is not blocked, yet it comes inline. Were the fetch
  // command's own answer parked as well, the page would be sent to fetch again without end.
  auto fetched = message(
      call(std::string(channel::kFetchCommandKey), nullptr, false, {{"Orvane-Channel-Id", std::to_string(dataId)}}));
  EXPECT_EQ(fetched, std::vector<std::string>{"window.__ORVANE_BRIDGE__.runCallback(11, JSON.parse('" + big + "'))"});

  // The first fetch took the body out, so the same id finds nothing, and the other transport sees
  // the same state.
  auto again = IpcRequest{std::string(channel::kFetchCommandKey), std::string(kKey), "null"}.build();
  again.headers.add("Orvane-Channel-Id", std::to_string(dataId));
  EXPECT_EQ(bodyText(post(again)), R"("data not found")");
  drop(again, "Orvane-Channel-Id");
  EXPECT_EQ(bodyText(post(again)), R"("missing channel id header")");
}

// Resources live in two kinds of table, one for each document and one passed in for the window;
// `releaseAll` must empty both.
TEST_F(BridgeTest, DestroyedWebViewIsForgottenAndItsTableEmptied) {
  struct Thing : Resource {};
  context->resources().add(std::make_shared<Thing>());
  auto windowTable = std::make_shared<ResourceTable>();
  auto second = std::make_shared<FakeWebView>("second");
  bridge->webViewCreated(second, windowTable);
  auto secondContext = bridge->document("second", 5);
  windowTable->add(std::make_shared<Thing>());
  secondContext->resources().add(std::make_shared<Thing>());

  bridge->releaseAll();
  EXPECT_EQ(context->resources().size(), 0u);
  EXPECT_EQ(secondContext->resources().size(), 0u);
  EXPECT_EQ(windowTable->size(), 0u);

  // The table can still be filled after `releaseAll`, so the next check shows that
  // `webViewDestroyed` empties it by itself.
  context->resources().add(std::make_shared<Thing>());
  bridge->webViewDestroyed("main");
  EXPECT_EQ(context->resources().size(), 0u);
  auto response = post("plugin:probe|json");
  EXPECT_EQ(bodyText(response), "failed to acquire webview reference");
}

// The fixture registers only the probe, so the event plug-in comes from the bridge itself. Being
// built in gives it no exemption from the access check, unlike the channel fetch command.
TEST_F(BridgeTest, EventCommandsAreGatedLikeAnyOther) {
  auto response = post("plugin:event|listen", R"({"event":"x","target":{"kind":"Any"},"handler":1})");
  EXPECT_EQ(bodyText(response), R"("Command plugin:event|listen not allowed by ACL")");
  access->admitted.insert("plugin:event|listen");
  response = post("plugin:event|listen", R"({"event":"x","target":{"kind":"Any"},"handler":1})");
  EXPECT_EQ(response.headers.get("Orvane-Response").value_or(""), "ok");
}

}  // namespace
}  // namespace orvane::bridge::ipc
