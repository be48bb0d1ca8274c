#include "shell/platform/tray_indicator.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "shell/app_config.hpp"

namespace lorvane::shell::platform {

struct TrayIndicator::Impl {
  std::function<void(TrayAction)> on_action;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
};

namespace {

constexpr const char* kIconName = "com.ferrowind.lorvane-tray";

struct ItemData {
  TrayIndicator::Impl* impl;
  TrayAction action;
};

void on_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  item->impl->on_action(item->action);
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

GtkWidget* build_menu(TrayIndicator::Impl* impl, GtkWidget** show_item) {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayEntry& entry : tray_entries()) {
    GtkWidget* item = nullptr;
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
      gtk_widget_set_name(item, std::string(entry.id).c_str());
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item), new ItemData{impl, entry.action},
                            drop_item, GConnectFlags(0));
      if (entry.action == TrayAction::Show) *show_item = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace

Result<std::unique_ptr<TrayIndicator>> TrayIndicator::create(
    std::function<void(TrayAction)> on_action) {
  std::string folder = write_icon_folder();
  if (folder.empty()) return fail(std::string(kNoDefaultIcon));
  auto impl = std::make_unique<Impl>();
  impl->on_action = std::move(on_action);
  std::string icon = folder + "/" + kIconName + ".png";
  impl->indicator = app_indicator_new(std::string(kTrayId).c_str(), icon.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (impl->indicator == nullptr) return fail("无法创建托盘图标");
  GtkWidget* show_item = nullptr;
  impl->menu = build_menu(impl.get(), &show_item);
  g_object_ref_sink(impl->menu);
  app_indicator_set_title(impl->indicator, std::string(kTrayTooltip).c_str());
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  if (show_item) app_indicator_set_secondary_activate_target(impl->indicator, show_item);
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<TrayIndicator>(new TrayIndicator(std::move(impl)));
}

TrayIndicator::TrayIndicator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TrayIndicator::~TrayIndicator() {
  g_clear_object(&impl_->indicator);
  if (impl_->menu) {
    gtk_widget_destroy(impl_->menu);
    g_object_unref(impl_->menu);
  }
}

bool TrayIndicator::has_host() const {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  bool registered =
      value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

}  // namespace lorvane::shell::platform
