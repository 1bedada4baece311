// Feeds page input to the bridge's parsing: an "ipc" request (method, address, headers,
// body) or a posted message. The first byte picks which. Every call that gets through is
// answered with its payload, so the JSON a page sent is also copied and written back out
// as a plug-in's answer would be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/ipc/bridge.hpp"
#include "bridge/testing/fake_webview.hpp"

namespace {

using namespace orvane;

constexpr std::string_view kKey = "fuzz-invoke-key-0123";
// Every input comes from the one document the web view shows.
constexpr bridge::DocumentId kDocument = 1;

class OpenPolicy : public bridge::AccessPolicy {
 public:
  bridge::CallerOrigin classifyOrigin(const std::string& pageUrl) override {
    return bridge::CallerOrigin::remote(pageUrl);
  }
  bridge::AccessDecision resolveAccess(std::string_view, std::string_view, std::string_view,
                                       const bridge::CallerOrigin&) override {
    return {true, false};
  }
};

class EchoBack : public bridge::Plugin {
 public:
  std::string_view name() const override { return "probe"; }
  bool handle(bridge::Invocation& call) override {
    if (auto* json = std::get_if<bridge::Json>(&call.payload))
      call.responder.resolve(*json);
    else
      call.responder.resolveRaw(std::get<bridge::Bytes>(call.payload));
    return true;
  }
};

struct Fixture {
  Fixture() {
    bridge::PluginRegistry registry;
    (void)registry.add(std::make_shared<EchoBack>());
    instance = std::make_unique<bridge::ipc::Bridge>(registry, std::make_shared<OpenPolicy>(),
                                                     bridge::ipc::ScriptOptions{}, std::vector<std::string>{},
                                                     bridge::ipc::InvokeKey::fromText(std::string(kKey)));
    instance->webViewCreated(webview);
  }
  std::shared_ptr<bridge::testing::FakeWebView> webview = std::make_shared<bridge::testing::FakeWebView>();
  std::unique_ptr<bridge::ipc::Bridge> instance;
};

// "METHOD URI\nName: value\n...\n\nbody"; the invoke-key header, when given as "@", is the
// real key, so that the fuzzer reaches dispatch without guessing it.
http::Request requestOf(std::string_view text) {
  http::Request request;
  const std::size_t headEnd = text.find("\n\n");
  std::string_view head = text.substr(0, headEnd);
  if (headEnd != std::string_view::npos) {
    const std::string_view body = text.substr(headEnd + 2);
    request.body.assign(body.begin(), body.end());
  }
  const std::size_t firstLine = head.find('\n');
  const std::string_view start = head.substr(0, firstLine);
  const std::size_t space = start.find(' ');
  request.method = std::string(start.substr(0, space));
  request.uri = space == std::string_view::npos ? "ipc://localhost/" : std::string(start.substr(space + 1));
  head = firstLine == std::string_view::npos ? std::string_view() : head.substr(firstLine + 1);
  while (!head.empty()) {
    const std::size_t end = head.find('\n');
    const std::string_view line = head.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (value == "@") value = kKey;
      request.headers.add(std::string(line.substr(0, colon)), std::string(value));
    }
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
  }
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    fixture.instance->handleIpcRequest(*fixture.webview, kDocument, requestOf(text), [](http::Response) {});
  } else {
    fixture.instance->handleMessage(*fixture.webview, kDocument, fixture.webview->currentUrl(), text);
  }
  fixture.webview->takeScripts();
  return 0;
}
