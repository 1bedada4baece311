#pragma once
// What the bridge needs from a web view. The platform's web view implements WebViewPort;
// tests use a headless one that records evaluated script.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/core/resources.hpp"

namespace orvane::bridge {

class WebViewPort {
 public:
  virtual ~WebViewPort() = default;

  virtual std::string label() const = 0;
  virtual std::string windowLabel() const = 0;

  // Address of the document that the main frame committed last (not the target of a
  // navigation still under way). Called on the main thread.
  virtual std::string currentUrl() const = 0;

  // Runs `script` in the top document. Callable from any thread: the implementation moves
  // the work to the thread that owns the web view. `done`, when given, is called once with
  // an error text if the evaluation failed, or with nothing when it ran. After the web view
  // is gone the call is dropped and `done` reports an error.
  using EvalDone = std::function<void(std::optional<std::string> error)>;
  virtual void evaluateScript(std::string script, EvalDone done = {}) = 0;
};

// Host-side state that belongs to one web view: its port and its resource table. Shared
// by every call in flight, so a worker task may outlive the web view safely.
class WebViewContext {
 public:
  WebViewContext(std::shared_ptr<WebViewPort> port, std::shared_ptr<ResourceTable> windowResources)
      : port_(std::move(port)), windowResources_(std::move(windowResources)) {}

  WebViewPort& port() const { return *port_; }
  const std::shared_ptr<WebViewPort>& portPtr() const { return port_; }
  ResourceTable& resources() { return resources_; }
  ResourceTable* windowResources() { return windowResources_.get(); }

 private:
  std::shared_ptr<WebViewPort> port_;
  std::shared_ptr<ResourceTable> windowResources_;
  ResourceTable resources_;
};

}  // namespace orvane::bridge
