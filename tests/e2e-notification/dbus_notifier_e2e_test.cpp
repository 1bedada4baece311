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

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/log/log.hpp"
#include "platform/dbus-notifier/dbus_notifier.hpp"

extern char** environ;

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using notification::DesktopNotification;

// A bus daemon of our own: address() is where it listens, until it is destroyed.
class BusDaemon {
 public:
  BusDaemon() {
    char pattern[] = "/tmp/orvane-bus-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::ofstream(dir_ / "bus.conf") << "<busconfig><type>session</type><listen>unix:dir=" << dir_.string()
                                     << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                     << "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                     << "<allow own=\"*\"/></policy></busconfig>";
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string config = "--config-file=" + (dir_ / "bus.conf").string();
    std::vector<std::string> args = {ORVANE_DBUS_DAEMON, config, "--nofork", "--print-address"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char c;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
  }

  ~BusDaemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const std::string& address() const { return address_; }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// The bus of the whole test process; DBUS_SESSION_BUS_ADDRESS points at it while the tests
// run.
class PrivateSessionBus : public ::testing::Environment {
 public:
  void SetUp() override {
    bus_ = std::make_unique<BusDaemon>();
    ASSERT_FALSE(bus_->address().empty()) << "cannot start " << ORVANE_DBUS_DAEMON;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  }

  void TearDown() override { bus_.reset(); }

 private:
  std::unique_ptr<BusDaemon> bus_;
};

[[maybe_unused]] ::testing::Environment* const privateBus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

// What our notification server lists among its capabilities.
struct Announces {
  bool markup = false;
  bool actions = false;
};

// Our notification server as a child process, owning the notification name until destroyed.
class NotificationServer {
 public:
  explicit NotificationServer(Announces announces = {}) {
    char pattern[] = "/tmp/orvane-notify-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::vector<std::string> args = {ORVANE_NOTIFICATION_SERVER, "--record", (dir_ / "record").string(), "--ready",
                                     (dir_ / "ready").string()};
    if (announces.markup) args.push_back("--markup");
    if (announces.actions) args.push_back("--actions");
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

// A connection of the test's own to the bus the tests run on, as another program has one.
struct Connection {
  Connection() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
  }
  ~Connection() {
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  }

  // A user's click as the notification server reports it.
  bool click(std::uint32_t id, const std::string& action, const std::string& token) const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.orvane.test.NotificationRecorder",
        "Invoke", g_variant_new("(uss)", id, action.c_str(), token.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    if (!reply) {
      ADD_FAILURE() << (error ? error->message : "no reply");
      g_clear_error(&error);
      return false;
    }
    g_variant_unref(reply);
    return true;
  }

  GDBusConnection* bus = nullptr;
};

// The service sends and listens on the main loop; a test turns that loop until `done` holds.
bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void runLoopFor(std::chrono::milliseconds time) {
  runLoopUntil([] { return false; }, time);
}

selfpath::ExecutablePath& workingPath() {
  static selfpath::ExecutablePath path(
      []() -> std::expected<std::string, std::string> { return std::string("/usr/bin/orvane-terminal"); });
  return path;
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

  // Each case has a service, and so a connection, of its own.
  std::shared_ptr<NotificationService> service_ = NotificationService::create();
  DBusNotifier notifier_{service_, workingPath()};
};

TEST_F(DBusNotifierE2E, PlainServerReceivesTheNotificationAsSent) {
  NotificationServer server;
  ASSERT_TRUE(server.waitUntilReady());

  ASSERT_TRUE(notifier_.deliver(notificationWith("Hi", "x <b>&</b>")));
  // Handed to the main loop: nothing has been sent yet.
  EXPECT_TRUE(server.records().empty());
  ASSERT_TRUE(runLoopUntil([&] { return server.records().size() == 1; }));

  json call = server.records()[0];
  EXPECT_TRUE(call["sender"].get<std::string>().starts_with(":")) << call;
  call.erase("sender");
  EXPECT_EQ(call, json::parse(R"({
    "id": 1, "app_name": "Orvane Terminal", "replaces_id": 0, "app_icon": "", "summary": "Hi", "body": "x <b>&</b>",
    "actions": [], "hints": {"desktop-entry": "com.veltrax.orvane-terminal", "suppress-sound": true},
    "expire_timeout": -1
  })"));
}

TEST_F(DBusNotifierE2E, MarkupServerGetsAnEscapedBodyInTheOrderSent) {
  NotificationServer server({.markup = true});
  ASSERT_TRUE(server.waitUntilReady());

  ASSERT_TRUE(notifier_.deliver(notificationWith("<Hi>", "x <b>&</b> \"q\"", "Mail")));
  ASSERT_TRUE(notifier_.deliver(notificationWith(std::nullopt, std::nullopt, "Default")));
  ASSERT_TRUE(runLoopUntil([&] { return server.records().size() == 2; }));

  auto calls = server.records();
  EXPECT_EQ(calls[0]["summary"], "<Hi>");
  EXPECT_EQ(calls[0]["body"], "x &lt;b&gt;&amp;&lt;/b&gt; &quot;q&quot;");
  EXPECT_EQ(calls[0]["hints"], json::parse(R"({"desktop-entry": "com.veltrax.orvane-terminal",
                                               "sound-name": "message-new-email"})"));
  EXPECT_EQ(calls[1]["summary"], "");
  EXPECT_EQ(calls[1]["body"], "");
  EXPECT_EQ(calls[1]["hints"], json::parse(R"({"desktop-entry": "com.veltrax.orvane-terminal"})"));
  // One connection carries them all, so the server's signals about them can come back.
  EXPECT_EQ(calls[0]["sender"], calls[1]["sender"]);
}

TEST_F(DBusNotifierE2E, DeliveryFromAnotherThreadReturnsAtOnce) {
  NotificationServer server;
  ASSERT_TRUE(server.waitUntilReady());
  std::thread worker([&] { EXPECT_TRUE(notifier_.deliver(notificationWith("From a worker", "x"))); });
  worker.join();
  ASSERT_TRUE(runLoopUntil([&] { return server.records().size() == 1; }));
  EXPECT_EQ(server.records()[0]["summary"], "From a worker");
}

TEST_F(DBusNotifierE2E, MissingServerOrBusIsSilent) {
  // No server owns the name on this bus.
  ASSERT_TRUE(notifier_.deliver(notificationWith("Hi", "x")));
  runLoopFor(std::chrono::milliseconds(300));

  std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-bus", 1);
  auto service = NotificationService::create();
  DBusNotifier elsewhere(service, workingPath());
  auto delivered = elsewhere.deliver(notificationWith("Hi", "x"));
  runLoopFor(std::chrono::milliseconds(300));
  ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  EXPECT_TRUE(delivered);

  // The service tries again with the next notification, and a server that came meanwhile
  // gets it.
  NotificationServer server;
  ASSERT_TRUE(server.waitUntilReady());
  ASSERT_TRUE(elsewhere.deliver(notificationWith("Later", "x")));
  ASSERT_TRUE(runLoopUntil([&] { return server.records().size() == 1; }));
}

TEST_F(DBusNotifierE2E, ExecutablePathFailureIsTheOnlyReportedError) {
  NotificationServer server;
  ASSERT_TRUE(server.waitUntilReady());
  selfpath::ExecutablePath missing([]() -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("No such file or directory"));
  });
  DBusNotifier notifier(service_, missing);

