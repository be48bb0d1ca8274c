#include "shell/platform/launcher.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>

namespace lorvane::shell::platform {
namespace {

using Done = std::function<void(Result<void>)>;

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) return (*done)({});
  (*done)(fail(take_error(error)));
}

struct ShowContext {
  std::string uri;
  Done done;
};

// The file manager did not answer: open the file's folder instead.
void open_parent(const ShowContext& context, const std::string& cause) {
  GFile* file = g_file_new_for_uri(context.uri.c_str());
  GFile* parent = g_file_get_parent(file);
  g_object_unref(file);
  if (parent == nullptr) return context.done(fail(cause));
  gchar* parent_uri = g_file_get_uri(parent);
  g_object_unref(parent);
  std::string folder(parent_uri);
  g_free(parent_uri);
  launch_uri(folder, [done = context.done, cause](Result<void> opened) {
    done(opened ? opened : fail(cause));
  });
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowContext> context(static_cast<ShowContext*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return context->done({});
  }
  open_parent(*context, take_error(error));
}

void on_picked(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
      static_cast<std::function<void(std::optional<std::string>)>*>(data));
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name != nullptr) {
      gchar* display = g_filename_display_name(name);
      folder = display;
      g_free(display);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  (*done)(std::move(folder));
}

}  // namespace

void launch_uri(const std::string& uri, Done done) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_launched,
                                          new Done(std::move(done)));
}

void show_item(const std::string& file_uri, Done done) {
  auto context = std::make_unique<ShowContext>(ShowContext{file_uri, std::move(done)});
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return open_parent(*context, take_error(error));
  const gchar* uris[] = {file_uri.c_str(), nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, on_shown, context.release());
  g_object_unref(bus);
}

void pick_folder(std::function<void(std::optional<std::string>)> done) {
  std::string title(kPickFolderTitle);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(on_picked),
                   new std::function<void(std::optional<std::string>)>(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace lorvane::shell::platform
