/* A stand-in desktop notification server for end-to-end tests. It owns the well-known
 * notification name on the session bus and appends one JSON line per Notify call to a
 * record file, so a test can see exactly what a client sent.
 *
 * Usage: notification_server --record FILE --ready FILE [--markup] [--actions]
 *   --ready names a file created once the bus name is owned; --markup makes the server
 *   list "body-markup" among its capabilities, --actions "actions".
 *
 * A test clicks a notification's action by calling Invoke(id, action, token) of the
 * interface org.orvane.test.NotificationRecorder on the server's object: the server then
 * sends ActivationToken (unless the token is empty) and ActionInvoked to the client that
 * sent that notification, as a server does when the user clicks. */

#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

/* GDBus checks incoming arguments against these signatures before it calls the handler, which is
   why handle_method_call unpacks them without checking types. A method added here needs a branch
   there too. */
static const char *introspection_xml =
    "<node>"
    "  <interface name='org.freedesktop.Notifications'>"
    "    <method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "    <method name='Notify'>"
    "      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "      <arg type='u' direction='out'/>"
    "    </method>"
    "    <method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "    <method name='GetServerInformation'>"
    "      <arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "      <arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "    </method>"
    "  </interface>"
    "  <interface name='org.orvane.test.NotificationRecorder'>"
    "    <method name='Invoke'>"
    "      <arg type='u' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

static gchar *record_path;
static gchar *ready_path;
static gboolean markup;
static gboolean actions;
/* Grows by one with each Notify, even when replaces_id names an earlier notification, so a
   replacement also gets a new id. */
static guint32 next_id = 1;
/* The unique bus name that sent each notification, by id. */
static GHashTable *senders;
static GMainLoop *loop;

/* Appends `text` as a JSON string; the input is valid UTF-8 because D-Bus guarantees it. */
static void append_json_string(GString *out, const gchar *text) {
  g_string_append_c(out, '"');
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
    if (*p == '"' || *p == '\\')
      g_string_append_printf(out, "\\%c", *p);
    else if (*p < 0x20)
      g_string_append_printf(out, "\\u%04x", *p);
    else
      g_string_append_c(out, (gchar)*p);
  }
  g_string_append_c(out, '"');
}

/* Writes strings and booleans as their JSON kinds. With type annotation on, a byte hint of 1 is
   recorded as the string "byte 0x01", so its type stays visible. */
static void append_json_value(GString *out, GVariant *value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    append_json_string(out, g_variant_get_string(value, NULL));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    g_string_append(out, g_variant_get_boolean(value) ? "true" : "false");
  } else {
    /* Anything else is recorded as its GVariant text, which a test can still compare. */
    gchar *printed = g_variant_print(value, TRUE);
    append_json_string(out, printed);
    g_free(printed);
  }
}

/* Builds the whole JSON line in memory and then appends it in one go. The local `actions` is the
   list sent with this call and hides the file-level flag of the same name. */
static void record_notify(guint32 id, const gchar *sender, GVariant *parameters) {
  const gchar *app_name, *app_icon, *summary, *body;
  guint32 replaces_id;
  gint32 expire_timeout;
  GVariantIter *actions, *hints;
  /* The "&s" strings point into `parameters` and must not be freed; the two iterators are
     allocated here and are freed below. */
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces_id, &app_icon, &summary, &body, &actions,
                &hints, &expire_timeout);

  GString *line = g_string_new("{");
  g_string_append_printf(line, "\"id\":%u,\"sender\":", id);
  append_json_string(line, sender);
  g_string_append(line, ",\"app_name\":");
  append_json_string(line, app_name);
  g_string_append_printf(line, ",\"replaces_id\":%u,\"app_icon\":", replaces_id);
  append_json_string(line, app_icon);
  g_string_append(line, ",\"summary\":");
  append_json_string(line, summary);
  g_string_append(line, ",\"body\":");
  append_json_string(line, body);
  g_string_append(line, ",\"actions\":[");
  const gchar *action;
  gboolean first = TRUE;
  /* Keys and labels alternate in one flat list and are recorded that way: a default action
     labelled Show gives ["default","Show"]. */
  while (g_variant_iter_next(actions, "&s", &action)) {
    if (!first) g_string_append_c(line, ',');
    append_json_string(line, action);
    first = FALSE;
  }
  g_string_append(line, "],\"hints\":{");
  const gchar *key;
  GVariant *value;
  first = TRUE;
  /* The key is borrowed, but each value comes with a reference of its own, which has to be
     released on every turn. */
  while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
    if (!first) g_string_append_c(line, ',');
    append_json_string(line, key);
    g_string_append_c(line, ':');
    append_json_value(line, value);
    g_variant_unref(value);
    first = FALSE;
  }
  g_string_append_printf(line, "},\"expire_timeout\":%d}\n", expire_timeout);
  g_variant_iter_free(actions);
  g_variant_iter_free(hints);

  /* Opening and closing the file for each call flushes the line at once, so a test can read it
     while the server is still running. If the file cannot be opened, the call goes unrecorded but
     is still answered. */
  FILE *file = fopen(record_path, "a");
  if (file) {
    fputs(line->str, file);
    fclose(file);
  }
  g_string_free(line, TRUE);
}

/* Serves both interfaces and replies once on each path. The recorder interface is told apart by
   its name, the other methods by theirs; GetServerInformation is the only one left for the last
   branch. */
