#include "shell/platform/tray_indicator.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <optional>
#include <string>
#include <utility>

#include "shell/app_config.hpp"
#include "shell/platform/tray_activation.hpp"
#include "shell/platform/xembed_tray.hpp"

namespace lorvane::shell::platform {

struct TrayIndicator::Impl {
  TrayHandlers handlers;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GDBusConnection* bus = nullptr;
  guint filter = 0;
  guint watch = 0;
  guint watcher_signals = 0;
  bool host = false;      // the icon is shown: by a StatusNotifier host or an XEmbed tray
  bool sni_host = false;  // a StatusNotifier host is registered
  std::unique_ptr<XembedTrayIcon> xembed;
  guint gone_timer = 0;  // the host went away: confirmed when this fires
  Activation activation;  // the latest call's proof of a user action
  TrayPaths paths;        // the item's and its menu's object paths (read by the bus filter)
};

namespace {

constexpr const char* kIconName = "com.ferrowind.lorvane-tray";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

struct ItemData {
  TrayIndicator::Impl* impl;
  std::string id;
};

void on_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  item->impl->handlers.menu_event(item->id);
}

void drop_item(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// Writes the tray icon from the resources into a folder of the cache, since
// the tray host reads icons by name from a folder. Empty when that fails.
std::string write_icon_folder() {
  GBytes* png = g_resources_lookup_data(std::string(kIconResource).c_str(),
                                        G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (png == nullptr) return {};
  std::string folder = std::string(g_get_user_cache_dir()) + "/" + std::string(kAppId) + "/tray";
  std::string file = folder + "/" + kIconName + ".png";
  gsize size = 0;
  const void* bytes = g_bytes_get_data(png, &size);
  bool ok = g_mkdir_with_parents(folder.c_str(), 0700) == 0 &&
            g_file_set_contents(file.c_str(), static_cast<const char*>(bytes),
                                static_cast<gssize>(size), nullptr);
  g_bytes_unref(png);
  return ok ? folder : std::string();
}

GtkWidget* build_menu(TrayIndicator::Impl* impl) {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayEntry& entry : tray_entries()) {
    GtkWidget* item = nullptr;
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
      gtk_widget_set_name(item, std::string(entry.id).c_str());
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item),
                            new ItemData{impl, std::string(entry.id)}, drop_item, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// --- the icon's activation calls ---

struct IconPost {
  TrayIndicator::Impl* impl;
  TrayIconEvent event;
};

gboolean deliver_icon_event(gpointer data) {
  auto* post = static_cast<IconPost*>(data);
  if (post->impl->handlers.icon_event) post->impl->handlers.icon_event(post->event);
  return G_SOURCE_REMOVE;
}

struct ActivationPost {
  TrayIndicator::Impl* impl;
  HostActivation found;
};

// A token replaces what was kept; a time alone keeps a token that came just
// before it (the host sends the token first).
gboolean deliver_activation(gpointer data) {
  auto* post = static_cast<ActivationPost*>(data);
  Activation& kept = post->impl->activation;
  if (post->found.token) kept = Activation{*post->found.token, 0};
  if (post->found.time != 0) kept.time = post->found.time;
  return G_SOURCE_REMOVE;
}

void post_icon_event(TrayIndicator::Impl* impl, TrayIconEvent event) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_icon_event,
                             new IconPost{impl, event},
                             [](gpointer post) { delete static_cast<IconPost*>(post); });
}

// Keeps what a call says of the user's action, on the main thread before
// the call itself is handled there.
void note_activation(GDBusMessage* message, TrayIndicator::Impl* impl) {
  HostActivation found = read_host_activation(message, impl->paths);
  if (!found.token && found.time == 0) return;
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_activation,
                             new ActivationPost{impl, found},
                             [](gpointer post) { delete static_cast<ActivationPost*>(post); });
}

// Runs on GDBus's worker thread. Of the calls to the item and its menu, it
// notes what they say of the user's action; the item's activation calls it
// hands to the icon handler and answers, as the token call, so that the
// library neither refuses them (Plasma then opens the menu as well) nor acts
// on them a second time. Every other message passes on unchanged: the
// library or the bus answers it.
GDBusMessage* watch_item_calls(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                               gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  auto* impl = static_cast<TrayIndicator::Impl*>(data);
  note_activation(message, impl);
  std::optional<TrayIconEvent> event = item_activation(message, impl->paths);
  if (event) post_icon_event(impl, *event);
  if (!event && !is_token_call(message, impl->paths)) return message;
  GDBusMessage* reply = g_dbus_message_new_method_reply(message);
  g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(reply);
  g_object_unref(message);
  return nullptr;
}

// --- whether a tray host is there ---

// A tray that goes away and comes back at once (a panel or the shell
// restarting, the library moving from a StatusNotifier host to its XEmbed
// stand-in) is not a lost tray: the loss counts once it has lasted this long.
constexpr guint kHostGoneGraceMs = 1000;

