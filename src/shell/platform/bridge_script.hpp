// The script injected into the page at document start: the command call and
// the event listeners under window.lorvane (invoke and listen), the drag
// region (elements with data-drag-region; a press followed by a move of a few pixels moves
// the window, so a double click stays the page's) and the resize margin.
// Every message carries the bridge key (bridge_guard.hpp), kept inside the
// script where the page's other scripts and other frames cannot read it.
#pragma once

#include <string>
#include <string_view>

namespace lorvane::shell::platform {

// Name of the script-message handler the script posts to.
inline constexpr std::string_view kBridgeHandler = "lorvane";
// Internal commands of the script (not page commands).
inline constexpr std::string_view kDragCommand = "__drag";
inline constexpr std::string_view kResizeCommand = "__resize";

// The script with `key` (letters and digits only) written into it.
std::string bridge_script(std::string_view key);

}  // namespace lorvane::shell::platform
