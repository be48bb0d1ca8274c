// The tray host's calls to the tray item and its menu, read off the bus:
// which of them the shell acts on and answers itself (the item's Activate,
// SecondaryActivate, XAyatanaSecondaryActivate and ProvideXdgActivationToken,
// which the tray library either lacks or would act on too), and the proof of
// a user action they carry: the XDG activation token of
// ProvideXdgActivationToken (sent before Activate and SecondaryActivate, and
// before a menu click, by GNOME's AppIndicator extension), and the event time
// of XAyatanaSecondaryActivate and of a dbusmenu "clicked" event. Only calls
// to the item's own object path and its menu's count; every other call is
// left to the bus (and so gets the usual error). Also the rule that dates a
// tray action on X11, where hosts often send no time or one of another
// clock. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/tray_menu.hpp"

typedef struct _GDBusMessage GDBusMessage;

namespace lorvane::shell::platform {

// Where the tray library exports the item with this id, and its menu.
struct TrayPaths {
  std::string item;
  std::string menu;
};
TrayPaths tray_paths(std::string_view id);

struct HostActivation {
  std::optional<std::string> token;  // from ProvideXdgActivationToken
  std::uint32_t time = 0;            // 0: the call carried no time
};

// What an incoming method call to the item or its menu says; nothing for
// every other message.
HostActivation read_host_activation(GDBusMessage* message, const TrayPaths& paths);

// The icon event of an activation call to the item (Activate: a left click;
// SecondaryActivate or XAyatanaSecondaryActivate: a middle click), with the
// arguments its interface gives it; nothing for every other message.
std::optional<TrayIconEvent> item_activation(GDBusMessage* message, const TrayPaths& paths);

// True for the item's ProvideXdgActivationToken call with its token, which
// the tray library does not implement.
bool is_token_call(GDBusMessage* message, const TrayPaths& paths);

// A host's time older than the X server's time now by more than this is not
// taken for the time of the click just made.
inline constexpr std::uint32_t kTrayTimeWindowMs = 5000;

// The time to date a tray action with: the host's time when it is plausible
// (not 0, not after `server_now` and at most kTrayTimeWindowMs before it,
// across the 32-bit wrap), else `server_now`. A `server_now` of 0 (no X
// server) leaves the host's time as it is.
std::uint32_t tray_action_time(std::uint32_t host_time, std::uint32_t server_now);

}  // namespace lorvane::shell::platform
