// The signals a session sends at log-out or a terminal sends on Ctrl+C and
// hang-up (SIGTERM, SIGINT, SIGHUP) end the program the way the tray's quit
// entry does: quit_process, exit status 0. GLib turns each signal into an
// event of the default main context, so the quit runs on the main thread
// like every other event, not inside a signal handler. Main thread only.
//
// SIGHUP and SIGINT that the program's starter set to be ignored stay
// ignored: `nohup` ignores SIGHUP so the program outlives its terminal, and a
// shell ignores SIGINT for a job it starts in the background so Ctrl+C at the
// prompt does not reach it. SIGTERM is always taken: it is how a session or
// `kill` asks the program to end, and the quit removes its temporary audio.
#pragma once

namespace lorvane::shell::platform {

// Installs the signal sources on the default main context; they act once the
// main loop runs. Reads the dispositions the process was started with, so it
// must run before anything else sets a handler for these signals. Call once.
void install_quit_signals();

}  // namespace lorvane::shell::platform
