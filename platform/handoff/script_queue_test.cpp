/*
 * Tests of ScriptQueue on a FakeLoop, where the test thread runs the queued tasks by calling
 * runAll. A Fixture ties together a loop, a queue and a RecordingTarget that writes what it is
 * handed into a Log. The tests queue scripts with and without callbacks, mixed with tasks of their
 * own, and then compare the log with the order of queuing. Which scripts shared a batch shows
 * there too, since one batch handed over makes one line and one entry in batches. The last test
 * lets several threads queue while the loop is running.
 */
#include "platform/handoff/script_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/handoff/testing/fake_loop.hpp"

namespace orvane::handoff {
namespace {

using testing::FakeLoop;

// One log of what reached the main thread, in the order it did: batches ("1: a b"), answered
// scripts ("1 answered: c"), what their callbacks heard ("c: ran"), and the test's own tasks.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> batches;

  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
};

class RecordingTarget final : public ScriptTarget {
 public:
  explicit RecordingTarget(Log& log) : log_(log) {}

  bool attached() const override { return attached_; }
  void evaluate(bridge::DocumentId document, std::vector<std::string> scripts) override {
    std::string line = std::to_string(document) + ":";
    for (const auto& script : scripts) line += " " + script;
    // add takes the mutex itself and it is not recursive, so the lock below is taken only after
    // add has returned.
    log_.add(std::move(line));
    std::lock_guard lock(log_.mutex);
    log_.batches.push_back(std::move(scripts));
  }
  void evaluate(bridge::DocumentId document, std::string script, bridge::WebViewPort::EvalDone done) override {
    log_.add(std::to_string(document) + " answered: " + script);
    done(std::nullopt);
  }

  bool attached_ = true;

 private:
  Log& log_;
};

struct Fixture {
  std::shared_ptr<FakeLoop> loop = std::make_shared<FakeLoop>();
  Log log;
  std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>(log);
  ScriptQueue queue{loop, target};

