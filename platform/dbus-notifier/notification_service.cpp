#include "platform/dbus-notifier/notification_service.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <utility>

#include "base/log/log.hpp"
#include "base/utf8/utf8.hpp"

namespace orvane::platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A server that does not answer within this time is treated as absent.
constexpr int kCallTimeoutMs = 5000;
// Notifications whose clicks are still listened for. A server that never reports closing
// them must not make the program keep them for ever; the oldest are forgotten first.
constexpr std::size_t kMaxLive = 64;

// GVariant strings must be valid UTF-8; invalid sequences are replaced rather than letting
// GLib refuse the whole message.
std::string validUtf8(const std::string& text) { return utf8::replaceInvalid(text); }

GVariant* notifyParameters(const NotifyRequest& request) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const std::string& action : request.actions) g_variant_builder_add(&actions, "s", validUtf8(action).c_str());

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  for (const NotifyHint& hint : request.hints) {
    GVariant* value = std::holds_alternative<bool>(hint.value)
                          ? g_variant_new_boolean(std::get<bool>(hint.value))
                          : g_variant_new_string(validUtf8(std::get<std::string>(hint.value)).c_str());
    g_variant_builder_add(&hints, "{sv}", hint.key.c_str(), value);
  }

  return g_variant_new("(susssasa{sv}i)", validUtf8(request.appName).c_str(), request.replacesId,
                       validUtf8(request.appIcon).c_str(), validUtf8(request.summary).c_str(),
                       validUtf8(request.body).c_str(), &actions, &hints, request.expireTimeout);
}

ServerCapabilities capabilitiesIn(GVariant* body) {
  ServerCapabilities capabilities;
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(as)"))) return capabilities;
  GVariantIter* list = nullptr;
  g_variant_get(body, "(as)", &list);
  const gchar* capability = nullptr;
  while (g_variant_iter_next(list, "&s", &capability)) {
    if (g_strcmp0(capability, "body-markup") == 0) capabilities.bodyMarkup = true;
    if (g_strcmp0(capability, "actions") == 0) capabilities.actions = true;
  }
  g_variant_iter_free(list);
  return capabilities;
}

using Weak = std::weak_ptr<NotificationService>;

// Runs `run` on the default main context, never at once, so that every piece of the
// service's state is touched by the main loop only.
template <class Run>
void onMainLoop(Run run) {
  auto* box = new Run(std::move(run));
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Run*>(data))();
        return G_SOURCE_REMOVE;
      },
      box, [](gpointer data) { delete static_cast<Run*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

// A method call to the notification server whose reply, or failure, reaches `done` on the
// main loop with the reply message (null when there is none). The reply message tells which
// connection answered, which is what the server's signals are checked against later.
template <class Done>
void callServer(GDBusConnection* connection, const char* method, GVariant* parameters, Done done) {
  GDBusMessage* message = g_dbus_message_new_method_call(kService, kObjectPath, kInterface, method);
  if (parameters) g_dbus_message_set_body(message, parameters);
  auto* box = new Done(std::move(done));
  g_dbus_connection_send_message_with_reply(
      connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GDBusMessage* reply =
            g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply && g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_ERROR) {
          const char* name = g_dbus_message_get_error_name(reply);
          log::debug("the notification server refused a call: {}", name ? name : "an error");
          g_clear_object(&reply);
        }
        (*callback)(reply);
        if (reply) g_object_unref(reply);
      },
      box);
  g_object_unref(message);
}

}  // namespace

// What the GLib callbacks, which are plain functions, reach the service's private parts by.
struct NotificationServiceAccess {
  static void dispatch(NotificationService& service, NotificationService::Job job) { service.dispatch(std::move(job)); }
  static void connected(NotificationService& service, GDBusConnection* connection) { service.connected(connection); }
  static void closed(NotificationService& service, GDBusConnection* connection) { service.closed(connection); }
  static void notify(NotificationService& service, NotificationService::Job job, ServerCapabilities capabilities) {
    service.notify(std::move(job), capabilities);
  }
  static void remember(NotificationService& service, std::uint32_t id, std::string server,
                       NotificationService::Job job) {
    service.remember(id, std::move(server), std::move(job));
  }
  static void signal(NotificationService& service, const std::string& sender, const std::string& name,
                     GVariant* parameters) {
    service.signal(sender, name, parameters);
  }
  static GDBusConnection* connection(NotificationService& service) { return service.connection_; }
};

