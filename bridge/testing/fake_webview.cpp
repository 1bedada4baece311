/*
 * Stands in for a web view and for the receiver of HTTP responses, and builds IPC requests for
 * tests. Scripts and responses are recorded under a mutex and announced through a condition
 * variable, so a test thread can wait for work done on other threads. Readers get copies, which
 * later recording does not change.
 */
#include "bridge/testing/fake_webview.hpp"

#include "base/url/url.hpp"

namespace orvane::bridge::testing {

FakeWebView::FakeWebView(std::string label, std::string windowLabel, std::string url)
    : label_(std::move(label)), windowLabel_(std::move(windowLabel)), url_(std::move(url)) {}

std::string FakeWebView::currentUrl() const {
  std::lock_guard lock(mutex_);
  return url_;
}

void FakeWebView::setUrl(std::string url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
}

// A failure set by failEvaluations comes first, then a mismatch with the shown document. Until
// showDocument is called, scripts for any document are accepted. Failed scripts are not recorded.
void FakeWebView::evaluateScript(DocumentId document, std::string script, EvalDone done) {
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    failure = failure_;
    if (!failure && shown_ && *shown_ != document) failure = kDocumentGoneText;
    if (!failure) {
      scripts_.push_back(std::move(script));
      documents_.push_back(document);
    }
  }
  changed_.notify_all();
  // Runs after the lock is released, so the callback may call this view's other methods without
  // deadlock.
  if (done) done(failure);
}

void FakeWebView::failEvaluations(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  // An empty optional makes evaluations succeed again.
  failure_ = std::move(error);
}

void FakeWebView::showDocument(DocumentId document) {
  std::lock_guard lock(mutex_);
  shown_ = document;
}

std::vector<DocumentId> FakeWebView::scriptDocuments() const {
  std::lock_guard lock(mutex_);
  return documents_;
}

std::vector<std::string> FakeWebView::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

std::vector<std::string> FakeWebView::takeScripts() {
  std::lock_guard lock(mutex_);
  // Both lists are emptied under one lock, since entry i of one belongs to entry i of the other.
  documents_.clear();
  return std::exchange(scripts_, {});
}

// Counts all scripts held, not just new ones, and returns false if the timeout passes with too
// few.
bool FakeWebView::waitForScripts(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return scripts_.size() >= count; });
}

std::function<void(http::Response)> ResponseRecorder::sink() {
  // Captures the shared state rather than `this`, so the callback does not touch the recorder
  // object itself.
  return [shared = shared_](http::Response response) {
    {
      std::lock_guard lock(shared->mutex);
      shared->responses.push_back(std::move(response));
    }
    shared->changed.notify_all();
  };
}

std::vector<http::Response> ResponseRecorder::responses() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->responses;
}

bool ResponseRecorder::waitFor(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, timeout, [&] { return shared_->responses.size() >= count; });
}

http::Request IpcRequest::build() const {
  http::Request request;
  request.method = "POST";
  // Component encoding keeps a character such as "/" in the command key from starting another path
  // segment.
  request.uri = "ipc://localhost/" + url::percentEncode(commandKey, url::EncodeSet::Component);
  request.headers.add("Content-Type", contentType);
  request.headers.add("Orvane-Callback", callbackId);
  request.headers.add("Orvane-Error", errorId);
  request.headers.add("Orvane-Invoke-Key", invokeKey);
  request.headers.add("Origin", origin);
  request.body.assign(body.begin(), body.end());
  return request;
}

// Copies the bytes as they are, zero bytes included, with no decoding.
std::string bodyText(const http::Response& response) { return std::string(response.body.begin(), response.body.end()); }

}  // namespace orvane::bridge::testing
