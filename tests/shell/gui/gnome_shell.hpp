// The private GNOME Shell of run-gnome.sh, as the desktop tests see it:
// which desktop runs the test, JavaScript evaluated inside the shell
// (org.gnome.Shell.Eval, opened by the test-only extension), the program's
// window as the window manager knows it, and the shell's virtual pointer and
// keyboard. Blocking calls on the session bus; any thread.
#pragma once

#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::gui_test {

// "openbox" under run-gui.sh; "gnome-wayland", "gnome-wayland-appindicator",
// "gnome-x11" or "gnome-x11-appindicator" under run-gnome.sh.
std::string desktop_kind();
bool on_gnome();
bool on_wayland();

// Evaluates the code in the shell and returns its value (JSON.stringify of
// the code's result; null for undefined); fails with the shell's exception
// text or the bus error.
Result<Json> shell_eval(const std::string& code);

// The program's main window in the window manager's eyes; nullopt while it
// has none (never shown, or hidden: unmapped windows are not managed).
struct ShellWindow {
  bool focused = false;    // has the keyboard focus
  bool minimized = false;
  bool maximized = false;  // both directions
  bool on_top = false;     // the topmost normal window of the stack
  int x = 0, y = 0, width = 0, height = 0;  // frame rectangle
};
std::optional<ShellWindow> program_window();

// The title of the window that has the keyboard focus ("" for none).
std::string focused_window_title();

// Through the shell's virtual devices: a left click at a screen point, and a
// key press and release (a Clutter key symbol, e.g. 0xff1b for Escape).
Result<void> click_at(int x, int y);
Result<void> press_key(unsigned keysym);

}  // namespace lorvane::gui_test
