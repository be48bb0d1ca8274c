// The main window's first size on a given screen: the configured size and
// minimum fitted to the work area of the monitor the window opens on, so a
// small screen never gets a window larger than its free area. Pure and
// thread-safe.
#pragma once

namespace lorvane::shell {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct FittedWindow {
  WindowSize size;     // the first size
  WindowSize minimum;  // the smallest size the user can resize to
  bool operator==(const FittedWindow&) const = default;
};

// What a first window leaves free of the work area on a side it had to be
// cut on: a window as high (or wide) as the work area is taken for one
// maximised in that direction by some window managers (KWin), which then
// restore it to its minimum.
inline constexpr int kWorkAreaMargin = 40;

// Each side of `wanted` is cut to the work area's side less kWorkAreaMargin
// when it does not fit in that; a work area with a side of 0 or less (no
// monitor known) leaves the sizes as they are. A minimum larger than the
// first size would keep part of the window off the screen for good, so it is
// lowered to it.
FittedWindow fit_to_work_area(WindowSize wanted, WindowSize minimum, WindowSize work_area);

struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};

// A window (a dialog) moved and cut so that it lies within the work area:
// each side that does not fit is cut as fit_to_work_area cuts it, then the
// window is moved in as far as it stands out. A work area with a side of 0 or
// less leaves it as it is.
WindowRect fit_inside(WindowRect window, WindowRect work_area);

// Room kept for the desktop's panels where the toolkit cannot see them (a
// Wayland client is told only the monitor's size): a top bar or bottom panel
// and a side dock of the common sizes (GNOME's bar, Plasma's panel, Ubuntu's
// dock).
inline constexpr WindowSize kPanelAllowance{80, 64};

// The area a first window has to fit: the work area as reported when the
// desktop's panels are visible to the program (X11), else, when the reported
// area is the whole monitor, the monitor less kPanelAllowance.
WindowSize usable_area(WindowSize monitor, WindowSize work_area, bool panels_visible);

}  // namespace lorvane::shell
