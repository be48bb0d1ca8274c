// The script injected into the page at document start: the command call and
// the event listeners under window.lorvane (invoke and listen), the drag
// region (elements with data-drag-region; a press followed by a move of a few pixels moves
// the window, so a double click stays the page's) and the resize margin.
#pragma once

#include <string_view>

namespace lorvane::shell::platform {

// Name of the script-message handler the script posts to.
inline constexpr std::string_view kBridgeHandler = "lorvane";
// Internal commands of the script (not page commands).
inline constexpr std::string_view kDragCommand = "__drag";
inline constexpr std::string_view kResizeCommand = "__resize";

std::string_view bridge_script();

}  // namespace lorvane::shell::platform