// Either road counts: with no StatusNotifier watcher the library's stand-in
// icon in an XEmbed tray carries the same menu.
bool shown_now(const TrayIndicator::Impl* impl) {
  return impl->sni_host || (impl->xembed && impl->xembed->embedded());
}

void set_shown(TrayIndicator::Impl* impl, bool host) {
  if (impl->host == host) return;
  impl->host = host;
  if (impl->handlers.host_changed) impl->handlers.host_changed();
}

gboolean on_host_gone(gpointer data) {
  auto* impl = static_cast<TrayIndicator::Impl*>(data);
  impl->gone_timer = 0;
  set_shown(impl, shown_now(impl));
  return G_SOURCE_REMOVE;
}

void update_host(TrayIndicator::Impl* impl) {
  if (shown_now(impl)) {
    if (impl->gone_timer) g_source_remove(impl->gone_timer);
    impl->gone_timer = 0;
    set_shown(impl, true);
  } else if (impl->host && !impl->gone_timer) {
    impl->gone_timer = g_timeout_add(kHostGoneGraceMs, on_host_gone, impl);
  }
}

void set_host(TrayIndicator::Impl* impl, bool host) {
  impl->sni_host = host;
  update_host(impl);
}

GVariant* host_query_args() {
  return g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered");
}

bool host_in_reply(GVariant* reply) {
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  bool registered =
      value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

void on_host_reply(GObject* bus, GAsyncResult* result, gpointer data) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  set_host(static_cast<TrayIndicator::Impl*>(data), host_in_reply(reply));
}

void query_host(TrayIndicator::Impl* impl) {
  g_dbus_connection_call(impl->bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                         "Get", host_query_args(), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, on_host_reply, impl);
}

bool query_host_now(GDBusConnection* bus) {
  return host_in_reply(g_dbus_connection_call_sync(
      bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get", host_query_args(),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr));
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  query_host(static_cast<TrayIndicator::Impl*>(data));
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  set_host(static_cast<TrayIndicator::Impl*>(data), false);
}

void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* member, GVariant*, gpointer data) {
  if (g_strcmp0(member, "StatusNotifierHostRegistered") == 0 ||
      g_strcmp0(member, "StatusNotifierHostUnregistered") == 0) {
    query_host(static_cast<TrayIndicator::Impl*>(data));
  }
}

void follow_bus(TrayIndicator::Impl* impl) {
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (impl->bus == nullptr) return;
  impl->sni_host = impl->host = query_host_now(impl->bus);
  impl->filter = g_dbus_connection_add_filter(impl->bus, watch_item_calls, impl, nullptr);
  impl->watch =
      g_bus_watch_name_on_connection(impl->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, impl, nullptr);
  impl->watcher_signals = g_dbus_connection_signal_subscribe(
      impl->bus, nullptr, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_watcher_signal, impl, nullptr);
}

}  // namespace

Result<std::unique_ptr<TrayIndicator>> setup_tray(TrayHandlers handlers) {
  std::string folder = write_icon_folder();
  if (folder.empty()) return fail(std::string(kNoDefaultIcon));
  auto impl = std::make_unique<TrayIndicator::Impl>();
  impl->handlers = std::move(handlers);
  std::string icon = folder + "/" + kIconName + ".png";
  impl->indicator = app_indicator_new(std::string(kTrayId).c_str(), icon.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (impl->indicator == nullptr) return fail("无法创建托盘图标");
  impl->menu = build_menu(impl.get());
  g_object_ref_sink(impl->menu);
  app_indicator_set_title(impl->indicator, std::string(kTrayTooltip).c_str());
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  impl->paths = tray_paths(kTrayId);
  follow_bus(impl.get());
  // A middle click on the stand-in icon in an XEmbed tray is the
  // SecondaryActivate of StatusNotifier hosts.
  TrayIndicator::Impl* raw = impl.get();
  impl->xembed = std::make_unique<XembedTrayIcon>(
      [raw] { update_host(raw); },
      [raw] {
        if (raw->handlers.icon_event) raw->handlers.icon_event(TrayIconEvent::SecondaryActivate);
      });
  return std::unique_ptr<TrayIndicator>(new TrayIndicator(std::move(impl)));
}

TrayIndicator::TrayIndicator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TrayIndicator::~TrayIndicator() {
  impl_->xembed.reset();
  if (impl_->gone_timer) g_source_remove(impl_->gone_timer);
  if (impl_->bus) {
    if (impl_->watcher_signals)
      g_dbus_connection_signal_unsubscribe(impl_->bus, impl_->watcher_signals);
    if (impl_->watch) g_bus_unwatch_name(impl_->watch);
    if (impl_->filter) g_dbus_connection_remove_filter(impl_->bus, impl_->filter);
    g_object_unref(impl_->bus);
  }
  g_clear_object(&impl_->indicator);
  if (impl_->menu) {
    gtk_widget_destroy(impl_->menu);
    g_object_unref(impl_->menu);
  }
}

bool TrayIndicator::has_host() const { return impl_->host; }

Activation TrayIndicator::take_activation() { return std::exchange(impl_->activation, {}); }

}  // namespace lorvane::shell::platform
