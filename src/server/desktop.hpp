// What the API needs from the desktop: opening a link or path with the
// system's default handler and showing a folder picker. The desktop shell
// installs its own implementation (GTK/GIO, dialogs on its main thread);
// until it does, opening runs `xdg-open` on what the open rule admits (a web
// link or an existing path; open_rule.hpp) as its one argument
// (never through a shell, the child reaped in the background) and the folder
// picker answers as when no dialog can be shown: cancelled.
//
// Both functions are called from router threads (HTTP connections, bridge
// tasks), several at once; an implementation must be thread-safe and block
// the calling thread until it has its answer. Installing is thread-safe; a
// call already running keeps the implementation it started with.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace lorvane::server {

struct Desktop {
  // Hands a web address or a path to the system's default handler without
  // waiting for the opened program. A failure is the launcher's message.
  std::function<Result<void>(const std::string& url)> open_url;
  // Shows the folder picker titled `title` (no parent, no start folder, no
  // filter) until it closes: the chosen folder, or nothing when cancelled or
  // when no dialog can be shown.
  std::function<std::optional<std::string>(const std::string& title)> pick_folder;
};

// Installs the desktop; an empty member falls back to the built-in behaviour
// above. Pass {} to go back to the built-in behaviour entirely.
void set_desktop(Desktop desktop);

// The implementation calls go through (what set_desktop installed, else the
// built-in behaviour).
Result<void> desktop_open_url(const std::string& url);
std::optional<std::string> desktop_pick_folder(const std::string& title);

}  // namespace lorvane::server
