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

}  // namespace lorvane::shell