  EXPECT_EQ(notifier.deliver(notificationWith("Hi", "x")), std::unexpected(std::string("No such file or directory")));
  runLoopFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(server.records().empty());
}

TEST_F(DBusNotifierE2E, AClickOnANotificationActivatesTheProgramOnlyWhenTheServerSaysSo) {
  NotificationServer server({.actions = true});
  ASSERT_TRUE(server.waitUntilReady());
  std::vector<std::string> activations;
  service_->setActivation([&](const std::string& token) { activations.push_back(token); });

  ASSERT_TRUE(notifier_.deliver(notificationWith("Hi", "x")));
  ASSERT_TRUE(runLoopUntil([&] { return server.records().size() == 1; }));
  const json call = server.records()[0];
  EXPECT_EQ(call["actions"], json::parse(R"(["default", "Show"])"));
  const auto id = call["id"].get<std::uint32_t>();

  // Another program on the bus sends what looks like the server's signal: nothing happens.
  Connection other;
  ASSERT_TRUE(g_dbus_connection_emit_signal(other.bus, nullptr, "/org/freedesktop/Notifications",
                                            "org.freedesktop.Notifications", "ActionInvoked",
                                            g_variant_new("(us)", id, "default"), nullptr));
  g_dbus_connection_flush_sync(other.bus, nullptr, nullptr);
  runLoopFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(activations.empty());

  // The user clicks: the server sends the activation token, then the action.
  ASSERT_TRUE(other.click(id, "default", "token_TIME1234"));
  ASSERT_TRUE(runLoopUntil([&] { return activations.size() == 1; }));
  EXPECT_EQ(activations[0], "token_TIME1234");

  // An action the notification does not have does nothing.
  ASSERT_TRUE(other.click(id, "open", ""));
  runLoopFor(std::chrono::milliseconds(300));
  EXPECT_EQ(activations.size(), 1u);
}

