#include "shell/window_fit.hpp"

#include <algorithm>

namespace lorvane::shell {

FittedWindow fit_to_work_area(WindowSize wanted, WindowSize minimum, WindowSize work_area) {
  if (work_area.width <= 0 || work_area.height <= 0) return {wanted, minimum};
  auto fit = [](int side, int free) {
    return std::min(side, free > kWorkAreaMargin ? free - kWorkAreaMargin : free);
  };
  WindowSize size{fit(wanted.width, work_area.width), fit(wanted.height, work_area.height)};
  return {size, {std::min(minimum.width, size.width), std::min(minimum.height, size.height)}};
}

WindowSize usable_area(WindowSize monitor, WindowSize work_area, bool panels_visible) {
  if (panels_visible || work_area != monitor) return work_area;
  return {std::max(0, monitor.width - kPanelAllowance.width),
          std::max(0, monitor.height - kPanelAllowance.height)};
}

}  // namespace lorvane::shell
