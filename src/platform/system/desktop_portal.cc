#include "platform/system/desktop_portal.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

GDBusConnection* bus = nullptr;
GMainContext* context = nullptr;
bool triedBus = false;

// True when the environment names a session bus (the address, or the bus
// socket in the runtime directory): GIO would otherwise try to start one.
bool sessionBusNamed() {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::string socket = std::string(runtime) + "/bus";
  struct stat st;
  return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

constexpr int kConnectTimeoutMs = 500;

struct Connecting {
  bool done = false;
  GDBusConnection* connection = nullptr;
};

void onConnected(GObject*, GAsyncResult* result, gpointer data) {
  auto* connecting = static_cast<Connecting*>(data);
  connecting->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  connecting->done = true;
}

// The program's own connection to the session bus, or null. A bus that does
// not finish the handshake within kConnectTimeoutMs counts as none: the
// program's start must not wait on it.
GDBusConnection* sessionBus() {
  if (triedBus) return bus;
  triedBus = true;
  if (!sessionBusNamed()) return nullptr;
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return nullptr;
  }
  // Events for this context wake its descriptor although no thread polls it
  // (the run loop does, portalEventDescriptor).
  context = g_main_context_new_with_flags(G_MAIN_CONTEXT_FLAGS_OWNERLESS_POLLING);
  GCancellable* cancel = g_cancellable_new();
  auto* connecting = new Connecting;
  g_main_context_push_thread_default(context);
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, onConnected, connecting);
  gint64 deadline = g_get_monotonic_time() + gint64{kConnectTimeoutMs} * 1000;
  while (!connecting->done && g_get_monotonic_time() < deadline) {
    if (!g_main_context_pending(context)) g_usleep(1000);
    g_main_context_iteration(context, FALSE);
  }
  g_main_context_pop_thread_default(context);
  g_free(address);
  if (connecting->done) {
    bus = connecting->connection;
    delete connecting;
  } else {
    // The answer still comes to the callback, which must find its record:
    // it is left to it (a few bytes, once).
    g_cancellable_cancel(cancel);
  }
  g_object_unref(cancel);
  return bus;
}

// Subscribes on the portal's own context, where runPortalEvents delivers.
guint subscribe(const char* sender, const char* interface, const char* member, const char* path,
                const char* arg0, GDBusSignalCallback callback, gpointer data) {
  g_main_context_push_thread_default(context);
  guint id = g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, arg0,
                                                G_DBUS_SIGNAL_FLAGS_NONE, callback, data, nullptr);
  g_main_context_pop_thread_default(context);
  return id;
}

// --- file chooser -----------------------------------------------------------

struct Waiting {
  bool done = false;
  bool vanished = false;  // the portal left the bus before answering
  guint32 response = 2;
  std::string path;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  if (waiting->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &waiting->response, &results);
  if (waiting->response == 0) {
    if (GVariant* uris = g_variant_lookup_value(results, "uris", G_VARIANT_TYPE_STRING_ARRAY)) {
      gsize count = 0;
      const gchar** list = g_variant_get_strv(uris, &count);
      if (count > 0) {
        if (gchar* file = g_filename_from_uri(list[0], nullptr, nullptr)) {
          waiting->path = file;
          g_free(file);
        }
      }
      g_free(list);
      g_variant_unref(uris);
    }
  }
  g_variant_unref(results);
  waiting->done = true;
}

void onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* parameters, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  const gchar *name = nullptr, *before = nullptr, *after = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
  if (after && *after == '\0' && !waiting->done) {
    waiting->vanished = true;
    waiting->done = true;
  }
}

// One filter: a label and one pattern (kind 0, a glob) or MIME type (kind 1).
GVariant* filter(const std::string& label, guint32 kind, const char* what) {
  GVariantBuilder rules;
  g_variant_builder_init(&rules, G_VARIANT_TYPE("a(us)"));
  g_variant_builder_add(&rules, "(us)", kind, what);
  return g_variant_new("(sa(us))", label.c_str(), &rules);
}

// The request object the portal will make for `token`: the sender's unique
// name without its colon, dots as underscores.
std::string requestPath(const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

}  // namespace

