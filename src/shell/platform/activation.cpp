// GTK 3 does the platform's part. Wayland: a token given to the display is
// used by the next focus request without a time (xdg_activation), which
// also restores a minimised window; a time without a token goes through
// GTK's own shell protocol. X11: gtk_window_set_startup_id marks the window
// with the launcher's id and ends its start-up notification; the focus
// request carries the id's "_TIME" part or the event's time.
#include "shell/platform/activation.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell/platform/display_kind.hpp"

namespace lorvane::shell::platform {
namespace {

std::uint32_t g_noted_time = 0;

// X11 times wrap around; the later of two is the one less than half the
// range ahead.
bool later(std::uint32_t a, std::uint32_t b) {
  return b == 0 || (a != 0 && static_cast<std::int32_t>(a - b) > 0);
}

// The time to present with when the request carried neither token nor time:
// on X11 the server's time now (the request answers a user action that is
// happening now; the time of the last input event in our own window, which
// GTK would take, is older than the focused window's and would be refused);
// 0 (GTK's "now") elsewhere.
std::uint32_t fallback_time(GtkWindow* window) { return x11_server_time(window); }

// The time in a startup id of the form "..._TIME<decimal>"; 0 without one.
std::uint32_t startup_id_time(std::string_view id) {
  auto at = id.rfind("_TIME");
  if (at == std::string_view::npos) return 0;
  std::uint64_t time = 0;
  std::string_view digits = id.substr(at + 5);
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    time = time * 10 + static_cast<std::uint64_t>(c - '0');
    if (time > 0xffffffffu) return 0;
  }
  return static_cast<std::uint32_t>(time);
}

}  // namespace

Activation take_start_activation() {
  Activation activation;
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (activation.token.empty() && value != nullptr) activation.token = value;
    g_unsetenv(name);
  }
  return activation;
}

Activation activation_from_environment(const char* const* environ) {
  Activation activation;
  if (environ == nullptr) return activation;
  auto** entries = const_cast<gchar**>(environ);
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const gchar* value = g_environ_getenv(entries, name);
    if (activation.token.empty() && value != nullptr) activation.token = value;
  }
  return activation;
}

void present_window(GtkWindow* window, const Activation& activation) {
  note_user_time(activation.time);
  std::uint32_t time = activation.time;
  const bool token = !activation.token.empty();
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (token && GDK_IS_WAYLAND_DISPLAY(display)) {
    gdk_wayland_display_set_startup_notification_id(display, activation.token.c_str());
    time = 0;  // the focus request without a time is the one that uses the token
  } else
#endif
      if (token) {
    gtk_window_set_startup_id(window, activation.token.c_str());
    if (time == 0) time = startup_id_time(activation.token);
  }
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  if (time == 0 && !token) time = fallback_time(window);
  note_user_time(time);
  gtk_window_present_with_time(window, time != 0 ? time : GDK_CURRENT_TIME);
}

std::uint32_t x11_server_time(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    return gdk_x11_get_server_time(gdk_window);
  }
#else
  (void)window;
#endif
  return 0;
}

void note_user_time(std::uint32_t time) {
  if (later(time, g_noted_time)) g_noted_time = time;
}

std::uint32_t latest_user_time() {
  std::uint32_t latest = g_noted_time;
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (is_x11_display(display)) {
    std::uint32_t seen = gdk_x11_display_get_user_time(display);
    if (later(seen, latest)) latest = seen;
  }
#endif
  return latest;
}

}  // namespace lorvane::shell::platform