  void script(bridge::DocumentId document, std::string text) { queue.evaluate(document, std::move(text)); }
  void answered(bridge::DocumentId document, const std::string& text) {
    queue.evaluate(document, text,
                   [this, text](std::optional<std::string> error) { log.add(text + ": " + error.value_or("ran")); });
  }
  void task(const std::string& name) {
    // Posted past the queue, which moves the loop's count, so the next script can't join the batch
    // before it.
    loop->post([this, name] { log.add(name); });
  }
};

struct Step {
  enum Kind { Script, Answered, Task, Run } kind;
  bridge::DocumentId document = 1;
  std::string text = {};
};

struct Case {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::string> log;
};

TEST(ScriptQueue, JoinsOnlyScriptsQueuedBackToBackForOneDocument) {
  using enum Step::Kind;
  // In the Run case nothing is posted between the two scripts, so lastPosted still names the first
  // batch; b stays out only because runBatch closed that batch. In the last case the batch for
  // document 0 is dropped without a line, while the script with a callback is told why it did not
  // run.
  const std::vector<Case> cases = {
      {"back to back for one document", {{Script, 1, "a"}, {Script, 1, "b"}, {Script, 1, "c"}}, {"1: a b c"}},
      {"a task queued between", {{Script, 1, "a"}, {Task, 0, "other"}, {Script, 1, "b"}}, {"1: a", "other", "1: b"}},
      {"another document", {{Script, 1, "a"}, {Script, 2, "b"}, {Script, 1, "c"}}, {"1: a", "2: b", "1: c"}},
      {"a script with a callback runs alone and in order",
       {{Script, 1, "a"}, {Answered, 1, "b"}, {Script, 1, "c"}},
       {"1: a", "1 answered: b", "b: ran", "1: c"}},
      {"a batch handed over takes nothing more", {{Script, 1, "a"}, {Run}, {Script, 1, "b"}}, {"1: a", "1: b"}},
      {"no document", {{Script, 0, "a"}, {Answered, 0, "b"}}, {"b: the document is gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& step : c.steps) {
      switch (step.kind) {
        case Script: f.script(step.document, step.text); break;
        case Answered: f.answered(step.document, step.text); break;
        case Task: f.task(step.text); break;
        case Run: f.loop->runAll(); break;
      }
    }
    f.loop->runAll();
    EXPECT_EQ(f.log.lines, c.log);
  }
}

std::vector<std::size_t> batchSizes(const Log& log) {
  std::vector<std::size_t> sizes;
  for (const auto& batch : log.batches) sizes.push_back(batch.size());
  return sizes;
}

TEST(ScriptQueue, BatchesStayWithinTheirBounds) {
  {
    SCOPED_TRACE("script count");
    Fixture f;
    // One script more than the bound: 1024 fill the first batch and the 1025th starts a second.
    for (std::size_t i = 0; i <= ScriptQueue::kMaxBatchScripts; ++i) f.script(1, "x");
    f.loop->runAll();
    EXPECT_EQ(batchSizes(f.log), (std::vector<std::size_t>{ScriptQueue::kMaxBatchScripts, 1}));
  }
  {
    SCOPED_TRACE("bytes: a batch filled exactly, then one byte more");
    Fixture f;
    // Four quarters of 262144 bytes make exactly 1048576, which the bound still admits; the y
    // would make 1048577 and starts a new batch.
    const std::size_t quarter = ScriptQueue::kMaxBatchBytes / 4;
    for (int i = 0; i < 4; ++i) f.script(1, std::string(quarter, 'x'));
    f.script(1, "y");
    f.loop->runAll();
    EXPECT_EQ(batchSizes(f.log), (std::vector<std::size_t>{4, 1}));
  }
  {
    SCOPED_TRACE("bytes: a script larger than a batch goes alone");
    Fixture f;
    f.script(1, "a");
    // The bound is checked only when joining, so a script of 1048577 bytes still gets a batch of
    // its own, and b can't join it because it is already over.
    f.script(1, std::string(ScriptQueue::kMaxBatchBytes + 1, 'x'));
    f.script(1, "b");
    f.loop->runAll();
    EXPECT_EQ(batchSizes(f.log), (std::vector<std::size_t>{1, 1, 1}));
  }
}

TEST(ScriptQueue, NothingReachesAWebViewThatHasGoneOrALoopThatHasEnded) {
  {
    SCOPED_TRACE("web view destroyed before the loop ran");
    Fixture f;
    f.script(1, "a");
    f.answered(1, "b");
    f.target.reset();
    f.loop->runAll();
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"b: the web view is gone"}));
  }
  {
    SCOPED_TRACE("web view detached before the loop ran");
    Fixture f;
    f.script(1, "a");
    f.answered(1, "b");
    // The target still exists here, so the weak pointer locks and it is attached() that stops both
    // scripts.
    f.target->attached_ = false;
    f.loop->runAll();
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"b: the web view is gone"}));
  }
  {
    SCOPED_TRACE("loop ended");
    Fixture f;
    f.loop->end();
    f.script(1, "a");
    f.answered(1, "b");
    // Heard at once, on the calling thread: nothing will run on the loop any more.
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"b: the event loop has ended"}));
    EXPECT_EQ(f.loop->runAll(), 0u);
  }
  {
    SCOPED_TRACE("queue gone before its batch ran");
    Fixture f;
    auto queue = std::make_unique<ScriptQueue>(f.loop, f.target);
    queue->evaluate(1, "a");
    queue->evaluate(1, "b");
    // The posted task holds its own share of the open batch and its own weak pointer to the
    // target, so it needs nothing from the queue.
    queue.reset();
    f.loop->runAll();
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"1: a b"}));
  }
}

// Several threads queue scripts for one document while the main thread runs the loop; now
// and then a thread posts a task of its own between two scripts. Each thread's scripts and
// tasks must reach the main thread in the order it queued them, each exactly once: a script
// that joined a batch across a task would come before that task.
TEST(ScriptQueue, KeepsEachThreadsOrderAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kItems = 3000;
  Fixture f;
  std::atomic<int> running = kThreads;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&f, &running, t] {
      for (int i = 0; i < kItems; ++i) {
        const std::string name = std::to_string(t) + "." + std::to_string(i);
        // Items 3, 10, 17 and so on are tasks. Each is logged as a batch of one, in the same list
        // as the scripts, so their order can be checked together.
        if (i % 7 == 3)
          f.loop->post([&f, name] {
            std::lock_guard lock(f.log.mutex);
            f.log.batches.push_back({"task " + name});
          });
        else
          f.script(1, name);
      }
      --running;
    });
  }
  while (running > 0) f.loop->runAll();
  for (auto& producer : producers) producer.join();
  // Picks up what was posted after the last runAll in the loop above had found the queue empty.
  f.loop->runAll();

  std::map<int, std::vector<int>> seen;
  std::size_t joined = 0;
  for (const auto& batch : f.log.batches) {
    if (batch.size() > 1) ++joined;
    for (std::string item : batch) {
      if (item.starts_with("task ")) item.erase(0, 5);
      const auto dot = item.find('.');
      seen[std::stoi(item.substr(0, dot))].push_back(std::stoi(item.substr(dot + 1)));
    }
  }
  // Equality with 0 to 2999 rules out a lost, a repeated and a misplaced item at once.
  std::vector<int> expected(kItems);
  for (int i = 0; i < kItems; ++i) expected[i] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << "thread " << t;
  // Joining happened, so the order above was kept across joins too.
  EXPECT_GT(joined, 0u);
}

}  // namespace
}  // namespace orvane::handoff