PortalAnswer askPortalForFile(const PortalFileRequest& request, int timeoutMs, void (*pump)(void*),
                              void* data, std::string* path) {
  if (!sessionBus() || g_dbus_connection_is_closed(bus)) return PortalAnswer::Unavailable;
  static unsigned counter = 0;
  std::string token = "brimlet" + std::to_string(++counter);
  Waiting waiting;
  // Subscribed before the call, so that an answer that comes at once is not missed.
  std::string expected = requestPath(token);
  guint response = subscribe(kPortalName, "org.freedesktop.portal.Request", "Response", expected.c_str(),
                             nullptr, onResponse, &waiting);
  guint owner = subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                          "/org/freedesktop/DBus", kPortalName, onOwnerChanged, &waiting);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  GVariant* filters[2] = {filter(request.filterLabel, 1, "text/plain"), filter(request.allLabel, 0, "*")};
  g_variant_builder_add(&options, "{sv}", "filters",
                        g_variant_new_array(G_VARIANT_TYPE("(sa(us))"), filters, 2));
  g_variant_builder_add(&options, "{sv}", "current_filter", filter(request.filterLabel, 1, "text/plain"));
  if (request.save) {
    if (!request.name.empty())
      g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(request.name.c_str()));
    if (!request.folder.empty())
      g_variant_builder_add(&options, "{sv}", "current_folder",
                            g_variant_new_bytestring(request.folder.c_str()));
  } else {
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  }

  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser",
      request.save ? "SaveFile" : "OpenFile",
      g_variant_new("(ssa{sv})", request.parent.c_str(), request.title.c_str(), &options),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    g_dbus_connection_signal_unsubscribe(bus, response);
    g_dbus_connection_signal_unsubscribe(bus, owner);
    runPortalEvents();
    return PortalAnswer::Unavailable;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  if (handle && expected != handle) {
    // An older portal names the request its own way.
    g_dbus_connection_signal_unsubscribe(bus, response);
    response = subscribe(kPortalName, "org.freedesktop.portal.Request", "Response", handle, nullptr,
                         onResponse, &waiting);
  }
  g_variant_unref(reply);

  while (!waiting.done && !g_dbus_connection_is_closed(bus)) {
    runPortalEvents();
    if (waiting.done) break;
    pump(data);
  }
  g_dbus_connection_signal_unsubscribe(bus, response);
  g_dbus_connection_signal_unsubscribe(bus, owner);
  runPortalEvents();
  if (!waiting.done || waiting.vanished) return PortalAnswer::Cancelled;  // the chooser went with the portal
  // 1 is Cancel, 2 the dialog closed otherwise (Escape, the window's close
  // button): the user answered either way.
  if (waiting.response != 0) return PortalAnswer::Cancelled;
  if (waiting.path.empty()) return PortalAnswer::Unavailable;
  *path = waiting.path;
  return PortalAnswer::Chosen;
}

namespace {

// The value of a Read or ReadOne answer: Read wraps it once more.
bool schemeFromVariant(GVariant* value, uint32_t* scheme) {
  GVariant* inner = g_variant_ref(value);
  while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  bool ok = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32);
  if (ok) *scheme = g_variant_get_uint32(inner);
  if (inner) g_variant_unref(inner);
  return ok;
}

void (*schemeChanged)(uint32_t) = nullptr;

void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar *space = nullptr, *key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  uint32_t scheme = 0;
  if (strcmp(space, "org.freedesktop.appearance") == 0 && strcmp(key, "color-scheme") == 0 &&
      schemeFromVariant(value, &scheme) && schemeChanged)
    schemeChanged(scheme);
  g_variant_unref(value);
}

}  // namespace

bool readPortalColorScheme(int timeoutMs, uint32_t* scheme) {
  if (!sessionBus()) return false;
  // Only a portal that already runs is asked: starting one would hold up the
  // program's start.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, nullptr);
  if (!reply) return false;
  GVariant* value = g_variant_get_child_value(reply, 0);
  bool ok = schemeFromVariant(value, scheme);
  g_variant_unref(value);
  g_variant_unref(reply);
  return ok;
}

bool watchPortalColorScheme(void (*changed)(uint32_t)) {
  if (!sessionBus() || schemeChanged) return false;
  schemeChanged = changed;
  subscribe(kPortalName, "org.freedesktop.portal.Settings", "SettingChanged", kPortalPath,
            "org.freedesktop.appearance", onSettingChanged, nullptr);
  return true;
}

int portalEventDescriptor() {
  if (!sessionBus()) return -1;
  // The context's wake-up descriptor is the first one it polls; GDBus wakes
  // it whenever it queues a signal for this context.
  static int descriptor = -2;
  if (descriptor != -2) return descriptor;
  descriptor = -1;
  if (!g_main_context_acquire(context)) return descriptor;
  GPollFD fds[8];
  gint timeout = 0, priority = 0;
  g_main_context_prepare(context, &priority);
  gint count = g_main_context_query(context, G_MAXINT, &timeout, fds, 8);
  if (count >= 1) descriptor = fds[0].fd;
  g_main_context_release(context);
  return descriptor;
}

void runPortalEvents() {
  if (!context) return;
  while (g_main_context_iteration(context, FALSE)) {
  }
}
