#include "sni_watcher.hpp"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "process.hpp"

namespace lorvane::gui_test {

namespace {

// Introspection data for the watcher. on_bus registers only its first interface.
constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

// The callbacks get this as user data. `owned` is written on the worker thread and read by start
// on the caller's thread, so it is atomic. `mutex` guards item_name and item_path, which on_method
// writes and the test thread reads.
struct FakeStatusWatcher::Impl {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;
  // Stays 0 until on_acquired or on_lost runs.
  std::atomic<int> owned{0};  // 1 owned, -1 lost
  std::mutex mutex;
  std::string item_name, item_path;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint owner = 0;
};

namespace {

// The item may register with an object path, which makes the caller's unique name the bus name, or
// with a bus name, which implies the path "/StatusNotifierItem". A later registration replaces the
// stored item.
void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
               gpointer data) {
  auto* impl = static_cast<FakeStatusWatcher::Impl*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    std::lock_guard lock(impl->mutex);
    if (service[0] == '/') {
      impl->item_name = sender;
      impl->item_path = service;
    } else {
      impl->item_name = service;
      impl->item_path = "/StatusNotifierItem";
    }
  }
  // Every method gets an empty reply, including RegisterStatusNotifierHost, which records nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Items are always told that a host is registered. RegisteredStatusNotifierItems lists at most one
// entry, the name joined to the path, for example ":1.42/StatusNotifierItem".
GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* property, GError**, gpointer data) {
  auto* impl = static_cast<FakeStatusWatcher::Impl*>(data);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
    return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  std::lock_guard lock(impl->mutex);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  if (!impl->item_name.empty()) {
    g_variant_builder_add(&items, "s", (impl->item_name + impl->item_path).c_str());
  }
  return g_variant_builder_end(&items);
}

// There is no set_property handler, so the properties can only be read.
const GDBusInterfaceVTable kVTable = {on_method, on_property, nullptr, {}};

// Runs on the worker thread, because the name was owned while the worker's context was the thread
// default.
void on_acquired(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<FakeStatusWatcher::Impl*>(data)->owned = 1;
}

void on_lost(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<FakeStatusWatcher::Impl*>(data)->owned = -1;
}

// Runs when the bus connection is obtained, before the name is acquired, so the object is already
// there when items first call it.
void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
  auto* impl = static_cast<FakeStatusWatcher::Impl*>(data);
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", impl->node->interfaces[0],
                                    &kVTable, impl, nullptr, nullptr);
}

// Takes ownership of the error and frees it. A null error gives "unknown error".
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Walks a dbusmenu layout of (id, properties, children) depth first, parents before children. Each
// child is a variant that wraps another layout. An entry with no "label" keeps an empty label.
void collect_entries(GVariant* layout, std::vector<TrayMenuEntry>& out) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  TrayMenuEntry entry;
  entry.id = id;
  const gchar* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
  const gchar* type = nullptr;
  if (g_variant_lookup(properties, "type", "&s", &type))
    entry.separator = g_strcmp0(type, "separator") == 0;
  // Id 0 is the root and is skipped, so only real entries are listed.
  if (id != 0) out.push_back(entry);
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  for (GVariant* child; (child = g_variant_iter_next_value(&iter));) {
    GVariant* inner = g_variant_get_variant(child);
    collect_entries(inner, out);
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
}

}  // namespace

// The connection and node info are made on the caller's thread. Owning the name happens on the
// worker, so that the bus callbacks run on its loop. start then waits up to 10 s for the name to
// be either acquired or lost.
Result<std::unique_ptr<FakeStatusWatcher>> FakeStatusWatcher::start() {
  auto impl = std::make_unique<Impl>();
  GError* error = nullptr;
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!impl->bus) return fail(error_text(error));
  impl->node = g_dbus_node_info_new_for_xml(kWatcherXml, &error);
  if (!impl->node) return fail(error_text(error));
  // The heap address of Impl stays the same when the unique_ptr is later moved into the object, so
  // the thread can keep this pointer.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] {
    // The context is pushed before g_bus_own_name, which ties the ownership callbacks to this
    // context.
    g_main_context_push_thread_default(raw->context);
    raw->owner =
        g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher",
                       G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_acquired, on_lost, raw, nullptr);
    // Runs until the destructor quits the loop.
    g_main_loop_run(raw->loop);
    g_bus_unown_name(raw->owner);
    g_main_context_pop_thread_default(raw->context);
  });
  wait_until([raw] { return raw->owned != 0; }, std::chrono::seconds(10));
  // Fails when the name was lost, or when neither callback ran within 10 s.
  if (raw->owned != 1) return fail("the watcher name could not be owned");
  return std::unique_ptr<FakeStatusWatcher>(new FakeStatusWatcher(std::move(impl)));
}

