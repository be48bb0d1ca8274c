// The main window: a GTK window framed by no window manager (the page draws
// its title bar, GTK its shadow where the desktop composites) holding the
// WebKitGTK view of the embedded page (served through the lorvane:// scheme
// from the compiled-in resources), the script bridge, the drag region and
// resize margin, the close request turned over to the owner, and the events
// sent to the page. Web-view data lives under the XDG data and cache folders
// in a folder named after the application id. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "shell/commands.hpp"
#include "shell/platform/activation.hpp"

typedef struct _GtkWindow GtkWindow;

namespace lorvane::shell::platform {

// Sent to the page whenever the window is maximised or restored, by the page
// or by the desktop (a shortcut, a double click, edge tiling); the page then
// asks is_window_maximized.
inline constexpr std::string_view kEventWindowState = "window-state-changed";

struct WebWindowOptions {
  bool automation = false;  // controlled by WebKitWebDriver (tests only)
  std::string data_dir;     // website data (local storage)
  std::string cache_dir;
};

struct WebWindowHandlers {
  // A page command with its argument object; answer through the reply.
  std::function<void(const std::string& name, const Json& args, CommandReply reply)> command;
  // The system's close request (Alt+F4, the task bar); the close is cancelled.
  std::function<void()> close_request;
};

class WebWindow {
 public:
  // Fails when the window or the web view cannot be made.
  static Result<std::unique_ptr<WebWindow>> create(const WebWindowOptions& options,
                                                   WebWindowHandlers handlers);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  void load_page();
  // The default window icon (from the resources); false when it cannot load.
  bool set_icon();

  // A hidden window comes back with the size, position (where the desktop
  // allows) and maximised state it was hidden with.
  void show();
  // Shows the window minimised and without taking the focus from the user's
  // window (X11: mapped iconic; Wayland: minimised right after the map).
  void show_minimized();
  void hide();
  void minimize();
  void unminimize();
  void focus();
  void maximize();
  void unmaximize();
  bool is_maximized() const;
  bool is_visible() const;
  // Show, restore and focus in one, with the request's proof of a user
  // action (activation.hpp).
  void present(const Activation& activation);
  // The GTK window, as parent of the program's dialogs.
  GtkWindow* gtk_window() const;

  // Sends an event with the payload null to the page's listeners.
  void emit_event(std::string_view event);

  // Starts a window move or an edge resize with the pointer where it is.
  void begin_move();
  void begin_resize(std::string_view edge);

  struct Impl;

 private:
  explicit WebWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Where the web view keeps its data: $XDG_DATA_HOME/<id> and $XDG_CACHE_HOME/<id>.
WebWindowOptions default_web_window_options(bool automation);

}  // namespace lorvane::shell::platform
