// The running desktop application: the main window, the tray, the protected
// store, the bridge's worker pool and the service's port and token, joined as
// the ShellHost the page commands run against. run_desktop initialises GTK,
// runs the setup steps (tray first, then the window's title, icon and close
// handler) and the main loop. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "shell/api_bridge.hpp"
#include "shell/platform/activation.hpp"

namespace lorvane::shell::platform {

struct DesktopOptions {
  std::string token;
  std::uint16_t port = 0;
  ApiRouter router;
  bool automation = false;
  Activation activation;  // the start's own proof of a user action
};

// Returns only on a start-up failure (status 101, message on standard error);
// the tray's quit entry ends the process from inside the loop.
int run_desktop(DesktopOptions options);

// Removes the running jobs' temporary audio, flushes what is buffered and
// ends the process at once with status 0 (a normal exit would run static
// destructors under live job threads).
[[noreturn]] void quit_process();

}  // namespace lorvane::shell::platform
