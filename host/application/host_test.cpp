/*
 * Checks the host's start-up, event loop and exit sequence, its worker pool, its start-up thread
 * and the relaunch. The Application tests use the real compiled-in context and put a fake window
 * system behind it, whose loop runs queued closures on the test's own thread and then returns the
 * stored exit code. Small plug-ins record or block inside the calls the host makes on them, so a
 * test can tell the order of those calls from a log, a counter or a gate. Promises and gates fix
 * the order between threads. The relaunch tests start real processes, and the successors that do
 * start report back through a file the test polls.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "host/application/application.hpp"
#include "host/application/context_thread.hpp"
#include "host/application/relaunch.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdint>
#include <system_error>

#include "base/selfpath/executable_path.hpp"
#endif

namespace orvane::host {
namespace {

#ifndef _WIN32
// The thread asks the system for its own attributes, so the test sees the stack it really got and
// not the size that was requested. The name has 14 characters and, with its terminator, fits the
// 16-byte limit Linux puts on thread names.
TEST(ContextThread, HasExactlyEightMebibytesOfStackAndItsName) {
  std::size_t stack = 0;
  char name[16] = {};
  bool onOtherThread = false;
  const pthread_t caller = pthread_self();
  // The closure writes the caller's locals without a lock. That holds because runOnThread joins
  // the thread before it returns, so the checks below read finished values.
  auto ran = runOnThread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    onOtherThread = !pthread_equal(caller, pthread_self());
  });
  ASSERT_TRUE(ran.has_value());
  EXPECT_TRUE(onOtherThread);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "orvane-context");
}
#endif

TEST(ContextThread, FailureToCreateIsReportedWithTheFixedText) {
  bool ran = false;
  // 2^62 bytes is more than an address space can hold, so thread creation fails. On Windows the
  // size is refused earlier, because it exceeds the largest unsigned int.
  auto result = runOnThread([&] { ran = true; }, std::size_t(1) << 62);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "unable to create thread with 8MiB stack");
  EXPECT_FALSE(ran);
}

// A window system that records what the host asks of it and runs queued requests when
// the loop "runs".
class FakeShell final : public shell::Shell {
 public:
  // An empty startError means success; a test that wants a failure sets the text before build is
  // called.
  std::expected<void, std::string> start() override {
    if (!startError.empty()) return std::unexpected(startError);
    return {};
  }
  // onReady comes first, so whatever the host sets up there exists before the first queued task. A
  // task that requests an exit only stores the code: the tasks queued after it still run, and the
  // last code stored is the one returned.
  int run(std::function<void()> onReady) override {
    running = true;
    onReady();
    for (auto& task : tasks) task();
    running = false;
    // From here on post and requestExit refuse, as a window system whose loop is over would.
    ended = true;
    return exitCode;
  }
  // Each call overwrites lastProfile, while the labels add up in creation order.
  std::expected<void, std::string> createWindow(const config::WindowSettings& s, const shell::Profile& profile,
                                                const shell::WindowIcon&, const shell::WebViewHooks&) override {
    windows.push_back(s.label);
    lastProfile = profile;
    return {};
  }
  bool post(std::function<void()> task) override {
    if (ended) return false;
    tasks.push_back(std::move(task));
    return true;
  }
  bool requestExit(int code) override {
    if (ended) return false;
    exitCode = code;
    return true;
  }

  std::string startError;
  std::vector<std::string> windows;
  shell::Profile lastProfile;
  std::deque<std::function<void()>> tasks;
  bool running = false, ended = false;
  int exitCode = 0;
};

// Writes one log entry per initialization, before it reports its configured failure, so a plug-in
// that fails still shows in the log. The log is borrowed and has to outlive the plug-in; an empty
// failure text means success.
class RecordingPlugin final : public bridge::Plugin {
 public:
  RecordingPlugin(std::string name, std::vector<std::string>* log, std::string failure = {})
      : name_(std::move(name)), log_(log), failure_(std::move(failure)) {}
  std::string_view name() const override { return name_; }
  std::expected<void, std::string> initialize(bridge::AppHandle&, const bridge::Json& settings) override {
    // A null settings value tells that the plug-in got no entry of its own: "process" without one
    // is logged as "process:null", "updater" with one as "updater:settings".
    log_->push_back(name_ + (settings.is_null() ? ":null" : ":settings"));
    if (!failure_.empty()) return std::unexpected(failure_);
    return {};
  }
  bool handle(bridge::Invocation&) override { return false; }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  std::string failure_;
};

// Built from the real compiled settings, so the expectations below about the updater's settings,
// the window label and the profile folder change with those constants.
AppContext testContext() {
  auto context = createContext(config::compiledSettings());
  EXPECT_TRUE(context.has_value());
  return *context;
}

// The log holds only the three recorders, since the built-ins do not write to it;
// initializationOrder has to list the built-ins in front of them.
TEST(Application, InitializesBuiltinsThenPluginsInOrderWithTheirSettings) {
  std::vector<std::string> log;
  bridge::PluginRegistry registry;
  for (const char* name : {"notification", "process", "updater"})
    ASSERT_TRUE(registry.add(std::make_shared<RecordingPlugin>(name, &log)));
  Application app(testContext(), std::move(registry), std::make_unique<FakeShell>(), {"prog"});
  ASSERT_TRUE(app.build().has_value());
  EXPECT_EQ(log, (std::vector<std::string>{"notification:null", "process:null", "updater:settings"}));
  std::vector<std::string> expected = builtinPluginNames();
  expected.insert(expected.end(), {"notification", "process", "updater"});
  EXPECT_EQ(app.initializationOrder(), expected);
}

// The second of three plug-ins refuses. Its own entry is the last in the log, the third is not
// reached, its text comes back unchanged, and no window has been created.
TEST(Application, StopsAtTheFirstPluginThatFails) {
  std::vector<std::string> log;
  bridge::PluginRegistry registry;
  ASSERT_TRUE(registry.add(std::make_shared<RecordingPlugin>("notification", &log)));
  ASSERT_TRUE(registry.add(std::make_shared<RecordingPlugin>("process", &log, "process refused")));
  ASSERT_TRUE(registry.add(std::make_shared<RecordingPlugin>("updater", &log)));
  auto shell = std::make_unique<FakeShell>();
  // Ownership moves into the Application below; this pointer stays usable only as long as that
  // object lives.
  FakeShell* raw = shell.get();
  Application app(testContext(), std::move(registry), std::move(shell), {"prog"});
  auto built = app.build();
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "process refused");
  EXPECT_EQ(log, (std::vector<std::string>{"notification:null", "process:null"}));
  EXPECT_TRUE(raw->windows.empty());
}

// The text from the window system's start has to come out of build unchanged.
TEST(Application, WindowSystemFailureStopsTheBuild) {
  auto shell = std::make_unique<FakeShell>();
  shell->startError = "cannot open display";
  Application app(testContext(), {}, std::move(shell), {"prog"});
  EXPECT_EQ(app.build().error(), "cannot open display");
}

TEST(Application, CreatesTheMainWindowInTheProfileFolderAndReturnsTheExitCode) {
  auto shell = std::make_unique<FakeShell>();
  FakeShell* raw = shell.get();
  Application app(testContext(), {}, std::move(shell), {"prog"});
  ASSERT_TRUE(app.build().has_value());
  bool released = false;
  app.addReleaser([&] { released = true; });
  // Queued straight into the fake before run, so the exit request is made from inside the loop,
  // where the window system still accepts it.
  raw->tasks.push_back([&] { ASSERT_TRUE(app.requestExit(3).has_value()); });
  EXPECT_EQ(app.run(), 3);
  EXPECT_EQ(raw->windows, std::vector<std::string>{"main"});
  // Only the last folder is compared, since what comes before it depends on the machine and the
  // user.
  EXPECT_TRUE(raw->lastProfile.dataDirectory.ends_with("/com.veltrax.orvane-terminal"));
  EXPECT_TRUE(released);
  EXPECT_FALSE(app.requestExit(0).has_value()) << "the loop has ended";
}

// A gate that tasks wait at until it is opened.
class Gate {
 public:
  // The flag changes under the mutex, so a waiter cannot miss it between its check and its sleep.
  // The lock is released before the notify so that woken threads need not wait for it. The gate
  // does not close again: opening it twice is harmless, and later waits pass at once.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers both a spurious wake-up and a gate that was opened before the wait
    // began.
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// An upper limit for waits that should succeed. They return as soon as the result is there, so a
// generous value costs time only when a test fails.
constexpr auto kPatience = std::chrono::seconds(10);

// With a single worker, the second task can run only if that thread survived the exception of the
// first. The promise carries the reported text to the test and takes one value, so the handler may
// be called just once here.
TEST(WorkerPool, ATaskThatThrowsIsReportedAndThePoolGoesOn) {
  std::promise<std::string> fault;
  WorkerPool pool(1, [&](std::string_view what) { fault.set_value(std::string(what)); });
  std::promise<void> after;
  pool.post([] { throw std::runtime_error("broken task"); });
  pool.post([&] { after.set_value(); });
  auto reported = fault.get_future();
  ASSERT_EQ(reported.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(reported.get(), "broken task");
  EXPECT_EQ(after.get_future().wait_for(kPatience), std::future_status::ready) << "the same thread runs the next task";
}

// The only worker is held at the gate, which keeps the second task in the queue while stop is
// called.
TEST(WorkerPool, StopWaitsForRunningTasksDropsQueuedOnesAndRefusesNewOnes) {
  WorkerPool pool(1);
  Gate gate;
  std::promise<void> started;
  std::atomic<bool> finished{false}, queuedRan{false};
  pool.post([&] {
    started.set_value();
    gate.wait();
    finished = true;
  });
  pool.post([&] { queuedRan = true; });
  // Without this wait, stop could find the first task still queued and drop it, and there would be
  // no running task to wait for.
  started.get_future().wait();
  // stop blocks until the running task ends, so it needs a thread of its own while this one opens
  // the gate.
  auto stopping = std::async(std::launch::async, [&] { pool.stop(); });
  EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "stop returned while a task was still running";
  gate.open();
  ASSERT_EQ(stopping.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(queuedRan);
  EXPECT_FALSE(pool.post([&] { queuedRan = true; }));
}

// A full queue refuses at once, without waiting for a worker, and a page command whose task
// was refused is answered with an error rather than left waiting.
TEST(WorkerPool, AFullQueueRefusesAtOnceAndTheRefusedCommandIsAnswered) {
  // The queue limit is 2 and the running task does not count towards it: one task runs, two wait,
  // and the next post is refused.
  WorkerPool pool(1, {}, 2);
  Gate gate;
  std::promise<void> started;
  std::atomic<int> ran{0};
  pool.post([&] {
    started.set_value();
    gate.wait();
  });
  // The first task must have left the queue before the next posts, or it would take one of the two
  // places.
  started.get_future().wait();
  EXPECT_TRUE(pool.post([&] { ++ran; }));
  EXPECT_TRUE(pool.post([&] { ++ran; }));

  std::vector<bridge::CallOutcome> answers;
  {
    // The responder answers with an error once its last copy is gone without a result. The refused
    // task destroys its copy at once, and the end of this block destroys the original, which gives
    // exactly one answer.
    bridge::Responder responder([&](bridge::CallOutcome outcome) { answers.push_back(std::move(outcome)); });
    EXPECT_FALSE(pool.post([copy = responder] { copy.resolve(true); }));
    EXPECT_TRUE(answers.empty()) << "the call's own copy is still held";
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].isError());
  EXPECT_EQ(answers[0].json, R"("the request was not answered")");

  gate.open();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Both queued tasks must have run before the pool goes away, because stopping it drops what is
  // still queued.
  while (ran.load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ran.load(), 2) << "the queued tasks ran";
}

// A plug-in whose tasks wait on something that only its shutdown ends, as an update
// check waits on a stalled server until its transfer is cancelled.
class WaitingPlugin final : public bridge::Plugin {
 public:
  std::string_view name() const override { return "waiting"; }
  std::expected<void, std::string> initialize(bridge::AppHandle& app, const bridge::Json&) override {
    app_ = &app;
    return {};
  }
  bool handle(bridge::Invocation&) override { return false; }
  // Nothing else opens the gate during the exit sequence, so workers held there can be joined only
  // after this call.
  void shutdown() override { gate.open(); }

  // Starts `count` tasks on the blocking lane and returns when all of them are waiting.
  void startWaiting(int count) {
    // Each task counts itself before it waits, so reaching `count` means that many workers are
    // held at the same time. This needs a closed gate and at least `count` blocking workers;
    // otherwise the loop below may not see the full number.
    for (int i = 0; i < count; ++i)
      app_->spawnBlocking([this] {
        ++waiting;
        gate.wait();
        --waiting;
        ++finished;
      });
    while (waiting.load() < count) std::this_thread::yield();
  }

  Gate gate;
  std::atomic<int> waiting{0}, finished{0};

 private:
  bridge::AppHandle* app_ = nullptr;
};

TEST(Application, LongTasksDoNotHoldUpShortOnes) {
  bridge::PluginRegistry registry;
  auto plugin = std::make_shared<WaitingPlugin>();
  ASSERT_TRUE(registry.add(plugin));
  Application app(testContext(), std::move(registry), std::make_unique<FakeShell>(), {"prog"});
  ASSERT_TRUE(app.build().has_value());
  // Four long tasks, as many as there are short-task workers.
  plugin->startWaiting(4);
  // If both kinds of task shared four workers, all of them would now be held and this promise
  // would stay unset until the patience ran out.
  std::promise<void> shortTask;
  app.spawn([&] { shortTask.set_value(); });
  EXPECT_EQ(shortTask.get_future().wait_for(kPatience), std::future_status::ready);
  plugin->gate.open();
}

// The tasks can end only through the plug-in's shutdown. That run returns at all shows the
// shutdown comes before the join, and the count of 4 shows the join comes before the return.
TEST(Application, TheExitSequenceEndsAndJoinsTheWorkersBeforeItReturns) {
  bridge::PluginRegistry registry;
  auto plugin = std::make_shared<WaitingPlugin>();
  ASSERT_TRUE(registry.add(plugin));
  auto shell = std::make_unique<FakeShell>();
  FakeShell* raw = shell.get();
  Application app(testContext(), std::move(registry), std::move(shell), {"prog"});
  ASSERT_TRUE(app.build().has_value());
  raw->tasks.push_back([&] {
    plugin->startWaiting(4);
    ASSERT_TRUE(app.requestExit(0).has_value());
  });
  EXPECT_EQ(app.run(), 0);
  // Nothing is left running that could touch what the process tears down at exit.
  EXPECT_EQ(plugin->finished.load(), 4);
}

// Counts its shutdowns, and at the first one asks for more work, as a plug-in whose
// transfer ends with a follow-up task would.
class ShutdownProbe final : public bridge::Plugin {
 public:
  std::string_view name() const override { return "probe"; }
  std::expected<void, std::string> initialize(bridge::AppHandle& app, const bridge::Json&) override {
    app_ = &app;
    return {};
  }
  bool handle(bridge::Invocation&) override { return false; }
  void shutdown() override {
    // A second call is only counted, so the follow-up task is tried once.
    if (++shutdowns > 1) return;
    // The promise is shared because std::function needs a copyable closure. The local pointer also
    // matters: if a refused task held the last one, its destruction would make the future ready
    // with a broken promise, and the task would look as if it had run.
    auto ran = std::make_shared<std::promise<void>>();
    followUpRan = ran->get_future();
    app_->spawnBlocking([ran] { ran->set_value(); });
    // An idle worker would take the task at once if it were accepted.
    lateTaskRan = followUpRan.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
  }

  int shutdowns = 0;
  bool lateTaskRan = false;
  std::future<void> followUpRan;

 private:
  bridge::AppHandle* app_ = nullptr;
};

// The inner block destroys the Application before the checks, so a repeated shutdown from the
// destructor would be counted. The test's own shared pointer keeps the probe alive past that
// point.
TEST(Application, TheExitSequenceShutsEachPluginDownOnceAfterTheWorkersStopTakingWork) {
  bridge::PluginRegistry registry;
  auto probe = std::make_shared<ShutdownProbe>();
  ASSERT_TRUE(registry.add(probe));
  {
    auto shell = std::make_unique<FakeShell>();
    FakeShell* raw = shell.get();
    Application app(testContext(), std::move(registry), std::move(shell), {"prog"});
    ASSERT_TRUE(app.build().has_value());
    // Starts the blocking workers, so that one is idle when the plug-in shuts down.
    std::promise<void> warm;
    app.spawnBlocking([&] { warm.set_value(); });
    ASSERT_EQ(warm.get_future().wait_for(kPatience), std::future_status::ready);
    raw->tasks.push_back([&] { ASSERT_TRUE(app.requestExit(0).has_value()); });
    EXPECT_EQ(app.run(), 0);
  }
  EXPECT_EQ(probe->shutdowns, 1) << "run and the destructor both shut the plug-ins down";
  EXPECT_FALSE(probe->lateTaskRan) << "work was still taken while the plug-ins shut down";
}

#ifdef _WIN32
// The relaunch test's probe, copied into a folder with a space in its name, as an installed
// copy's folder has; removed again when the test ends.
class RelaunchProbe : public ::testing::Test {
 protected:
  // A folder left by an interrupted run is removed first, because create_directories returns false
  // for one that already exists. The probe is expected next to the test's own executable.
  void SetUp() override {
    const auto self = selfpath::processExecutablePath().get();
    ASSERT_TRUE(self.has_value()) << self.error();
    std::filesystem::remove_all(folder_);
    ASSERT_TRUE(std::filesystem::create_directories(folder_));
    std::filesystem::copy_file(std::filesystem::path(*self).parent_path() / "relaunch_probe.exe", program_);
  }
  // The error code overload keeps a failed removal from throwing, for example while Windows still
  // holds the probe's executable in use.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Starts the probe as the relaunch starts the program, and waits for its report.
  std::string report(const std::string& mode, const std::vector<std::string>& arguments) {
    // The successor receives the mode, the path of its report and then the arguments under test.
    const std::filesystem::path result = folder_ / "report";
    std::vector<std::string> all{mode, result.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto spawned = spawnDetached(program_.string(), all);
    EXPECT_TRUE(spawned.has_value()) << spawned.error();
    // 500 tries 20 ms apart give about ten seconds. The first successful open is taken as the
    // whole report, so the file must be complete by the time it can be opened.
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(result, std::ios::binary);
      if (in) return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the successor never reported";
    return {};
  }

  // Must stay declared before program_, whose initializer uses it.
  const std::filesystem::path folder_ = std::filesystem::temp_directory_path() / "orvane relaunch test";
  const std::filesystem::path program_ = folder_ / "Orvane Terminal.exe";
};

// The successor reads its arguments back from the command line the relaunch wrote; one split
// wrongly would start the program with other arguments than it had.
TEST_F(RelaunchProbe, TheSuccessorGetsEveryArgumentBackUnchanged) {
  // The list covers the hard cases of quoting: an empty argument exists only through its quotes, a
  // backslash at the end of a quoted argument must not escape the closing quote, and the last
  // entry has to survive the conversion to UTF-16.
  const std::vector<std::string> arguments{
      "plain",
      "two words",
      "",
      "tab\there",
      "a \"quoted\" word",
      "trailing backslash\\",
      "C:\\Program Files\\Orvane Terminal\\",
      "\\\\server\\share",
      "back\\\"slash",
      "/flag",
      "\u00fcnic\u00f8de \u20ac",
  };
  const std::string listed = report("arguments", arguments);
  std::vector<std::string> received;
  // Each reported argument ends with a NUL, which no argument can contain. Two NULs in a row give
  // back the empty argument: "a", NUL, NUL, "b", NUL is read as "a", "" and "b".
  for (std::size_t start = 0, end; (end = listed.find('\0', start)) != std::string::npos; start = end + 1)
    received.push_back(listed.substr(start, end - start));
  EXPECT_EQ(received, arguments);
}

// A handle the program holds open and inheritable (the C runtime opens files so) stays out of
// the successor, as descriptors do on Linux.
TEST_F(RelaunchProbe, TheSuccessorInheritsNoHandle) {
  const std::filesystem::path file = folder_ / "held";
  const int fd = _wopen(file.wstring().c_str(), _O_CREAT | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  // An inherited handle keeps its numeric value in the new process, so the probe can test this
  // very number. The file stays open until the report is in.
  const auto handle = static_cast<std::uintptr_t>(_get_osfhandle(fd));
  EXPECT_EQ(report("handle", {std::to_string(handle)}), "closed");
  _close(fd);
}

// The system's own reason comes back, for the error the failed start left: a missing folder
// and a missing file in a folder that is there are told apart.
TEST(Relaunch, SpawnFailureIsReported) {
  constexpr int kFileNotFound = 2, kPathNotFound = 3;
  const std::string folder = std::filesystem::temp_directory_path().string();
  const struct {
    std::string program;
    int error;
  } cases[] = {
      {"C:\\nonexistent\\orvane-terminal.exe", kPathNotFound},
      {folder + "\\orvane-terminal-missing.exe", kFileNotFound},
  };
  for (const auto& c : cases) {
    auto spawned = spawnDetached(c.program, {"a", "b c"});
    ASSERT_FALSE(spawned.has_value()) << c.program;
    // The expected text comes from the same system category as the actual one, so the comparison
    // holds in whatever language the system reports its errors.
    EXPECT_EQ(spawned.error(), std::system_category().message(c.error)) << c.program;
  }
}
#else
TEST(Relaunch, TheSuccessorHoldsNoDescriptorButTheStandardOnes) {
  char folder[] = "/tmp/orvane-relaunch-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string result = std::string(folder) + "/result";
  // A descriptor without close-on-exec, as a library may leave one.
  const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);
  ASSERT_EQ(leaked, 57);
  // `$$` is the shell's own process id, so the list shows the shell's descriptors and not those of
  // ls. The list is written under a temporary name and then renamed, so the poll below sees either
  // no file or a complete one.
  ASSERT_TRUE(spawnDetached(
      "/bin/sh", {"-c", "ls /proc/$$/fd > '" + result + ".tmp' && mv '" + result + ".tmp' '" + result + "'"}));
  std::string listed;
  for (int i = 0; i < 500 && listed.empty(); ++i) {
    std::ifstream in(result);
    // The list contains no NUL, so this reads the whole file with its line breaks, which the
    // number extraction below skips.
    std::getline(in, listed, '\0');
    if (listed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(leaked);
  std::filesystem::remove_all(folder);
  std::istringstream fds(listed);
  std::vector<int> open;
  for (int fd; fds >> fd;) open.push_back(fd);
  // The shell's own "ls" pipeline may hold a descriptor of its own above 2, never ours.
  EXPECT_FALSE(open.empty()) << "the successor never reported";
  EXPECT_EQ(std::count(open.begin(), open.end(), 57), 0) << listed;
}

// posix_spawn returns the error number itself, and spawnDetached turns it into the system's text
// for a missing file.
TEST(Relaunch, SpawnFailureIsReported) {
  auto spawned = spawnDetached("/nonexistent/orvane-terminal", {"a", "b c"});
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error(), "No such file or directory");
}

#endif

}  // namespace
}  // namespace orvane::host
