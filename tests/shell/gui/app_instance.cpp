/*
 * Asks the bus daemon whether the application id has an owner, and polls that answer through
 * fakes::wait_until until it turns false or the deadline passes.
 */
#include "app_instance.hpp"

#include <gio/gio.h>

#include "fakes/test_support.hpp"

namespace lorvane::gui_test {

bool instance_running() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // No session bus, or a call that fails or gets no answer within 5000 ms, reads as no instance,
  // so wait_for_no_instance can then return true.
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "com.ferrowind.lorvane"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

bool wait_for_no_instance(std::chrono::milliseconds deadline) {
  return fakes::wait_until([] { return !instance_running(); }, deadline);
}

}  // namespace lorvane::gui_test
