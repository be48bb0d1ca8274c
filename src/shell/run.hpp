// The program's entry: ignores SIGPIPE, removes the temporary audio folders
// that ended runs left behind, starts the local service, then builds the
// main window and the tray and runs the GTK main loop until the tray's quit
// entry or SIGTERM, SIGINT or SIGHUP ends the process (exit status 0). Without a display or a web
// view it writes "error while running Lorvane application: ..." to standard
// error and ends with status 101. Main thread only; does not return while the
// program runs.
#pragma once

namespace lorvane::shell {

// `--automation` (honoured only when LORVANE_TEST_AUTOMATION=1 is set) lets
// WebKitWebDriver drive the main window's web view: tests only.
int run(int argc, char** argv);

}  // namespace lorvane::shell
