/* A settings portal of the tests' own: owns org.freedesktop.portal.Desktop on
 * the session bus and answers org.freedesktop.portal.Settings (Read, ReadOne,
 * ReadAll) with one setting, org.freedesktop.appearance color-scheme. It
 * starts with the scheme given as its argument; each line on its standard
 * input ("0", "1" or "2") sets the scheme and announces it with
 * SettingChanged, as a desktop does when the user switches. It prints
 * "ready" once it owns the name and ends when its input ends.
 *
 *   settings_portal SCHEME <fifo
 */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* One uint32 is shared between two sides that both run as callbacks of a single GLib main loop, so
   it needs no lock: input lines write it, and D-Bus calls read it when building a reply. The setup
   connects, registers the object, requests the bus name and watches standard input, and nothing is
   dispatched until the loop runs. End of input quits the loop and gives exit status 0, while
   losing the name ends the process with status 1. */
static guint32 scheme = 0;
static GDBusConnection *bus = NULL;
static GMainLoop *loop = NULL;

static const char introspection[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' name='namespace' direction='in'/>"
    "<arg type='s' name='key' direction='in'/><arg type='v' name='value' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' name='namespace' direction='in'/>"
    "<arg type='s' name='key' direction='in'/><arg type='v' name='value' direction='out'/></method>"
    "<method name='ReadAll'><arg type='as' name='namespaces' direction='in'/>"
    "<arg type='a{sa{sv}}' name='value' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s' name='namespace'/><arg type='s' name='key'/>"
    "<arg type='v' name='value'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

static int known(const char *space, const char *key) {
  return strcmp(space, "org.freedesktop.appearance") == 0 && strcmp(key, "color-scheme") == 0;
}

static void method(GDBusConnection *connection, const gchar *sender, const gchar *path,
                   const gchar *interface, const gchar *name, GVariant *parameters,
                   GDBusMethodInvocation *invocation, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)data;
  if (strcmp(name, "ReadAll") == 0) {
    GVariantBuilder all, one;
    g_variant_builder_init(&one, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&one, "{sv}", "color-scheme", g_variant_new_uint32(scheme));
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    /* Passing a builder for the inner a{sv} ends it and consumes its contents, so neither builder
       needs clearing afterwards. */
    g_variant_builder_add(&all, "{sa{sv}}", "org.freedesktop.appearance", &one);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
    return;
  }
  const gchar *space = NULL, *key = NULL;
  /* Read and ReadOne share this path because both take two strings. The & in the format borrows
     them from parameters, so they must not be freed. */
  g_variant_get(parameters, "(&s&s)", &space, &key);
  if (!known(space, key)) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  /* The new value is floating, and whichever container wraps it takes it over, so there is nothing
     to unref. With scheme 1, ReadOne replies (<uint32 1>) and Read replies (<<uint32 1>>). */
  GVariant *value = g_variant_new_uint32(scheme);
  /* Read wraps the value in one more variant than ReadOne. */
  if (strcmp(name, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

static GVariant *property(GDBusConnection *connection, const gchar *sender, const gchar *path,
                          const gchar *interface, const gchar *name, GError **error, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)name, (void)error, (void)data;
  /* The name needs no check, since version is the only property the introspection data declares. */
  return g_variant_new_uint32(2);
}

static const GDBusInterfaceVTable vtable = {method, property, NULL, {0}};

static gboolean line(GIOChannel *channel, GIOCondition condition, gpointer data) {
  (void)condition, (void)data;
  gchar *text = NULL;
  GIOStatus status = g_io_channel_read_line(channel, &text, NULL, NULL, NULL);
  /* End of input and a read error both end the program here. */
  if (status != G_IO_STATUS_NORMAL) {
    g_free(text);
    g_main_loop_quit(loop);
    return FALSE;
  }
  /* Stored before the signal goes out, so a client that reads back on SettingChanged gets the new
     value. Parsing stops at the newline, and a line without digits gives 0. */
  scheme = (guint32)strtoul(text, NULL, 10);
  g_free(text);
  g_dbus_connection_emit_signal(
      bus, NULL, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)),
      NULL);
  /* Emitting only queues the signal. Flushing first means that whoever reads the "scheme" line
     knows the signal has left this process. */
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  printf("scheme %u\n", scheme);
  fflush(stdout);
  return TRUE;
}

static void acquired(GDBusConnection *connection, const gchar *name, gpointer data) {
  (void)connection, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

/* Runs when the name is already taken as well as when it is lost later. */
static void lost(GDBusConnection *connection, const gchar *name, gpointer data) {
  (void)connection, (void)name, (void)data;
  fprintf(stderr, "settings_portal: could not own %s\n", name);
  exit(1);
}

int main(int argc, char **argv) {
  if (argc > 1) scheme = (guint32)strtoul(argv[1], NULL, 10);
  GError *error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "settings_portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(introspection, NULL);
  /* Registered before the name is requested, so a client that sees the name appear finds the
     object there. */
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                    NULL, NULL, NULL);
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, acquired,
                               lost, NULL, NULL);
  GIOChannel *input = g_io_channel_unix_new(0);
  /* G_IO_HUP wakes the callback when the writer closes without sending more, which lets it read
     the end of input. */
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, line, NULL);
  loop = g_main_loop_new(NULL, FALSE);
  g_main_loop_run(loop);
  return 0;
}