using Access = NotificationServiceAccess;

NotificationService::NotificationService(NotificationBudget::Limits limits)
    : budget_(std::make_shared<NotificationBudget>(limits)) {}

std::shared_ptr<NotificationService> NotificationService::create(NotificationBudget::Limits limits) {
  return std::shared_ptr<NotificationService>(new NotificationService(limits));
}

const std::shared_ptr<NotificationService>& NotificationService::shared() {
  // Never destroyed: the process may end while GDBus still holds the connection.
  static const auto* instance = new std::shared_ptr<NotificationService>(create());
  return *instance;
}

NotificationService::~NotificationService() {
  if (!connection_) return;
  if (subscription_) g_dbus_connection_signal_unsubscribe(connection_, subscription_);
  if (closedHandler_) g_signal_handler_disconnect(connection_, closedHandler_);
  g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
  g_object_unref(connection_);
}

void NotificationService::send(notification::DesktopNotification notification, std::vector<NotificationAction> actions,
                               ActionHandler onAction) {
  const auto now = NotificationBudget::Clock::now();
  if (const auto verdict = budget_->admit(now); verdict != NotificationBudget::Verdict::Admitted) {
    if (const auto line = budget_->dropLine(verdict, now)) log::error("{}", *line);
    return;
  }
  Job job{std::move(notification), std::move(actions), std::move(onAction), PendingSlot(budget_)};
  onMainLoop([weak = weak_from_this(), job = std::move(job)]() mutable {
    if (auto self = weak.lock()) Access::dispatch(*self, std::move(job));
  });
}

void NotificationService::setActivation(Activation activation) {
  std::lock_guard lock(activationMutex_);
  activation_ = std::move(activation);
}

void NotificationService::dispatch(Job job) {
  if (connection_) return deliver(std::move(job));
  waiting_.push_back(std::move(job));
  if (!connecting_) connect();
}

void NotificationService::connect() {
  connecting_ = true;
  // Finding the bus may start a bus of its own (autolaunch) and connecting waits for the
  // bus's answers, so both happen on a thread of GLib's; the result comes back to the loop.
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
        GError* error = nullptr;
        auto* connection = static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), &error));
        if (error) {
          log::debug("no session bus for notifications: {}", error->message);
          g_error_free(error);
        }
        if (auto self = weak->lock())
          Access::connected(*self, connection);
        else if (connection)
          g_object_unref(connection);
      },
      new Weak(weak_from_this()));
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer, GCancellable*) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* connection = nullptr;
    if (address) {
      auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
      connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
      g_free(address);
    }
    if (connection)
      g_task_return_pointer(task, connection, g_object_unref);
    else
      g_task_return_error(task, error);
  });
  g_object_unref(task);
}

void NotificationService::connected(GDBusConnection* connection) {
  connecting_ = false;
  if (!connection) {
    // Dropped, as a failed delivery always was; the next notification tries again.
    waiting_.clear();
    return;
  }
  connection_ = connection;
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  // Subscribed from the main loop, so the signals are dispatched there. Any sender is
  // listened to here; each signal is then checked against the server that took the
  // notification it names (signal()).
  subscription_ = g_dbus_connection_signal_subscribe(
      connection_, nullptr, kInterface, nullptr, kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* name, GVariant* parameters,
         gpointer data) {
        if (auto self = static_cast<Weak*>(data)->lock())
          Access::signal(*self, sender ? sender : "", name ? name : "", parameters);
      },
      new Weak(weak_from_this()), [](gpointer data) { delete static_cast<Weak*>(data); });
  closedHandler_ = g_signal_connect_data(
      connection_, "closed", G_CALLBACK(+[](GDBusConnection* connection, gboolean, GError*, gpointer data) {
        if (auto self = static_cast<Weak*>(data)->lock()) Access::closed(*self, connection);
      }),
      new Weak(weak_from_this()), [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); }, GConnectFlags{});
  std::deque<Job> waiting = std::move(waiting_);
  waiting_.clear();
  for (Job& job : waiting) deliver(std::move(job));
}

