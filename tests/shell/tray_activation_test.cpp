// What the tray host's calls say of the user's action: the token call (which
// the shell answers itself) and the event times of the secondary activation
// and of dbusmenu clicks; everything else says nothing.
#include "shell/platform/tray_activation.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lorvane::shell::platform {
namespace {

GDBusMessage* call(const char* interface, const char* member, GVariant* body) {
  GDBusMessage* message = g_dbus_message_new_method_call(
      ":1.7", "/org/ayatana/NotificationItem/main_tray", interface, member);
  if (body) g_dbus_message_set_body(message, body);
  return message;
}

GVariant* event_group() {
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", 3, "clicked", g_variant_new_int32(0), 1200u);
  g_variant_builder_add(&events, "(isvu)", 4, "hovered", g_variant_new_int32(0), 9000u);
  g_variant_builder_add(&events, "(isvu)", 5, "clicked", g_variant_new_int32(0), 1500u);
  return g_variant_new("(a(isvu))", &events);
}

TEST(TrayActivation, TokensAndTimesComeOnlyFromTheirOwnCalls) {
  constexpr const char* item = "org.kde.StatusNotifierItem";
  constexpr const char* menu = "com.canonical.dbusmenu";
  struct Case {
    const char* name;
    GDBusMessage* message;
    std::optional<std::string> token;
    std::uint32_t time;
    bool answered_here;
  };
  Case cases[] = {
      {"token", call(item, "ProvideXdgActivationToken", g_variant_new("(s)", "tok-1")), "tok-1", 0,
       true},
      {"empty token", call(item, "ProvideXdgActivationToken", g_variant_new("(s)", "")),
       std::nullopt, 0, true},
      {"secondary activate with a time",
       call(item, "XAyatanaSecondaryActivate", g_variant_new("(u)", 4242u)), std::nullopt, 4242,
       false},
      {"middle click without a time", call(item, "SecondaryActivate", g_variant_new("(ii)", 0, 0)),
       std::nullopt, 0, false},
      {"menu click",
       call(menu, "Event", g_variant_new("(isvu)", 7, "clicked", g_variant_new_int32(0), 777u)),
       std::nullopt, 777, false},
      {"menu opened",
       call(menu, "Event", g_variant_new("(isvu)", 0, "opened", g_variant_new_int32(0), 888u)),
       std::nullopt, 0, false},
      {"event group: the latest click", call(menu, "EventGroup", event_group()), std::nullopt, 1500,
       false},
      {"wrong signature", call(item, "XAyatanaSecondaryActivate", g_variant_new("(s)", "5")),
       std::nullopt, 0, false},
      {"another interface",
       call("org.example.Other", "Event",
            g_variant_new("(isvu)", 7, "clicked", g_variant_new_int32(0), 1u)),
       std::nullopt, 0, false},
      {"no body", call(item, "ProvideXdgActivationToken", nullptr), std::nullopt, 0, true},
  };
  for (Case& c : cases) {
    HostActivation found = read_host_activation(c.message);
    EXPECT_EQ(found.token, c.token) << c.name;
    EXPECT_EQ(found.time, c.time) << c.name;
    EXPECT_EQ(is_token_call(c.message), c.answered_here) << c.name;
    g_object_unref(c.message);
  }
}

}  // namespace
}  // namespace lorvane::shell::platform
