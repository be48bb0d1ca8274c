// The signals a session sends at log-out or a terminal sends on Ctrl+C and
// hang-up (SIGTERM, SIGINT, SIGHUP) end the program the way the tray's quit
// entry does: quit_process, exit status 0. GLib turns each signal into an
// event of the default main context, so the quit runs on the main thread
// like every other event, not inside a signal handler. Main thread only.
#pragma once

namespace lorvane::shell::platform {

// Installs the three signal sources on the default main context; they act
// once the main loop runs. Call once.
void install_quit_signals();

}  // namespace lorvane::shell::platform
