#include "platform/handoff/script_queue.hpp"

#include <utility>

namespace orvane::handoff {

ScriptQueue::ScriptQueue(std::shared_ptr<MainLoop> loop, std::weak_ptr<ScriptTarget> target)
    : loop_(std::move(loop)), target_(std::move(target)) {}

void ScriptQueue::evaluate(bridge::DocumentId document, std::string script, bridge::WebViewPort::EvalDone done) {
  if (done) {
    auto task = [target = target_, document, script = std::move(script), done]() mutable {
      auto alive = target.lock();
      if (!alive || !alive->attached()) {
        done(kWebViewGoneText);
        return;
      }
      if (document == 0) {
        done(std::string(bridge::kDocumentGoneText));
        return;
      }
      alive->evaluate(document, std::move(script), std::move(done));
    };
    if (!loop_->post(std::move(task))) done(kLoopEndedText);
    return;
  }

  std::lock_guard lock(open_->mutex);
  // The loop's count moves with every task posted by anyone; while it still names the open
  // batch's task, that task is the last one queued, so joining it keeps the order of
  // everything posted. The batch's task closes it when it runs, so nothing joins a batch
  // that has been handed over already.
  if (const auto& batch = open_->batch;
      batch && batch->document == document && batch->sequence == loop_->lastPosted() &&
      batch->bytes + script.size() <= kMaxBatchBytes && batch->scripts.size() < kMaxBatchScripts) {
    batch->bytes += script.size();
    batch->scripts.push_back(std::move(script));
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->document = document;
  batch->bytes = script.size();
  batch->scripts.push_back(std::move(script));
  open_->batch = batch;
  if (!loop_->post([open = open_, batch, target = target_] { runBatch(open, batch, target); }, &batch->sequence))
    open_->batch.reset();
}

void ScriptQueue::runBatch(const std::shared_ptr<Open>& open, const std::shared_ptr<Batch>& batch,
                           const std::weak_ptr<ScriptTarget>& target) {
  std::vector<std::string> scripts;
  {
    std::lock_guard lock(open->mutex);
    scripts = std::move(batch->scripts);
    if (open->batch == batch) open->batch.reset();
  }
  auto alive = target.lock();
  if (!alive || !alive->attached() || scripts.empty() || batch->document == 0) return;
  alive->evaluate(batch->document, std::move(scripts));
}

}  // namespace orvane::handoff
