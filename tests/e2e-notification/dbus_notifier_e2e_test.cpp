// The D-Bus notifier against a notification server of our own on a private session bus.
// The test process starts that bus itself, without service activation, so no case can
// reach the desktop of whoever runs it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/dbus-notifier/dbus_notifier.hpp"

extern char** environ;

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using notification::DesktopNotification;

// A bus daemon of our own for the whole test process; DBUS_SESSION_BUS_ADDRESS points at
// it while the tests run.
class PrivateSessionBus : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/orvane-bus-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::ofstream(dir_ / "bus.conf") << "<busconfig><type>session</type><listen>unix:dir=" << dir_.string()
                                     << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                     << "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                     << "<allow own=\"*\"/></policy></busconfig>";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string config = "--config-file=" + (dir_ / "bus.conf").string();
    std::vector<std::string> args = {ORVANE_DBUS_DAEMON, config, "--nofork", "--print-address"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0) << "cannot start " << ORVANE_DBUS_DAEMON;

    std::string address;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    ASSERT_FALSE(address.empty()) << "the bus daemon printed no address";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

[[maybe_unused]] ::testing::Environment* const privateBus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

// Our notification server as a child process, owning the notification name until destroyed.
class NotificationServer {
 public:
  explicit NotificationServer(bool announceMarkup) {
    char pattern[] = "/tmp/orvane-notify-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::vector<std::string> args = {ORVANE_NOTIFICATION_SERVER, "--record", (dir_ / "record").string(), "--ready",
                                     (dir_ / "ready").string()};
    if (announceMarkup) args.push_back("--markup");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }

  ~NotificationServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // True once the server owns the name, within a few seconds.
  bool waitUntilReady() const {
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      if (fs::exists(dir_ / "ready")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Every Notify call so far, in order.
  std::vector<json> records() const {
    std::vector<json> calls;
    std::ifstream in(dir_ / "record");
    for (std::string line; std::getline(in, line);) calls.push_back(json::parse(line));
    return calls;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

selfpath::ExecutablePath& workingPath() {
  static selfpath::ExecutablePath path(
      []() -> std::expected<std::string, std::string> { return std::string("/usr/bin/orvane-terminal"); });
  return path;
}

// Delivers on the calling thread, so the call has reached the server when deliver() returns.
DBusNotifier inlineNotifier() {
  return DBusNotifier([](std::function<void()> task) { task(); }, workingPath());
}

DesktopNotification notificationWith(std::optional<std::string> title, std::optional<std::string> body,
                                     std::optional<std::string> sound = std::nullopt) {
  return {"com.veltrax.orvane-terminal", std::move(title), std::move(body), "icon.png", std::move(sound)};
}

class DBusNotifierE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed bus start must not let a case fall through to the desktop's own bus.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(address && std::string(address).find("/tmp/orvane-bus-") != std::string::npos)
        << "the private bus is not running";
  }
};

TEST_F(DBusNotifierE2E, PlainServerReceivesTheNotificationAsSent) {
  NotificationServer server(false);
  ASSERT_TRUE(server.waitUntilReady());

  ASSERT_TRUE(inlineNotifier().deliver(notificationWith("Hi", "x <b>&</b>")));

  auto calls = server.records();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], json::parse(R"({
    "app_name": "Orvane Terminal", "replaces_id": 0, "app_icon": "", "summary": "Hi", "body": "x <b>&</b>",
    "actions": [], "hints": {"desktop-entry": "com.veltrax.orvane-terminal", "suppress-sound": true},
    "expire_timeout": -1
  })"));
}

TEST_F(DBusNotifierE2E, MarkupServerGetsAnEscapedBody) {
  NotificationServer server(true);
  ASSERT_TRUE(server.waitUntilReady());

  ASSERT_TRUE(inlineNotifier().deliver(notificationWith("<Hi>", "x <b>&</b> \"q\"", "Mail")));
  ASSERT_TRUE(inlineNotifier().deliver(notificationWith(std::nullopt, std::nullopt, "Default")));

  auto calls = server.records();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["summary"], "<Hi>");
  EXPECT_EQ(calls[0]["body"], "x &lt;b&gt;&amp;&lt;/b&gt; &quot;q&quot;");
  EXPECT_EQ(calls[0]["hints"], json::parse(R"({"desktop-entry": "com.veltrax.orvane-terminal",
                                               "sound-name": "message-new-email"})"));
  EXPECT_EQ(calls[1]["summary"], "");
  EXPECT_EQ(calls[1]["body"], "");
  EXPECT_EQ(calls[1]["hints"], json::parse(R"({"desktop-entry": "com.veltrax.orvane-terminal"})"));
}

TEST_F(DBusNotifierE2E, DeliveryIsDetachedFromTheCaller) {
  NotificationServer server(false);
  ASSERT_TRUE(server.waitUntilReady());
  std::vector<std::function<void()>> queued;
  DBusNotifier notifier([&](std::function<void()> task) { queued.push_back(std::move(task)); }, workingPath());

  ASSERT_TRUE(notifier.deliver(notificationWith("Hi", "x")));
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_TRUE(server.records().empty());

  queued[0]();
  EXPECT_EQ(server.records().size(), 1u);
}

TEST_F(DBusNotifierE2E, MissingServerOrBusIsSilent) {
  // No server owns the name on this bus.
  ASSERT_TRUE(inlineNotifier().deliver(notificationWith("Hi", "x")));

  std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-bus", 1);
  auto delivered = inlineNotifier().deliver(notificationWith("Hi", "x"));
  ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  EXPECT_TRUE(delivered);
}

TEST_F(DBusNotifierE2E, ExecutablePathFailureIsTheOnlyReportedError) {
  NotificationServer server(false);
  ASSERT_TRUE(server.waitUntilReady());
  selfpath::ExecutablePath missing([]() -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("No such file or directory"));
  });
  int spawned = 0;
  DBusNotifier notifier([&](std::function<void()>) { ++spawned; }, missing);

  EXPECT_EQ(notifier.deliver(notificationWith("Hi", "x")), std::unexpected(std::string("No such file or directory")));
  EXPECT_EQ(spawned, 0);
  EXPECT_TRUE(server.records().empty());
}

}  // namespace
}  // namespace orvane::platform