static void handle_method_call(GDBusConnection *connection, const gchar *sender, const gchar *object_path,
                               const gchar *interface_name, const gchar *method_name, GVariant *parameters,
                               GDBusMethodInvocation *invocation, gpointer user_data) {
  (void)object_path, (void)user_data;
  if (g_strcmp0(interface_name, "org.orvane.test.NotificationRecorder") == 0) {
    guint32 id;
    const gchar *action, *token;
    g_variant_get(parameters, "(u&s&s)", &id, &action, &token);
    /* Ids that were never handed out have no entry and get an error. CloseNotification leaves
       entries in place, so a closed notification can still be clicked. */
    const gchar *client = g_hash_table_lookup(senders, GUINT_TO_POINTER(id));
    if (!client) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.orvane.test.Error.UnknownId", "no such notification");
      return;
    }
    /* The token has to go out before the action, so that the client already holds it when
       ActionInvoked arrives. Naming `client` as the destination sends the signal to that
       connection alone. */
    if (*token)
      g_dbus_connection_emit_signal(connection, client, "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "ActivationToken",
                                    g_variant_new("(us)", id, token), NULL);
    g_dbus_connection_emit_signal(connection, client, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, action),
                                  NULL);
    /* Pushes the signals out before the caller of Invoke gets its reply. */
    g_dbus_connection_flush_sync(connection, NULL, NULL);
    g_dbus_method_invocation_return_value(invocation, NULL);
  } else if (g_strcmp0(method_name, "GetCapabilities") == 0) {
    GVariantBuilder capabilities;
    g_variant_builder_init(&capabilities, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&capabilities, "s", "body");
    if (markup) g_variant_builder_add(&capabilities, "s", "body-markup");
    if (actions) g_variant_builder_add(&capabilities, "s", "actions");
    /* Building the tuple consumes the builder, so it needs no clearing. */
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &capabilities));
  } else if (g_strcmp0(method_name, "Notify") == 0) {
    guint32 id = next_id++;
    /* The table frees its values with g_free, and `sender` belongs to the invocation, hence the
       copy. The id itself is stored in the key pointer. */
    g_hash_table_insert(senders, GUINT_TO_POINTER(id), g_strdup(sender));
    /* Recorded before the reply, so the line is written by the time the client learns its id. */
    record_notify(id, sender, parameters);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (g_strcmp0(method_name, "CloseNotification") == 0) {
    g_dbus_method_invocation_return_value(invocation, NULL);
  } else {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "test-server", "orvane-tests", "1", "1.2"));
  }
}

/* The property callbacks are NULL because neither interface declares properties. */
static const GDBusInterfaceVTable vtable = {handle_method_call, NULL, NULL, {0}};

/* GDBus calls this before it requests the name, so the objects are already in place when a client
   first finds the name owned. */
static void on_bus_acquired(GDBusConnection *connection, const gchar *name, gpointer user_data) {
  (void)name;
  GDBusNodeInfo *node = user_data;
  for (int i = 0; node->interfaces[i]; ++i)
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[i], &vtable,
                                      NULL, NULL, NULL);
}

/* The ready file appears only now, which lets a test that waits for it call the server straight
   away. */
static void on_name_acquired(GDBusConnection *connection, const gchar *name, gpointer user_data) {
  (void)connection, (void)name, (void)user_data;
  g_file_set_contents(ready_path, "ready\n", -1, NULL);
}

/* Also called when the bus cannot be reached or the name already has an owner, since the name is
   requested without queueing. */
static void on_name_lost(GDBusConnection *connection, const gchar *name, gpointer user_data) {
  (void)connection, (void)name, (void)user_data;
  g_printerr("notification_server: could not own %s\n", name);
  g_main_loop_quit(loop);
}

/* GLib runs this from the main loop and not inside the signal handler, so ordinary calls such as
   quitting the loop are allowed. */
static gboolean on_terminate(gpointer user_data) {
  (void)user_data;
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  GOptionEntry entries[] = {
      {"record", 0, 0, G_OPTION_ARG_FILENAME, &record_path, "file that receives one JSON line per call", "FILE"},
      {"ready", 0, 0, G_OPTION_ARG_FILENAME, &ready_path, "file created once the name is owned", "FILE"},
      {"markup", 0, 0, G_OPTION_ARG_NONE, &markup, "announce body-markup", NULL},
      {"actions", 0, 0, G_OPTION_ARG_NONE, &actions, "announce actions", NULL},
      {NULL, 0, 0, 0, NULL, NULL, NULL},
  };
  GOptionContext *options = g_option_context_new(NULL);
  g_option_context_add_main_entries(options, entries, NULL);
  /* GLib leaves a path NULL when its option is absent, so this also makes both file options
     mandatory. */
  if (!g_option_context_parse(options, &argc, &argv, NULL) || !record_path || !ready_path) {
    g_printerr("usage: notification_server --record FILE --ready FILE [--markup] [--actions]\n");
    return 2;
  }
  g_option_context_free(options);

  /* The table, node and loop must exist before the name is requested, because the callbacks use
     them. */
  senders = g_hash_table_new_full(g_direct_hash, g_direct_equal, NULL, g_free);
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(introspection_xml, NULL);
  loop = g_main_loop_new(NULL, FALSE);
  g_unix_signal_add(SIGTERM, on_terminate, NULL);
  guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                               on_bus_acquired, on_name_acquired, on_name_lost, node, NULL);
  /* Owning the name is asynchronous: its callbacks and the method calls are dispatched while this
     loop runs. */
  g_main_loop_run(loop);
  /* The name is given up before the node is released, because on_bus_acquired receives that node
     as its user data. */
  g_bus_unown_name(owner);
  g_dbus_node_info_unref(node);
  g_main_loop_unref(loop);
  return 0;
}