TEST_F(DBusNotifierE2E, ANotificationsOwnActionsReachItsHandler) {
  NotificationServer server({.actions = true});
  ASSERT_TRUE(server.waitUntilReady());
  std::vector<std::string> clicks;
  service_->send(notificationWith("Downloaded a.csv", "x"), {{"open", "Open"}, {"show", "Show in folder"}},
                 [&](const std::string& key, const std::string& token) { clicks.push_back(key + "|" + token); });
  ASSERT_TRUE(runLoopUntil([&] { return server.records().size() == 1; }));
  const json call = server.records()[0];
  EXPECT_EQ(call["actions"], json::parse(R"(["default", "Show", "open", "Open", "show", "Show in folder"])"));

  Connection user;
  ASSERT_TRUE(user.click(call["id"], "show", ""));
  ASSERT_TRUE(user.click(call["id"], "open", "t"));
  ASSERT_TRUE(runLoopUntil([&] { return clicks.size() == 2; }));
  EXPECT_EQ(clicks, (std::vector<std::string>{"show|", "open|t"}));
}

TEST_F(DBusNotifierE2E, ServersWithoutActionsGetNone) {
  NotificationServer server;
  ASSERT_TRUE(server.waitUntilReady());
  service_->send(notificationWith("Downloaded a.csv", "x"), {{"open", "Open"}}, [](const auto&, const auto&) {});
  ASSERT_TRUE(runLoopUntil([&] { return server.records().size() == 1; }));
  EXPECT_EQ(server.records()[0]["actions"], json::array());
}

TEST_F(DBusNotifierE2E, ABusThatGoesAwayEndsNothingAndANewOneIsUsed) {
  const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  auto bus = std::make_unique<BusDaemon>();
  ASSERT_FALSE(bus->address().empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  auto service = NotificationService::create();
  {
    NotificationServer server;
    ASSERT_TRUE(server.waitUntilReady());
    service->send(notificationWith("First bus", "x"));
    ASSERT_TRUE(runLoopUntil([&] { return server.records().size() == 1; }));
  }
  // The bus ends; a connection that ends the process with it would end this test here.
  bus.reset();
  runLoopFor(std::chrono::milliseconds(300));

  ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  NotificationServer server;
  ASSERT_TRUE(server.waitUntilReady());
  service->send(notificationWith("Second bus", "x"));
  ASSERT_TRUE(runLoopUntil([&] { return server.records().size() == 1; }));
  EXPECT_EQ(server.records()[0]["summary"], "Second bus");
}

// A page that raises notifications in a loop reaches the desktop with a burst only, and
// standard error hears of the rest in one line.
TEST_F(DBusNotifierE2E, AFloodReachesTheServerAsOneBurstWithOneLine) {
  NotificationServer server;
  ASSERT_TRUE(server.waitUntilReady());
  std::vector<std::string> lines;
  log::setSink([&](log::Level level, std::string_view line) {
    if (level == log::Level::Error) lines.emplace_back(line);
  });
  const NotificationBudget::Limits limits;
  for (int i = 0; i < 50; ++i) service_->send(notificationWith("Flood " + std::to_string(i), "x"));
  const bool burstArrived = runLoopUntil([&] { return server.records().size() >= limits.burst; });
  runLoopFor(std::chrono::milliseconds(200));
  log::setSink({});
  ASSERT_TRUE(burstArrived);
  EXPECT_EQ(server.records().size(), limits.burst);
  EXPECT_EQ(server.records().back()["summary"], "Flood " + std::to_string(limits.burst - 1));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "a notification was dropped: notifications came faster than 10 at once and then one every "
                       "500 ms"}));
}

}  // namespace
}  // namespace orvane::platform
