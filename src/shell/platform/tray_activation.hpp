// The proof of a user action that a tray host sends along with its calls to
// the tray item: the XDG activation token of ProvideXdgActivationToken (sent
// before Activate and SecondaryActivate, and before a menu click, by GNOME's
// AppIndicator extension), and the event time of XAyatanaSecondaryActivate
// and of a dbusmenu "clicked" event. Pure reading of a bus message; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

typedef struct _GDBusMessage GDBusMessage;

namespace lorvane::shell::platform {

struct HostActivation {
  std::optional<std::string> token;  // from ProvideXdgActivationToken
  std::uint32_t time = 0;            // 0: the call carried no time
};

// What an incoming method call says; nothing for every other message.
HostActivation read_host_activation(GDBusMessage* message);

// True for the item's ProvideXdgActivationToken call, which the tray
// library does not implement: the shell answers it itself.
bool is_token_call(GDBusMessage* message);

}  // namespace lorvane::shell::platform
