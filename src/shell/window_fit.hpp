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

// Each side of `wanted` and of `minimum` is cut to the work area's side when
// the area is smaller; a work area with a side of 0 or less (no monitor
// known) leaves both as they are. A minimum larger than the work area would
// keep part of the window off the screen for good, so it is lowered too.
FittedWindow fit_to_work_area(WindowSize wanted, WindowSize minimum, WindowSize work_area);

}  // namespace lorvane::shell
