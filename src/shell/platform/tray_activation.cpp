/*
 * Recognises the D-Bus calls a tray host makes on this program's status notifier item and its
 * menu, and extracts the proof of a user action they carry. That proof is an activation token from
 * ProvideXdgActivationToken, or an event time from an Ayatana secondary activation or a clicked
 * menu event. Each match checks message type, path, interface, member and body signature, so a
 * call with the right name but another signature is ignored. tray_paths builds the paths to match,
 * and tray_action_time checks a host's time against the server's clock.
 */
#include "shell/platform/tray_activation.hpp"

#include <gio/gio.h>

namespace lorvane::shell::platform {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// The tray library's folder of items; an item's path is its id with every
// character but ASCII letters and digits made "_", its menu below it.
constexpr std::string_view kItemFolder = "/org/ayatana/NotificationItem/";

bool is_call(GDBusMessage* message, const std::string& path, const char* interface,
             const char* member) {
  return g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
         g_strcmp0(g_dbus_message_get_path(message), path.c_str()) == 0 &&
         g_strcmp0(g_dbus_message_get_interface(message), interface) == 0 &&
         g_strcmp0(g_dbus_message_get_member(message), member) == 0;
}

bool body_is(GDBusMessage* message, const char* type) {
  GVariant* body = g_dbus_message_get_body(message);
  return body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE(type));
}

bool item_call(GDBusMessage* message, const TrayPaths& paths, const char* member,
               const char* type) {
  return is_call(message, paths.item, kItemInterface, member) && body_is(message, type);
}

bool menu_call(GDBusMessage* message, const TrayPaths& paths, const char* member,
               const char* type) {
  return is_call(message, paths.menu, kMenuInterface, member) && body_is(message, type);
}

// The latest time of the "clicked" events of an EventGroup call.
std::uint32_t group_click_time(GVariant* events) {
  // Non-click events are skipped; an empty group, or one without a click, gives 0, which stands
  // for no time.
  std::uint32_t latest = 0;
  GVariantIter iter;
  g_variant_iter_init(&iter, events);
  const char* name = nullptr;
  guint32 time = 0;
  GVariant* data = nullptr;
  gint32 id = 0;
  while (g_variant_iter_next(&iter, "(i&svu)", &id, &name, &data, &time)) {
    if (g_strcmp0(name, "clicked") == 0 && time > latest) latest = time;
    // Each "v" entry comes back as a new reference, so it is released whatever the event's name.
    g_variant_unref(data);
  }
  return latest;
}

std::uint32_t click_time(GVariant* body) {
  const char* name = nullptr;
  GVariant* data = nullptr;
  gint32 id = 0;
  guint32 time = 0;
  g_variant_get(body, "(i&svu)", &id, &name, &data, &time);
  g_variant_unref(data);
  // A single event that is not a click likewise yields 0.
  return g_strcmp0(name, "clicked") == 0 ? time : 0;
}

}  // namespace

TrayPaths tray_paths(std::string_view id) {
  std::string item(kItemFolder);
  // Example: id "my-app.1" gives the folder plus "my_app_1", and its menu the folder plus
  // "my_app_1/Menu".
  for (char c : id) item += g_ascii_isalnum(c) ? c : '_';
  return {item, item + "/Menu"};
}

bool is_token_call(GDBusMessage* message, const TrayPaths& paths) {
  return item_call(message, paths, "ProvideXdgActivationToken", "(s)");
}

std::optional<TrayIconEvent> item_activation(GDBusMessage* message, const TrayPaths& paths) {
  // Activate and SecondaryActivate carry two int coordinates and the Ayatana variant an unsigned
  // time; only the signature is checked, not the values.
  if (item_call(message, paths, "Activate", "(ii)")) return TrayIconEvent::Activate;
  if (item_call(message, paths, "SecondaryActivate", "(ii)") ||
      item_call(message, paths, "XAyatanaSecondaryActivate", "(u)")) {
    return TrayIconEvent::SecondaryActivate;
  }
  return std::nullopt;
}

HostActivation read_host_activation(GDBusMessage* message, const TrayPaths& paths) {
  HostActivation found;
  GVariant* body = g_dbus_message_get_body(message);
  if (is_token_call(message, paths)) {
    const char* token = nullptr;
    g_variant_get(body, "(&s)", &token);
    // An empty token counts as no token.
    if (token != nullptr && token[0] != '\0') found.token = token;
  } else if (item_call(message, paths, "XAyatanaSecondaryActivate", "(u)")) {
    g_variant_get(body, "(u)", &found.time);
  } else if (menu_call(message, paths, "Event", "(isvu)")) {
    found.time = click_time(body);
  } else if (menu_call(message, paths, "EventGroup", "(a(isvu))")) {
    GVariant* events = g_variant_get_child_value(body, 0);
    found.time = group_click_time(events);
    g_variant_unref(events);
  }
  return found;
}

// Unsigned arithmetic follows the server's clock across its wrap: a time
// after `server_now` comes out as a difference near 2^32.
std::uint32_t tray_action_time(std::uint32_t host_time, std::uint32_t server_now) {
  // With no server time known, the host's time is passed through unchanged, even when it is 0.
  if (server_now == 0) return host_time;
  // Example: host 1000 and server 1500 differ by 500, so 1000 is kept if 500 is within
  // kTrayTimeWindowMs; a zero host time always falls back to the server's time.
  const bool plausible = host_time != 0 && server_now - host_time <= kTrayTimeWindowMs;
  return plausible ? host_time : server_now;
}

}  // namespace lorvane::shell::platform