void NotificationService::closed(GDBusConnection* connection) {
  if (connection != connection_) return;
  // The notifications shown through it can no longer be clicked through to the program.
  live_.clear();
  liveOrder_.clear();
  g_dbus_connection_signal_unsubscribe(connection_, subscription_);
  g_signal_handler_disconnect(connection_, closedHandler_);
  subscription_ = 0;
  closedHandler_ = 0;
  g_object_unref(connection_);
  connection_ = nullptr;
}

void NotificationService::deliver(Job job) {
  callServer(connection_, "GetCapabilities", nullptr,
             [weak = weak_from_this(), job = std::move(job)](GDBusMessage* reply) mutable {
               auto self = weak.lock();
               if (!self || !Access::connection(*self)) return;
               Access::notify(*self, std::move(job), capabilitiesIn(reply ? g_dbus_message_get_body(reply) : nullptr));
             });
}

void NotificationService::notify(Job job, ServerCapabilities capabilities) {
  NotifyRequest request = buildNotifyRequest(job.notification, capabilities, job.actions);
  const bool clickable = !request.actions.empty();
  callServer(connection_, "Notify", notifyParameters(request),
             [weak = weak_from_this(), job = std::move(job), clickable](GDBusMessage* reply) mutable {
               auto self = weak.lock();
               if (!self || !reply || !clickable) return;
               GVariant* body = g_dbus_message_get_body(reply);
               const char* server = g_dbus_message_get_sender(reply);
               if (!body || !server || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) return;
               std::uint32_t id = 0;
               g_variant_get(body, "(u)", &id);
               Access::remember(*self, id, server, std::move(job));
             });
}

void NotificationService::remember(std::uint32_t id, std::string server, Job job) {
  Live live{std::move(server), {}, std::move(job.onAction), {}};
  for (const auto& action : job.actions) live.keys.push_back(action.key);
  if (live_.insert_or_assign(id, std::move(live)).second) liveOrder_.push_back(id);
  while (liveOrder_.size() > kMaxLive) {
    live_.erase(liveOrder_.front());
    liveOrder_.pop_front();
  }
}

void NotificationService::signal(const std::string& sender, const std::string& name, GVariant* parameters) {
  const bool idAndText = g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"));
  const bool idAndReason = g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"));
  if (!idAndText && !idAndReason) return;
  std::uint32_t id = 0;
  const char* text = "";
  if (idAndText)
    g_variant_get(parameters, "(u&s)", &id, &text);
  else
    g_variant_get(parameters, "(uu)", &id, nullptr);
  auto found = live_.find(id);
  // Any program on the bus can send a signal that looks like the server's; only the
  // connection that took the notification speaks for it.
  if (found == live_.end() || found->second.server != sender) {
    log::debug("notification signal {} for {} from {} ignored", name, id, sender);
    return;
  }
  Live& live = found->second;
  if (name == "ActivationToken" && idAndText) {
    live.activationToken = text;
  } else if (name == "NotificationClosed" && idAndReason) {
    live_.erase(found);
    liveOrder_.erase(std::remove(liveOrder_.begin(), liveOrder_.end(), id), liveOrder_.end());
  } else if (name == "ActionInvoked" && idAndText) {
    const std::string key = text;
    const std::string token = live.activationToken;
    if (key == kDefaultActionKey) {
      Activation activation;
      {
        std::lock_guard lock(activationMutex_);
        activation = activation_;
      }
      if (activation) activation(token);
    } else if (std::find(live.keys.begin(), live.keys.end(), key) != live.keys.end() && live.onAction) {
      ActionHandler handler = live.onAction;
      handler(key, token);
    }
  }
}

}  // namespace orvane::platform
