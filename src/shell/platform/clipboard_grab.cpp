// One read: wait for `is-active` (bounded), let the events that came with
// the focus be handled (the compositor sends the new selection right after
// it), then ask GTK for the text (bounded too: a selection owner that never
// answers must not leave the page waiting).
#include "shell/platform/clipboard_grab.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "shell/platform/display_kind.hpp"

namespace lorvane::shell::platform {
namespace {

constexpr guint kFocusWaitMs = 2000;
constexpr guint kReadWaitMs = 5000;

using Done = std::function<void(Result<std::optional<std::string>>)>;

struct Read {
  GtkWindow* window = nullptr;
  Done done;
  gulong focus_handler = 0;
  guint timer = 0;
  bool finished = false;
};
using ReadPtr = std::shared_ptr<Read>;

// A reference to the read for one GLib callback.
gpointer hold(const ReadPtr& read) { return new ReadPtr(read); }
void release(gpointer data) { delete static_cast<ReadPtr*>(data); }
const ReadPtr& held(gpointer data) { return *static_cast<ReadPtr*>(data); }

void stop_waiting(Read& read) {
  if (read.focus_handler != 0) g_signal_handler_disconnect(read.window, read.focus_handler);
  read.focus_handler = 0;
  if (read.timer != 0) g_source_remove(read.timer);
  read.timer = 0;
}

void finish(Read& read, Result<std::optional<std::string>> answer) {
  if (read.finished) return;
  read.finished = true;
  stop_waiting(read);
  read.done(std::move(answer));
}

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<ReadPtr> read(static_cast<ReadPtr*>(data));
  finish(**read, text ? std::optional<std::string>(text) : std::nullopt);
}

gboolean on_read_late(gpointer data) {
  Read& read = *held(data);
  read.timer = 0;
  finish(read, fail(std::string(kClipboardNoAnswer)));
  return G_SOURCE_REMOVE;
}

gboolean start_read(gpointer data) {
  const ReadPtr& read = held(data);
  if (read->finished) return G_SOURCE_REMOVE;
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(
      gtk_widget_get_display(GTK_WIDGET(read->window)), GDK_SELECTION_CLIPBOARD);
  read->timer =
      g_timeout_add_full(G_PRIORITY_DEFAULT, kReadWaitMs, on_read_late, hold(read), release);
  gtk_clipboard_request_text(clipboard, on_text, hold(read));
  return G_SOURCE_REMOVE;
}

// After the events already queued (the selection sent with the focus).
void read_soon(const ReadPtr& read) {
  stop_waiting(*read);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, start_read, hold(read), release);
}

bool needs_focus(GtkWindow* window) {
  return is_wayland_display(gtk_widget_get_display(GTK_WIDGET(window)));
}

void on_active(GObject* window, GParamSpec*, gpointer data) {
  ReadPtr read = held(data);  // the handler's own reference goes when it is disconnected
  if (gtk_window_is_active(GTK_WINDOW(window))) read_soon(read);
}

gboolean on_focus_late(gpointer data) {
  ReadPtr read = held(data);
  read->timer = 0;
  if (needs_focus(read->window)) {
    finish(*read, fail(std::string(kClipboardNoFocus)));
  } else {
    read_soon(read);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void read_clipboard_when_focused(GtkWindow* window, Done done) {
  auto read = std::make_shared<Read>();
  read->window = window;
  read->done = std::move(done);
  if (gtk_window_is_active(window)) return read_soon(read);
  read->focus_handler = g_signal_connect_data(
      window, "notify::is-active", G_CALLBACK(on_active), hold(read),
      [](gpointer data, GClosure*) { release(data); }, GConnectFlags(0));
  read->timer =
      g_timeout_add_full(G_PRIORITY_DEFAULT, kFocusWaitMs, on_focus_late, hold(read), release);
}

}  // namespace lorvane::shell::platform
