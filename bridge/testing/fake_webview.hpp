#pragma once
// A web view without a window: it records the script the bridge evaluates in it and the
// document each script was meant for, so tests can see exactly what a page would run, and
// lets a test make evaluations fail or replace the document it shows.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/http/http.hpp"
#include "bridge/core/webview.hpp"

namespace orvane::bridge::testing {

class FakeWebView : public WebViewPort {
 public:
  explicit FakeWebView(std::string label = "main", std::string windowLabel = "main",
                       std::string url = "https://terminal.veltrax.com/");

  std::string label() const override { return label_; }
  std::string windowLabel() const override { return windowLabel_; }
  std::string currentUrl() const override;
  void setUrl(std::string url);

  void evaluateScript(DocumentId document, std::string script, EvalDone done = {}) override;

  // From now on every evaluation fails with `error` (or succeeds again with nothing).
  void failEvaluations(std::optional<std::string> error);
  // From now on the main frame shows `document`, and scripts meant for any other are
  // dropped as the platform drops them. Until it is called, every document counts as shown.
  void showDocument(DocumentId document);

  std::vector<std::string> scripts() const;
  std::vector<std::string> takeScripts();
  // The documents the recorded scripts were meant for, in the same order.
  std::vector<DocumentId> scriptDocuments() const;
  // Waits until at least `count` scripts were recorded; false on timeout.
  bool waitForScripts(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  std::string label_;
  std::string windowLabel_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string url_;
  std::optional<std::string> failure_;
  std::optional<DocumentId> shown_;
  std::vector<std::string> scripts_;
  std::vector<DocumentId> documents_;
};

// Collects the responses of custom-protocol requests, from whichever thread answers.
class ResponseRecorder {
 public:
  std::function<void(http::Response)> sink();
  std::vector<http::Response> responses() const;
  bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<http::Response> responses;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A POST on the "ipc" protocol as the transport script sends it.
struct IpcRequest {
  std::string commandKey;
  std::string invokeKey;
  std::string body = "{}";
  std::string contentType = "application/json";
  std::string origin = "https://terminal.veltrax.com";
  std::string callbackId = "1";
  std::string errorId = "2";

  http::Request build() const;
};

std::string bodyText(const http::Response& response);

}  // namespace orvane::bridge::testing
