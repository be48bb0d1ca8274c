// The tray icon on libayatana-appindicator3 (a StatusNotifierItem with its
// menu exported over dbusmenu): id, icon, tooltip and the eight menu entries
// of the tray table; a chosen entry or a middle click (the show action)
// reaches the handler. The library reports no left click. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "common/result.hpp"
#include "shell/tray_menu.hpp"

namespace lorvane::shell::platform {

class TrayIndicator {
 public:
  // Fails with "No default window icon found" when the icon cannot be had.
  static Result<std::unique_ptr<TrayIndicator>> create(std::function<void(TrayAction)> on_action);
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  // True when a tray host shows StatusNotifier items on the session bus, so
  // a hidden window can come back through the tray.
  bool has_host() const;

  struct Impl;

 private:
  explicit TrayIndicator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorvane::shell::platform
