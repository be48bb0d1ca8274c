#include "shell/window_fit.hpp"

#include <algorithm>

namespace lorvane::shell {

FittedWindow fit_to_work_area(WindowSize wanted, WindowSize minimum, WindowSize work_area) {
  if (work_area.width <= 0 || work_area.height <= 0) return {wanted, minimum};
  auto fit = [&](WindowSize size) {
    return WindowSize{std::min(size.width, work_area.width),
                      std::min(size.height, work_area.height)};
  };
  return {fit(wanted), fit(minimum)};
}

WindowSize usable_area(WindowSize monitor, WindowSize work_area, bool panels_visible) {
  if (panels_visible || work_area != monitor) return work_area;
  return {std::max(0, monitor.width - kPanelAllowance.width),
          std::max(0, monitor.height - kPanelAllowance.height)};
}

}  // namespace lorvane::shell
