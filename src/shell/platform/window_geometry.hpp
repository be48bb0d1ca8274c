// The main window's size, position and maximised state kept across hiding.
// A hidden toplevel is unmapped, and the desktop maps it as a new window when
// it is shown again: without help it comes back at its first size, centred
// (or maximised by the window manager when that size does not fit). This
// follows the window's normal (not maximised, tiled or full-screen) size and
// position while it is shown, and puts them and the maximised state back
// before it is shown again; the position only where the desktop lets a client
// place its windows (X11; Wayland compositors place them themselves), and
// when a window shown again maximised is restored, it gets that normal
// geometry back, however often it was hidden meanwhile. It also
// gives the first size, fitted to the work area of the monitor the window
// opens on, and reports every change of the maximised state, whoever made it.
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "shell/window_fit.hpp"

struct _GtkWindow;

namespace lorvane::shell::platform {

class WindowGeometry {
 public:
  // Follows `window`, which must outlive this object. `maximized_changed`
  // gets the new state each time the desktop reports a change.
  WindowGeometry(_GtkWindow* window, std::function<void(bool maximized)> maximized_changed);
  ~WindowGeometry();
  WindowGeometry(const WindowGeometry&) = delete;
  WindowGeometry& operator=(const WindowGeometry&) = delete;

  // Before the first show: `wanted` and `minimum` fitted to the work area of
  // the monitor the window will open on (fit_to_work_area).
  void fit_first_size(WindowSize wanted, WindowSize minimum);
  // Just before the window is hidden: its state now and its normal geometry.
  void remember();
  // Just before a hidden window is shown: what remember() kept, if anything.
  void restore();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Moves and cuts a dialog of the main window (a file chooser sizes itself by
// its font, not by the screen) so that it lies within the work area of the
// main window's monitor (fit_inside); where the desktop places windows
// itself (Wayland), only its size is cut.
void fit_dialog_to_monitor(_GtkWindow* dialog, _GtkWindow* parent);

}  // namespace lorvane::shell::platform
