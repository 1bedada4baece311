/*
 * Tests of answerOnce on a FakeLoop that the test thread drains itself, so that thread plays the
 * main thread. A RecordingRequest writes the calls it gets into a Record, which lives in the
 * Fixture and so can still be read once the request is destroyed. The tests answer or drop copies
 * of the callback, mostly on other threads, then call runAll and compare the recorded calls. An
 * answer or a drop only posts a task, so the calls show up only after runAll.
 */
#include "platform/handoff/pending_answer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/handoff/testing/fake_loop.hpp"

namespace orvane::handoff {
namespace {

using testing::FakeLoop;

// What happened to one request: its calls in order, whether each came on the main thread,
// and whether the object is gone.
struct Record {
  std::mutex mutex;
  std::vector<std::string> calls;
  bool offMainThread = false;
  bool destroyed = false;
  // Taken when the Record is made, so a Fixture must be made on the thread that will call runAll.
  std::thread::id mainThread = std::this_thread::get_id();

  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    if (std::this_thread::get_id() != mainThread) offMainThread = true;
  }
};

class RecordingRequest final : public HeldRequest {
 public:
  RecordingRequest(Record& record, bool present) : record_(record), present_(present) {}
  // Destruction is noted apart from the calls, since a request can be destroyed without release
  // having been called.
  ~RecordingRequest() override {
    std::lock_guard lock(record_.mutex);
    record_.destroyed = true;
  }

  bool receiverPresent() const override { return present_; }
  void finish(http::Response response) override {
    record_.add("finish " + std::to_string(response.status) + " " +
                std::string(response.body.begin(), response.body.end()));
  }
  void fail(std::string_view reason) override { record_.add("fail " + std::string(reason)); }
  void release() override { record_.add("release"); }

 private:
  Record& record_;
  bool present_;
};

struct Fixture {
  std::shared_ptr<FakeLoop> loop = std::make_shared<FakeLoop>();
  Record record;

  std::function<void(http::Response)> respond(bool present = true) {
    return answerOnce(loop, std::make_unique<RecordingRequest>(record, present));
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(record.mutex);
    return record.calls;
  }
};

// Runs `work` on `count` threads at once.
void onThreads(int count, const std::function<void(int)>& work) {
  // Holds each thread until the last has started, so that the calls to work overlap as far as
  // possible.
  std::barrier start(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      work(i);
    });
  for (auto& thread : threads) thread.join();
}

TEST(AnswerOnce, AnAnswerFromAWorkerFinishesTheRequestOnceOnTheMainThread) {
  Fixture f;
  auto respond = f.respond();
  std::thread worker([respond] { respond(http::Response::text(201, "text/plain", "done")); });
  worker.join();
  // Nothing happens off the loop: the worker only handed the answer over.
  EXPECT_TRUE(f.calls().empty());
  // Drops the last copy. The answer was already given, so its destructor must not post a failure
  // as well.
  respond = nullptr;
  f.loop->runAll();
  EXPECT_EQ(f.calls(), (std::vector<std::string>{"finish 201 done", "release"}));
  EXPECT_FALSE(f.record.offMainThread);
  EXPECT_TRUE(f.record.destroyed);
}

TEST(AnswerOnce, OfAnswersRacingFromSeveralThreadsOnlyTheFirstCounts) {
  Fixture f;
  auto respond = f.respond();
  // The statuses run from 200 to 207, so whichever thread wins, the call starts with "finish 20".
  onThreads(8, [&](int i) { respond(http::Response::text(200 + i, "text/plain", std::to_string(i))); });
  respond = nullptr;
  f.loop->runAll();
  const auto calls = f.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].starts_with("finish 20")) << calls[0];
  EXPECT_EQ(calls[1], "release");
  EXPECT_FALSE(f.record.offMainThread);
}

TEST(AnswerOnce, CopiesAllDroppedUnansweredFailTheRequestOnce) {
  Fixture f;
  // The temporary that f.respond() returns is gone after this line, so the eight copies are the
  // only ones and the last reset, on whichever thread, posts the failure.
  std::vector<std::function<void(http::Response)>> copies(8, f.respond());
  onThreads(8, [&](int i) { copies[i] = nullptr; });
  f.loop->runAll();
  EXPECT_EQ(f.calls(), (std::vector<std::string>{"fail the request was not answered", "release"}));
  EXPECT_FALSE(f.record.offMainThread);
}

TEST(AnswerOnce, ARequestWhoseWebViewWentIsReleasedUnanswered) {
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "dropped unanswered");
    Fixture f;
    auto respond = f.respond(/*present=*/false);
    if (answered) respond(http::Response::text(200, "text/plain", "late"));
    respond = nullptr;
    f.loop->runAll();
    EXPECT_EQ(f.calls(), (std::vector<std::string>{"release"}));
  }
}

// Once the loop has ended nothing may touch the request, not even to let it go: the engine
// object it holds may only be released on the main thread.
TEST(AnswerOnce, ARequestAnsweredAfterTheLoopEndedIsKept) {
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "dropped unanswered");
    Fixture f;
    auto respond = f.respond();
    // Ended before the answer, so post returns false and the task, with the request in it, is
    // destroyed on this thread without release being called.
    f.loop->end();
    if (answered) respond(http::Response::text(200, "text/plain", "late"));
    respond = nullptr;
    EXPECT_EQ(f.loop->runAll(), 0u);
    EXPECT_TRUE(f.calls().empty());
    EXPECT_TRUE(f.record.destroyed);
  }
}

}  // namespace
}  // namespace orvane::handoff
