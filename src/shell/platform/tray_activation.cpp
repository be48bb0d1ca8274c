#include "shell/platform/tray_activation.hpp"

#include <gio/gio.h>

namespace lorvane::shell::platform {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

bool is_call(GDBusMessage* message, const char* interface, const char* member) {
  return g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
         g_strcmp0(g_dbus_message_get_interface(message), interface) == 0 &&
         g_strcmp0(g_dbus_message_get_member(message), member) == 0;
}

bool body_is(GVariant* body, const char* type) {
  return body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE(type));
}

// The latest time of the "clicked" events of an EventGroup call.
std::uint32_t group_click_time(GVariant* events) {
  std::uint32_t latest = 0;
  GVariantIter iter;
  g_variant_iter_init(&iter, events);
  const char* name = nullptr;
  guint32 time = 0;
  GVariant* data = nullptr;
  gint32 id = 0;
  while (g_variant_iter_next(&iter, "(i&svu)", &id, &name, &data, &time)) {
    if (g_strcmp0(name, "clicked") == 0 && time > latest) latest = time;
    g_variant_unref(data);
  }
  return latest;
}

}  // namespace

bool is_token_call(GDBusMessage* message) {
  return is_call(message, kItemInterface, "ProvideXdgActivationToken");
}

HostActivation read_host_activation(GDBusMessage* message) {
  HostActivation found;
  GVariant* body = g_dbus_message_get_body(message);
  if (is_token_call(message) && body_is(body, "(s)")) {
    const char* token = nullptr;
    g_variant_get(body, "(&s)", &token);
    if (token != nullptr && token[0] != '\0') found.token = token;
  } else if (is_call(message, kItemInterface, "XAyatanaSecondaryActivate") &&
             body_is(body, "(u)")) {
    g_variant_get(body, "(u)", &found.time);
  } else if (is_call(message, kMenuInterface, "Event") && body_is(body, "(isvu)")) {
    const char* name = nullptr;
    GVariant* data = nullptr;
    gint32 id = 0;
    guint32 time = 0;
    g_variant_get(body, "(i&svu)", &id, &name, &data, &time);
    if (g_strcmp0(name, "clicked") == 0) found.time = time;
    g_variant_unref(data);
  } else if (is_call(message, kMenuInterface, "EventGroup") && body_is(body, "(a(isvu))")) {
    GVariant* events = g_variant_get_child_value(body, 0);
    found.time = group_click_time(events);
    g_variant_unref(events);
  }
  return found;
}

}  // namespace lorvane::shell::platform
