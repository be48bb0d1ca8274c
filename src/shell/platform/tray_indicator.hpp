// The tray icon on libayatana-appindicator3 (a StatusNotifierItem with its
// menu exported over dbusmenu): id, icon, tooltip and the eight menu entries
// of the tray table. A chosen entry reaches the menu handler with its id; the
// tray host's activation calls on the icon (Activate for a left click on
// hosts that send it, SecondaryActivate for a middle click), which the
// library does not report, are read off the session bus, answered here and
// reach the icon handler, as does a middle click on the library's stand-in
// icon in an XEmbed tray. Only calls to the item's and its
// menu's own object paths count. The activation token and event times the
// host sends with them are kept for presenting the window
// (tray_activation.hpp); the token call, which the library lacks, is
// answered here. Whether a tray host is there is followed on the bus: the
// StatusNotifier watcher appearing, going away, or announcing a host; and on
// X11 through the stand-in icon in an XEmbed tray (xembed_tray.hpp). Main
// thread only; handlers run on the main thread. The tray lives until the
// process ends.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "common/result.hpp"
#include "shell/platform/activation.hpp"
#include "shell/tray_menu.hpp"

namespace lorvane::shell::platform {

struct TrayHandlers {
  std::function<void(std::string_view id)> menu_event;
  std::function<void(TrayIconEvent)> icon_event;
  // A tray host appeared or went away (has_host() tells which).
  std::function<void()> host_changed;
};

class TrayIndicator;

// Builds the menu and the icon and registers them on the session bus. Fails
// with "No default window icon found" when the icon cannot be had.
Result<std::unique_ptr<TrayIndicator>> setup_tray(TrayHandlers handlers);

class TrayIndicator {
 public:
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  // True when a tray host shows StatusNotifier items on the session bus, or
  // an XEmbed tray shows the library's stand-in icon (no StatusNotifier
  // watcher), so a hidden window can come back through the tray.
  bool has_host() const;

  // The proof of the user's action that came with the tray host's latest
  // call (its activation token, else its event time), handed out once.
  Activation take_activation();

  struct Impl;

 private:
  friend Result<std::unique_ptr<TrayIndicator>> setup_tray(TrayHandlers handlers);
  explicit TrayIndicator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorvane::shell::platform
