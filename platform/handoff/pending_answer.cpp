#include "platform/handoff/pending_answer.hpp"

#include <atomic>
#include <optional>
#include <utility>

#include "bridge/core/outcome.hpp"

namespace orvane::handoff {
namespace {

// Shared by the copies of one answer callback; the last copy to go destroys it.
class PendingAnswer {
 public:
  PendingAnswer(std::shared_ptr<MainLoop> loop, std::unique_ptr<HeldRequest> request)
      : loop_(std::move(loop)), request_(std::move(request)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  ~PendingAnswer() {
    if (!answered_.exchange(true)) hand(std::nullopt);
  }

  void answer(http::Response response) {
    if (answered_.exchange(true)) return;
    hand(std::move(response));
  }

 private:
  void hand(std::optional<http::Response> response) {
    // Shared because a task must be copyable; the task is its one owner from here on.
    std::shared_ptr<HeldRequest> request = std::move(request_);
    loop_->post([request, response = std::move(response)]() mutable {
      if (request->receiverPresent()) {
        if (response)
          request->finish(std::move(*response));
        else
          request->fail(bridge::kNotAnsweredText);
      }
      request->release();
    });
  }

  std::shared_ptr<MainLoop> loop_;
  std::unique_ptr<HeldRequest> request_;
  std::atomic<bool> answered_{false};
};

}  // namespace

std::function<void(http::Response)> answerOnce(std::shared_ptr<MainLoop> loop, std::unique_ptr<HeldRequest> request) {
  auto pending = std::make_shared<PendingAnswer>(std::move(loop), std::move(request));
  return [pending](http::Response response) { pending->answer(std::move(response)); };
}

}  // namespace orvane::handoff
