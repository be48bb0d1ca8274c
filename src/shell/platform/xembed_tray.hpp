// The tray library's stand-in icon in an XEmbed system tray. With no
// StatusNotifier watcher on the session bus, libayatana-appindicator shows
// the tray icon through a GtkStatusIcon, whose plug window an XEmbed tray
// (tint2, trayer, stalonetray, i3bar, the legacy trays of panels) embeds.
// This follows that plug: it is found among the program's own toplevel
// windows by its type, and followed as it is embedded, loses its tray (the
// tray ends; the plug waits for the next one) or is dropped by the library
// (a StatusNotifier watcher came). Only X11 has such plugs; elsewhere the
// icon is never embedded. Main thread only.
#pragma once

#include <functional>
#include <memory>

namespace lorvane::shell::platform {

class XembedTrayIcon {
 public:
  // `changed` runs each time embedded() changes; `middle_click` when the
  // middle button is released over the icon.
  XembedTrayIcon(std::function<void()> changed, std::function<void()> middle_click);
  ~XembedTrayIcon();
  XembedTrayIcon(const XembedTrayIcon&) = delete;
  XembedTrayIcon& operator=(const XembedTrayIcon&) = delete;

  // True while an XEmbed tray shows the stand-in icon.
  bool embedded() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorvane::shell::platform
