#include "platform/gtk/single_instance.hpp"

#include <gio/gio.h>

#include <cstdio>

namespace orvane::gtk {

namespace {

// A bus that does not confirm within this time is not waited for any longer.
constexpr int kReleaseTimeoutMs = 5000;

// GIO's application with one addition: a later start passes on the startup or activation id
// the desktop gave it, and this copy takes it when asked to show itself, so the window
// manager lets the window come forward as it would for the start itself. GTK's application
// class does the same, but starting it also starts the desktop portal and waits for it,
// which costs a first start about half a second.
struct InstanceApplication {
  GApplication parent;
  SingleInstance* owner;
};
struct InstanceApplicationClass {
  GApplicationClass parent;
};

G_DEFINE_TYPE(InstanceApplication, instance_application, G_TYPE_APPLICATION)

// The keys GTK uses for the same ids: the X11 startup id and the Wayland activation token.
constexpr const char* kStartupIdKey = "desktop-startup-id";
constexpr const char* kActivationTokenKey = "activation-token";

void instance_application_add_platform_data(GApplication* application, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(instance_application_parent_class)->add_platform_data(application, builder);
  SingleInstance* owner = reinterpret_cast<InstanceApplication*>(application)->owner;
  if (!owner || owner->ownActivationToken().empty()) return;
  const char* token = owner->ownActivationToken().c_str();
  g_variant_builder_add(builder, "{sv}", kStartupIdKey, g_variant_new_string(token));
  g_variant_builder_add(builder, "{sv}", kActivationTokenKey, g_variant_new_string(token));
}

void instance_application_before_emit(GApplication* application, GVariant* platformData) {
  G_APPLICATION_CLASS(instance_application_parent_class)->before_emit(application, platformData);
  SingleInstance* owner = reinterpret_cast<InstanceApplication*>(application)->owner;
  if (!owner) return;
  const char* token = nullptr;
  if (!g_variant_lookup(platformData, kActivationTokenKey, "&s", &token))
    g_variant_lookup(platformData, kStartupIdKey, "&s", &token);
  owner->receivedActivationToken(token && g_utf8_validate(token, -1, nullptr) ? token : "");
}

void instance_application_activate(GApplication* application) {
  if (SingleInstance* owner = reinterpret_cast<InstanceApplication*>(application)->owner) owner->activated();
}

void instance_application_class_init(InstanceApplicationClass* type) {
  auto* application = G_APPLICATION_CLASS(type);
  application->add_platform_data = instance_application_add_platform_data;
  application->before_emit = instance_application_before_emit;
  application->activate = instance_application_activate;
}

void instance_application_init(InstanceApplication* application) { application->owner = nullptr; }

}  // namespace

SingleInstance::~SingleInstance() {
  release();
  if (application_) {
    reinterpret_cast<InstanceApplication*>(application_)->owner = nullptr;
    g_object_unref(application_);
  }
}

void SingleInstance::activated() {
  std::string token = std::move(received_);
  received_.clear();
  if (onActivate_) onActivate_(token);
}

SingleInstance::Claim SingleInstance::claim(const std::string& applicationId, const std::string& ownActivationToken,
                                            Activate onActivate) {
  ownToken_ = ownActivationToken;
  onActivate_ = std::move(onActivate);
  application_ = G_APPLICATION(g_object_new(instance_application_get_type(), "application-id", applicationId.c_str(),
                                            "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr));
  reinterpret_cast<InstanceApplication*>(application_)->owner = this;
  GError* error = nullptr;
  if (!g_application_register(application_, nullptr, &error)) {
    std::fprintf(stderr, "could not check for a running copy of the program: %s\n",
                 error ? error->message : "unknown error");
    g_clear_error(&error);
    return Claim::Unchecked;
  }
  GDBusConnection* bus = g_application_get_dbus_connection(application_);
  if (!bus) {
    std::fprintf(stderr, "no session bus: the program starts without checking for a running copy\n");
    return Claim::Unchecked;
  }
  // The registration holds the process's shared session connection, which by default ends
  // the process when the bus goes away; the program's window must not go with it.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  if (g_application_get_is_remote(application_)) {
    g_application_activate(application_);
    // The request is sent without waiting for an answer; it must have left before the
    // process ends.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return Claim::AlreadyRunning;
  }
  owner_ = true;
  return Claim::First;
}

void SingleInstance::release() {
  if (!owner_) return;
  owner_ = false;
  GDBusConnection* bus = g_application_get_dbus_connection(application_);
  if (!bus) return;
  // A restart starts the successor before this process has ended. Once the bus has answered
  // this call the name is free, so the successor, started after it, takes the id instead of
  // handing its start to a predecessor that is about to go. Dropping the application object
  // releases the name too, but the program keeps its objects until the process ends, and
  // only the answer says that the bus has done it.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", g_application_get_application_id(application_)),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kReleaseTimeoutMs, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace orvane::gtk
