#pragma once
// The answer to one request the engine waits on ("ipc" scheme requests): given once, from
// any thread, and handed to the main loop, where the request is finished.

#include <functional>
#include <memory>
#include <string_view>

#include "base/http/http.hpp"
#include "platform/handoff/main_loop.hpp"

namespace orvane::handoff {

// The request as the platform holds it. Its calls come on the main thread, in this order: at
// most one of finish and fail, then release. It may be destroyed on any thread, and without
// release once the loop has ended: it must then keep hold of what it holds, since an engine
// object may only be let go on the main thread, and the process is ending anyway.
class HeldRequest {
 public:
  virtual ~HeldRequest() = default;

  // Whether the web view that made the request is still there to receive an answer.
  virtual bool receiverPresent() const = 0;
  virtual void finish(http::Response response) = 0;
  virtual void fail(std::string_view reason) = 0;
  virtual void release() = 0;
};

// The answer callback for `request`. Copies share one answer: the first one given counts and
// later ones are ignored. When every copy has gone unanswered, the request fails with
// bridge::kNotAnsweredText instead of never ending. A request whose web view has gone by the
// time its answer reaches the main loop is released without one: there is no page left.
std::function<void(http::Response)> answerOnce(std::shared_ptr<MainLoop> loop, std::unique_ptr<HeldRequest> request);

}  // namespace orvane::handoff
