#pragma once
// What the bridge needs from a web view. The platform's web view implements WebViewPort;
// tests use a headless one that records evaluated script.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/core/resources.hpp"

namespace orvane::bridge {

// One document shown in a web view's main frame, as the engine tells them apart (a window
// object, not an address: a page that loads the same address again is another document).
// The platform takes it from the engine for every call, never from anything the page sends.
// 0 stands for none.
using DocumentId = std::uint64_t;

class WebViewPort {
 public:
  virtual ~WebViewPort() = default;

  virtual std::string label() const = 0;
  virtual std::string windowLabel() const = 0;

  // Address of the document that the main frame committed last (not the target of a
  // navigation still under way). Called on the main thread.
  virtual std::string currentUrl() const = 0;

  // Runs `script` in `document`, and only while the main frame still shows it: once that
  // document has been replaced the script is dropped. Callable from any thread: the
  // implementation moves the work to the thread that owns the web view. `done`, when given,
  // is called once with an error text if the script did not run (or threw), or with nothing
  // when it ran. After the web view is gone the call is dropped and `done` reports an error.
  using EvalDone = std::function<void(std::optional<std::string> error)>;
  virtual void evaluateScript(DocumentId document, std::string script, EvalDone done = {}) = 0;
};

// Host-side state of one document of a web view: the calls it made share it, so a worker
// task may outlive the document or the web view safely. Whatever the host sends back for
// those calls (answers of the message transport, channel messages, events) goes to this
// document only; once it is gone, nothing more is sent and long work done for it may stop.
class WebViewContext {
 public:
  WebViewContext(std::shared_ptr<WebViewPort> port, std::shared_ptr<ResourceTable> windowResources,
                 DocumentId document = 0)
      : port_(std::move(port)), windowResources_(std::move(windowResources)), document_(document) {}

  WebViewPort& port() const { return *port_; }
  const std::shared_ptr<WebViewPort>& portPtr() const { return port_; }
  DocumentId document() const { return document_; }
  ResourceTable& resources() { return resources_; }
  ResourceTable* windowResources() { return windowResources_.get(); }

  // Runs `script` in this document (WebViewPort::evaluateScript); once the document is gone
  // the script is dropped and `done` hears so.
  void evaluateScript(std::string script, WebViewPort::EvalDone done = {}) const;

  // The document has been replaced, or its web view is gone: set once, never cleared.
  bool gone() const { return gone_->load(); }
  void markGone() { gone_->store(true); }
  // For work that polls a flag of its own (a transfer): true once the document is gone.
  std::shared_ptr<const std::atomic<bool>> goneFlag() const { return gone_; }

 private:
  std::shared_ptr<WebViewPort> port_;
  std::shared_ptr<ResourceTable> windowResources_;
  DocumentId document_;
  ResourceTable resources_;
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};

// What `done` hears about a script for a document that has gone.
inline constexpr const char* kDocumentGoneText = "the document is gone";

}  // namespace orvane::bridge
