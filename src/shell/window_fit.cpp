/*
 * Pure geometry; fit_inside reuses fit_to_work_area with a zero minimum to cut the size before it
 * places the window.
 */
#include "shell/window_fit.hpp"

#include <algorithm>

namespace lorvane::shell {

FittedWindow fit_to_work_area(WindowSize wanted, WindowSize minimum, WindowSize work_area) {
  if (work_area.width <= 0 || work_area.height <= 0) return {wanted, minimum};
  auto fit = [](int side, int free) {
    // With a 1080 work area, 1200 becomes 1040 and 900 stays; a free side of 40 or less is used
    // whole.
    return std::min(side, free > kWorkAreaMargin ? free - kWorkAreaMargin : free);
  };
  WindowSize size{fit(wanted.width, work_area.width), fit(wanted.height, work_area.height)};
  return {size, {std::min(minimum.width, size.width), std::min(minimum.height, size.height)}};
}

WindowRect fit_inside(WindowRect window, WindowRect work_area) {
  if (work_area.width <= 0 || work_area.height <= 0) return window;
  const WindowSize size =
      fit_to_work_area({window.width, window.height}, {}, {work_area.width, work_area.height}).size;
  auto place = [](int at, int side, int from, int room) {
    // Moves the start back until the window ends inside the area, but never before the area's
    // start.
    return std::max(from, std::min(at, from + room - side));
  };
  return {place(window.x, size.width, work_area.x, work_area.width),
          place(window.y, size.height, work_area.y, work_area.height), size.width, size.height};
}

WindowSize usable_area(WindowSize monitor, WindowSize work_area, bool panels_visible) {
  // A work area smaller than the monitor shows that the panels were already counted, so it is used
  // as given.
  if (panels_visible || work_area != monitor) return work_area;
  return {std::max(0, monitor.width - kPanelAllowance.width),
          std::max(0, monitor.height - kPanelAllowance.height)};
}

}  // namespace lorvane::shell
