#pragma once
// Scripts for the documents of one web view, queued from any thread and run on the main loop
// in the order they were queued, whatever else was queued there between them.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/core/webview.hpp"
#include "platform/handoff/main_loop.hpp"

namespace orvane::handoff {

// What runs the scripts: the web view, on the main thread.
class ScriptTarget {
 public:
  virtual ~ScriptTarget() = default;

  // False once the web view has gone; nothing is handed over then.
  virtual bool attached() const = 0;
  // Runs `scripts` one by one, in order, in `document` (never 0); nobody waits for them.
  virtual void evaluate(bridge::DocumentId document, std::vector<std::string> scripts) = 0;
  // Runs one script in `document` (never 0); `done` hears how it went, as
  // bridge::WebViewPort::evaluateScript promises.
  virtual void evaluate(bridge::DocumentId document, std::string script, bridge::WebViewPort::EvalDone done) = 0;
};

class ScriptQueue {
 public:
  // A batch stays below about 1 MiB of script, so that the web process is never handed one
  // very long message.
  static constexpr std::size_t kMaxBatchBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxBatchScripts = 1024;

  ScriptQueue(std::shared_ptr<MainLoop> loop, std::weak_ptr<ScriptTarget> target);

  // bridge::WebViewPort::evaluateScript, from any thread. A script without `done` joins the
  // batch queued before it when nothing else was queued on the loop since, it goes to the
  // same document and the batch stays within the bounds above; otherwise it starts a batch,
  // queued as one task. A stream of scripts (channel messages, events) would otherwise cost
  // one turn of the loop and one message to the web process each.
  void evaluate(bridge::DocumentId document, std::string script, bridge::WebViewPort::EvalDone done = {});

 private:
  struct Batch {
    bridge::DocumentId document = 0;
    std::vector<std::string> scripts;
    std::size_t bytes = 0;
    std::uint64_t sequence = 0;
  };
  // The batch still open to joining. Its task, which may outlive the queue, closes it.
  struct Open {
    std::mutex mutex;
    std::shared_ptr<Batch> batch;
  };

  static void runBatch(const std::shared_ptr<Open>& open, const std::shared_ptr<Batch>& batch,
                       const std::weak_ptr<ScriptTarget>& target);

  std::shared_ptr<MainLoop> loop_;
  std::weak_ptr<ScriptTarget> target_;
  std::shared_ptr<Open> open_ = std::make_shared<Open>();
};

// What `done` hears when the web view went before the script could be handed to it, and
// when the loop had ended.
inline constexpr const char* kWebViewGoneText = "the web view is gone";
inline constexpr const char* kLoopEndedText = "the event loop has ended";

}  // namespace orvane::handoff
