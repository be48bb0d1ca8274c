// `AppInfo`: the answer of get_app_info, the application's name, version and
// platform and a member named after the desktop shell that marks an answer
// from inside the shell. Constants only; thread-safe.
//
// Also the desktop's answer of get_desktop_info: where the user brings back a
// minimised window on the running desktop, so the page can say so when no
// tray is there, and which secret store the desktop brings, so the page can
// name it when none answers. Reads the environment; thread-safe.
#pragma once

#include <string_view>

#include "common/json.hpp"
#include "shell/app_config.hpp"

namespace lorvane::shell {

struct AppInfo {
  std::string_view name = kDisplayName;
  std::string_view version = kVersion;
  std::string_view platform = kPlatform;
  bool in_shell = true;  // written under the key kShellKey
};

// The members in their fixed order: name, version, platform, the shell's key.
OrderedJson app_info_json(const AppInfo& info);

// Where a minimised window comes back from, for a value of
// XDG_CURRENT_DESKTOP (desktop names separated by colons, any case):
// "activities" in GNOME Shell's own session, which has no task bar but the
// Activities overview: "GNOME" alone or after a distribution's own name for
// that session ("ubuntu:GNOME", "pop:GNOME"); "window-list" everywhere else:
// desktops built on GNOME that bring a panel listing the windows
// ("Budgie:GNOME", "zorin:GNOME", "GNOME-Classic:GNOME",
// "GNOME-Flashback:GNOME") and an unknown or empty value included.
std::string_view restore_place(std::string_view current_desktop);

// The secret store the desktop brings, for a value of XDG_CURRENT_DESKTOP:
// "kwallet" on KDE Plasma (a "KDE" name), "gnome-keyring" everywhere else.
std::string_view secret_store_kind(std::string_view current_desktop);

// {"restore_from": restore_place(...), "secret_store": secret_store_kind(...)}
// for the XDG_CURRENT_DESKTOP of this process.
OrderedJson desktop_info_json();

}  // namespace lorvane::shell
