// The default handler is found as GIO's own default launch finds it (the
// URI scheme's handler, else the one for the file's content type), but a
// desktop entry is launched with a child setup of ours, so that its process
// puts back the descriptor limit the process had before raising it
// (common/open_files_limit.hpp) between fork and exec.
#include "shell/platform/launcher.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "common/open_files_limit.hpp"
#include "shell/platform/activation.hpp"
#include "shell/platform/window_geometry.hpp"

namespace lorvane::shell::platform {
namespace {

using Done = std::function<void(Result<void>)>;

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// One URI to open, with its handler once found.
struct Launch {
  Launch(std::string uri_, Done done_) : uri(std::move(uri_)), done(std::move(done_)) {}
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;
  ~Launch() {
    if (app != nullptr) g_object_unref(app);
  }

  std::string uri;
  Done done;
  GAppInfo* app = nullptr;
};

// The display's launch context with the latest user-action time: GIO asks it
// for a startup id (X11) or an activation token (Wayland) and hands that to
// the handler in DESKTOP_STARTUP_ID and XDG_ACTIVATION_TOKEN. Null without a
// display.
GAppLaunchContext* launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
  std::uint32_t time = latest_user_time();
  gdk_app_launch_context_set_timestamp(context, time != 0 ? time : GDK_CURRENT_TIME);
  return G_APP_LAUNCH_CONTEXT(context);
}

// Runs in a started handler's process between fork and exec.
void restore_limit_in_child(gpointer) { restore_open_files_limit(); }

// Starts the handler with the URI. A desktop entry is started with the
// original descriptor limit (one that is D-Bus activatable is started by the
// session bus, which never had the raised limit); any other kind of
// application as GIO starts it.
Result<void> start_handler(const Launch& launch) {
  GList uris{};
  uris.data = const_cast<char*>(launch.uri.c_str());
  GError* error = nullptr;
  GAppLaunchContext* context = launch_context();
  const gboolean started =
      G_IS_DESKTOP_APP_INFO(launch.app)
          ? g_desktop_app_info_launch_uris_as_manager(
                G_DESKTOP_APP_INFO(launch.app), &uris, context, G_SPAWN_SEARCH_PATH,
                restore_limit_in_child, nullptr, nullptr, nullptr, &error)
          : g_app_info_launch_uris(launch.app, &uris, context, &error);
  if (context != nullptr) g_object_unref(context);
  if (!started) return fail(take_error(error));
  return {};
}

// The default handler of the URI's scheme ("https"), or null (a file URI
// usually has none: its handler goes by content type).
GAppInfo* scheme_handler(const std::string& uri) {
  gchar* scheme = g_uri_parse_scheme(uri.c_str());
  GAppInfo* app = scheme != nullptr && scheme[0] != '\0'
                      ? g_app_info_get_default_for_uri_scheme(scheme)
                      : nullptr;
  g_free(scheme);
  return app;
}

gboolean launch_found(gpointer data) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  launch->done(start_handler(*launch));
  return G_SOURCE_REMOVE;
}

void on_handler_found(GObject* file, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  launch->app = g_file_query_default_handler_finish(G_FILE(file), result, &error);
  if (launch->app == nullptr) return launch->done(fail(take_error(error)));
  launch->done(start_handler(*launch));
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

using Picked = std::function<void(std::optional<std::string>)>;

// The open picker and everyone waiting for its answer.
struct OpenPicker {
  GtkFileChooserNative* dialog = nullptr;
  std::vector<Picked> waiting;
};
OpenPicker g_picker;
GtkWindow* g_dialog_parent = nullptr;

// The picker's own window, when GTK shows it itself (no portal): the
// toplevel transient for the parent that is a file chooser.
GtkWindow* picker_window(GtkWindow* parent) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* at = toplevels; at != nullptr && found == nullptr; at = at->next) {
    auto* window = GTK_WINDOW(at->data);
    if (gtk_window_get_transient_for(window) == parent && GTK_IS_FILE_CHOOSER(window)) {
      found = window;
    }
  }
  g_list_free(toplevels);
  return found;
}

void on_picked(GtkNativeDialog* dialog, gint response, gpointer) {
  std::vector<Picked> waiting = std::move(g_picker.waiting);
  g_picker = OpenPicker{};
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
  for (Picked& done : waiting) done(folder);
}

}  // namespace

void launch_uri(const std::string& uri, Done done) {
  auto launch = std::make_unique<Launch>(uri, std::move(done));
  launch->app = scheme_handler(uri);
  if (launch->app != nullptr) {
    g_idle_add(launch_found, launch.release());  // `done` never runs before this returns
    return;
  }
  GFile* file = g_file_new_for_uri(uri.c_str());
  g_file_query_default_handler_async(file, G_PRIORITY_DEFAULT, nullptr, on_handler_found,
                                     launch.release());
  g_object_unref(file);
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

void set_dialog_parent(GtkWindow* parent) { g_dialog_parent = parent; }

void pick_folder(Picked done) {
  GtkWindow* parent = g_dialog_parent;
  g_picker.waiting.push_back(std::move(done));
  if (g_picker.dialog != nullptr) {
    if (GtkWindow* open = parent ? picker_window(parent) : nullptr) {
      present_window(open, Activation{});
    }
    return;
  }
  std::string title(kPickFolderTitle);
  g_picker.dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(g_picker.dialog), TRUE);
  g_signal_connect(g_picker.dialog, "response", G_CALLBACK(on_picked), nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(g_picker.dialog));
  if (GtkWindow* shown = parent ? picker_window(parent) : nullptr) {
    fit_dialog_to_monitor(shown, parent);
  }
}

}  // namespace lorvane::shell::platform
