#include "platform/dbus-notifier/dbus_notifier.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/dbus-notifier/notify_request.hpp"

namespace orvane::platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A server that does not answer within this time is treated as absent, so a stuck desktop
// service holds a worker thread for a bounded time only.
constexpr int kCallTimeoutMs = 5000;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// GVariant strings must be valid UTF-8; invalid sequences are replaced rather than letting
// GLib refuse the whole message.
std::string validUtf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

// A connection of our own rather than the process's shared one: the shared connection
// ends the process when the bus goes away, and a vanished desktop bus must not end the
// program.
Connection connectSessionBus() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
  g_free(address);
  return Connection(connection);
}

Variant call(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kService, kObjectPath, kInterface, method, parameters, G_VARIANT_TYPE(replyType),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  return Variant(reply);
}

bool serverReadsBodyMarkup(GDBusConnection* bus) {
  Variant reply = call(bus, "GetCapabilities", nullptr, "(as)");
  if (!reply) return false;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply.get(), "(as)", &capabilities);
  bool markup = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_next(capabilities, "&s", &capability))
    if (g_strcmp0(capability, "body-markup") == 0) markup = true;
  g_variant_iter_free(capabilities);
  return markup;
}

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

}  // namespace

DBusNotifier::DBusNotifier(Spawn spawn, selfpath::ExecutablePath& executablePath)
    : spawn_(std::move(spawn)), executablePath_(executablePath) {}

std::expected<void, std::string> DBusNotifier::deliver(const notification::DesktopNotification& notification) {
  // The desktop service does not need the path, but every delivery of this program fails
  // the same way when the program cannot find itself, whichever desktop it runs on.
  if (const auto& path = executablePath_.get(); !path) return std::unexpected(path.error());
  spawn_([notification] { sendDesktopNotification(notification); });
  return {};
}

void sendDesktopNotification(const notification::DesktopNotification& notification) {
  Connection bus = connectSessionBus();
  if (!bus) return;
  NotifyRequest request = buildNotifyRequest(notification, serverReadsBodyMarkup(bus.get()));
  call(bus.get(), "Notify", notifyParameters(request), "(u)");
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
}

}  // namespace orvane::platform
