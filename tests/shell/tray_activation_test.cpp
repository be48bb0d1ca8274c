// What the tray host's calls say of the user's action and which of them the
// shell answers itself: only calls to the item's own path and its menu's
// count, each with its own arguments; and the time a tray action is dated
// with on X11.
#include "shell/platform/tray_activation.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lorvane::shell::platform {
namespace {

// These are the paths tray_paths gives for the id "main-tray": the hyphen becomes an underscore,
// and the menu lives at the item's path plus /Menu.
constexpr const char* kItem = "/org/ayatana/NotificationItem/main_tray";
constexpr const char* kMenu = "/org/ayatana/NotificationItem/main_tray/Menu";

// Builds a method call as the tray host would send it, addressed to ":1.7". A null body leaves the
// message without arguments, which the cases use for calls missing their parameters. The caller
// owns the message and unrefs it after its checks.
GDBusMessage* call(const char* path, const char* interface, const char* member, GVariant* body) {
  GDBusMessage* message = g_dbus_message_new_method_call(":1.7", path, interface, member);
  if (body) g_dbus_message_set_body(message, body);
  return message;
}

// A dbusmenu EventGroup body with two clicks and a hover between them. The hover carries the
// largest time, 9000, yet the expected time is 1500, the last click's, so the hover's time is not
// taken.
GVariant* event_group() {
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", 3, "clicked", g_variant_new_int32(0), 1200u);
  g_variant_builder_add(&events, "(isvu)", 4, "hovered", g_variant_new_int32(0), 9000u);
  g_variant_builder_add(&events, "(isvu)", 5, "clicked", g_variant_new_int32(0), 1500u);
  return g_variant_new("(a(isvu))", &events);
}

// One dbusmenu Event body: item 7, a "clicked" event with an int32 0 payload, and the host's
// timestamp as its last field.
GVariant* click(std::uint32_t time) {
  return g_variant_new("(isvu)", 7, "clicked", g_variant_new_int32(0), time);
}

TEST(TrayActivation, ThePathsOfTheItemAndItsMenu) {
  TrayPaths paths = tray_paths("main-tray");
  EXPECT_EQ(paths.item, kItem);
  EXPECT_EQ(paths.menu, kMenu);
  // Dots and spaces become underscores as well, while letters, digits and underscores stay as they
  // are.
  EXPECT_EQ(tray_paths("a.b c_9").item, "/org/ayatana/NotificationItem/a_b_c_9");
}

TEST(TrayActivation, OnlyTheItemsOwnCallsAreReadAndAnswered) {
  constexpr const char* item = "org.kde.StatusNotifierItem";
  constexpr const char* menu = "com.canonical.dbusmenu";
  using Event = std::optional<TrayIconEvent>;
  struct Case {
    const char* name;
    GDBusMessage* message;
    std::optional<std::string> token;
    std::uint32_t time;
    Event event;
    bool token_call;
  };
  const Event none;
  // Each case gives the expected token, host time, icon event and token-call answer for one
  // message. A token call with an empty string still counts as a token call but yields no token,
  // while one without a body is not a token call at all.
  Case cases[] = {
      {"token", call(kItem, item, "ProvideXdgActivationToken", g_variant_new("(s)", "tok-1")),
       "tok-1", 0, none, true},
      {"empty token", call(kItem, item, "ProvideXdgActivationToken", g_variant_new("(s)", "")),
       std::nullopt, 0, none, true},
      {"token without a body", call(kItem, item, "ProvideXdgActivationToken", nullptr),
       std::nullopt, 0, none, false},
      {"token on another path",
       call("/no/such/object", item, "ProvideXdgActivationToken", g_variant_new("(s)", "tok-2")),
       std::nullopt, 0, none, false},
      {"token on the menu's path",
       call(kMenu, item, "ProvideXdgActivationToken", g_variant_new("(s)", "tok-3")), std::nullopt,
       0, none, false},
      {"left click", call(kItem, item, "Activate", g_variant_new("(ii)", 10, 20)), std::nullopt, 0,
       TrayIconEvent::Activate, false},
      {"left click on another path",
       call("/no/such/object", item, "Activate", g_variant_new("(ii)", 0, 0)), std::nullopt, 0,
       none, false},
      {"left click on a path below the item",
       call("/org/ayatana/NotificationItem/main_tray/x", item, "Activate",
            g_variant_new("(ii)", 0, 0)),
       std::nullopt, 0, none, false},
      {"left click without its arguments", call(kItem, item, "Activate", nullptr), std::nullopt, 0,
       none, false},
      {"left click on another interface",
       call(kItem, "org.example.Other", "Activate", g_variant_new("(ii)", 0, 0)), std::nullopt, 0,
       none, false},
      {"middle click without a time",
       call(kItem, item, "SecondaryActivate", g_variant_new("(ii)", 0, 0)), std::nullopt, 0,
       TrayIconEvent::SecondaryActivate, false},
      {"middle click with a time",
       call(kItem, item, "XAyatanaSecondaryActivate", g_variant_new("(u)", 4242u)), std::nullopt,
       4242, TrayIconEvent::SecondaryActivate, false},
      {"middle click with a time, another path",
       call("/StatusNotifierItem", item, "XAyatanaSecondaryActivate", g_variant_new("(u)", 9u)),
       std::nullopt, 0, none, false},
      {"middle click, wrong signature",
       call(kItem, item, "XAyatanaSecondaryActivate", g_variant_new("(s)", "5")), std::nullopt, 0,
       none, false},
      {"scroll", call(kItem, item, "Scroll", g_variant_new("(is)", 1, "vertical")), std::nullopt, 0,
       none, false},
      {"menu click", call(kMenu, menu, "Event", click(777)), std::nullopt, 777, none, false},
      {"menu click on the item's path", call(kItem, menu, "Event", click(778)), std::nullopt, 0,
       none, false},
      {"menu click on another path", call("/no/such/object", menu, "Event", click(779)),
       std::nullopt, 0, none, false},
      {"menu opened",
       call(kMenu, menu, "Event",
            g_variant_new("(isvu)", 0, "opened", g_variant_new_int32(0), 888u)),
       std::nullopt, 0, none, false},
      {"event group: the latest click", call(kMenu, menu, "EventGroup", event_group()),
       std::nullopt, 1500, none, false},
      {"another interface", call(kMenu, "org.example.Other", "Event", click(1)), std::nullopt, 0,
       none, false},
  };
  const TrayPaths paths = tray_paths("main-tray");
  for (Case& c : cases) {
    // All four readers see the same message. A time comes only from XAyatanaSecondaryActivate with
    // a uint32 on the item's own path, or from a click on the menu's own path. A path below the
    // item, the other object's path, or a wrong interface or signature yields nothing.
    HostActivation found = read_host_activation(c.message, paths);
    EXPECT_EQ(found.token, c.token) << c.name;
    EXPECT_EQ(found.time, c.time) << c.name;
    EXPECT_EQ(item_activation(c.message, paths), c.event) << c.name;
    EXPECT_EQ(is_token_call(c.message, paths), c.token_call) << c.name;
    // The messages were built by call() while filling the array, and each is released here once
    // every check on it is done.
    g_object_unref(c.message);
  }
}

// The host's time is kept when now minus it, taken modulo 2^32, is at most 5000. With now 500000,
// 495000 is kept and 494999 is not. For "later than now" the difference wraps to 0xffffffff, so
// now wins.
TEST(TrayActivation, ATrayActionIsDatedWithAPlausibleHostTimeElseTheServersNow) {
  struct Case {
    const char* name;
    std::uint32_t host, now, expected;
  } cases[] = {
      {"no time (Plasma, LXQt)", 0, 500000, 500000},
      {"the click just made", 499950, 500000, 499950},
      {"the same time", 500000, 500000, 500000},
      {"at the edge of the window", 495000, 500000, 495000},
      {"just beyond it", 494999, 500000, 500000},
      {"long before", 1000, 500000, 500000},
      {"later than now", 500001, 500000, 500000},
      {"another clock, far ahead", 0x80000000u, 500000, 500000},
      {"across the wrap", 0xfffffc18u, 1000, 0xfffffc18u},
      {"across the wrap, too old", 0xffff0000u, 1000, 1000},
      {"just after the wrap, the click just before it", 0xfffffffeu, 5, 0xfffffffeu},
      {"no X server: the host's time", 1234, 0, 1234},
      {"no X server, no time", 0, 0, 0},
  };
  // Across the wrap, 1000 minus 0xfffffc18 wraps to 2000, inside the window, so the host's time
  // stands. For 0xfffffffe against 5 the difference is 7. With now 0, the host's time is returned
  // as it is.
  for (const Case& c : cases) {
    EXPECT_EQ(tray_action_time(c.host, c.now), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace lorvane::shell::platform
