// Which script messages the bridge answers: only those of the top frame
// while it shows the program's own page. The script-message signal does not
// say which frame posted, so the bridge script, injected into the top frame
// alone, carries a key made at start-up and sends it with every message; a
// message without it (another frame, or a script that reached the handler
// some other way) or one that arrives while the web view shows anything but
// the page is ignored. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace lorvane::shell {

// A fresh key: 48 characters from A-Z, a-z, 0-9 from the secure random source.
std::string make_bridge_key();

// True when the web view's current address is the program's page
// (lorvane://app/...) and the message carries the key.
bool bridge_message_admitted(std::string_view view_uri, std::string_view given_key,
                             std::string_view key);

}  // namespace lorvane::shell