FakeStatusWatcher::FakeStatusWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Order matters: the loop is quit and the thread joined before the loop, context, node info and
// connection it uses are released.
FakeStatusWatcher::~FakeStatusWatcher() {
  // Gives up the watcher's name, so items and apps see the tray go away.
  if (impl_->owner) g_bus_unown_name(impl_->owner);
  g_main_loop_quit(impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
  g_dbus_node_info_unref(impl_->node);
  g_object_unref(impl_->bus);
}

// Returns false if no item has registered by the deadline.
bool FakeStatusWatcher::wait_for_item(int seconds) {
  return wait_until(
      [this] {
        std::lock_guard lock(impl_->mutex);
        return !impl_->item_name.empty();
      },
      std::chrono::seconds(seconds));
}

namespace {

// The name is copied under the lock, so the 5000 ms blocking call does not hold the mutex that
// on_method needs on the bus thread. The floating `args` is consumed by the call. The caller must
// unref the returned reply.
Result<GVariant*> call(FakeStatusWatcher::Impl* impl, const std::string& path, const char* iface,
                       const char* method, GVariant* args) {
  std::string name;
  {
    std::lock_guard lock(impl->mutex);
    name = impl->item_name;
  }
  if (name.empty()) return fail("no tray item registered");
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(impl->bus, name.c_str(), path.c_str(), iface, method, args,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) return fail(error_text(error));
  return reply;
}

}  // namespace

// Calls Properties.Get on the item's path. Strings and object paths come back as they are; other
// values come back in GVariant text form, for example a boolean as "true".
Result<std::string> FakeStatusWatcher::item_property(const std::string& property) {
  auto reply = call(impl_.get(), impl_->item_path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", property.c_str()));
  if (!reply) return fail(reply.error());
  GVariant* value = nullptr;
  g_variant_get(*reply, "(v)", &value);
  std::string text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    text = g_variant_get_string(value, nullptr);
  } else {
    gchar* printed = g_variant_print(value, FALSE);
    text = printed;
    g_free(printed);
  }
  g_variant_unref(value);
  g_variant_unref(*reply);
  return text;
}

Result<std::vector<TrayMenuEntry>> FakeStatusWatcher::menu() {
  // The "Menu" property is the object path of the item's dbusmenu.
  auto path = item_property("Menu");
  if (!path) return fail(path.error());
  const gchar* names[] = {"label", "type", nullptr};
  // Parent 0 and depth -1 request the whole tree, carrying only the label and type properties.
  auto reply = call(impl_.get(), *path, "com.canonical.dbusmenu", "GetLayout",
                    g_variant_new("(ii^as)", 0, -1, names));
  if (!reply) return fail(reply.error());
  guint32 revision = 0;
  GVariant* layout = nullptr;
  // The layout revision is read but not used.
  g_variant_get(*reply, "(u@(ia{sv}av))", &revision, &layout);
  std::vector<TrayMenuEntry> entries;
  collect_entries(layout, entries);
  g_variant_unref(layout);
  g_variant_unref(*reply);
  return entries;
}

// Reads the menu and its path, then sends "clicked", with int32 0 as data and the given timestamp,
// to the first entry whose label matches exactly.
Result<void> FakeStatusWatcher::click(const std::string& label, std::uint32_t time) {
  auto entries = menu();
  if (!entries) return fail(entries.error());
  auto path = item_property("Menu");
  for (const TrayMenuEntry& entry : *entries) {
    if (entry.label != label) continue;
    auto reply = call(impl_.get(), *path, "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), time));
    if (!reply) return fail(reply.error());
    g_variant_unref(*reply);
    return {};
  }
  return fail("no menu entry " + label);
}

Result<void> FakeStatusWatcher::secondary_activate() {
  // The two ints are the x and y coordinates of the click; both are sent as 0.
  auto reply = call(impl_.get(), impl_->item_path, "org.kde.StatusNotifierItem",
                    "SecondaryActivate", g_variant_new("(ii)", 0, 0));
  if (!reply) return fail(reply.error());
  g_variant_unref(*reply);
  return {};
}

Result<void> FakeStatusWatcher::activate() {
  // Coordinates (0, 0), as for SecondaryActivate.
  auto reply = call(impl_.get(), impl_->item_path, "org.kde.StatusNotifierItem", "Activate",
                    g_variant_new("(ii)", 0, 0));
  if (!reply) return fail(reply.error());
  g_variant_unref(*reply);
  return {};
}

Result<void> FakeStatusWatcher::provide_token(const std::string& token) {
  // The token is passed to the item as is, as the method's single string argument.
  auto reply = call(impl_.get(), impl_->item_path, "org.kde.StatusNotifierItem",
                    "ProvideXdgActivationToken", g_variant_new("(s)", token.c_str()));
  if (!reply) return fail(reply.error());
  g_variant_unref(*reply);
  return {};
}

}  // namespace lorvane::gui_test
