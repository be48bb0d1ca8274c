// The tray's fixed data: its id, tooltip, the eight menu entries in order and
// the action of each entry id, and the events sent to the page. Pure and
// thread-safe; platform/tray_indicator builds the real menu from this table.
#pragma once

#include <span>
#include <string_view>

namespace lorvane::shell {

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr std::string_view kTrayTooltip = "Lorvane v0.4.8 - B站视频带时间戳笔记";
inline constexpr std::string_view kTrayFailureLog = "初始化系统托盘失败: {}";
inline constexpr std::string_view kNoDefaultIcon = "No default window icon found";
inline constexpr std::string_view kLogTarget = "lorvane_lib";

inline constexpr std::string_view kEventQuickGrab = "tray-quick-grab";
inline constexpr std::string_view kEventOpenFolder = "tray-open-folder";
inline constexpr std::string_view kEventOpenAbout = "tray-open-about";
// Sent when a tray host appears or goes away (the page then asks
// is_tray_shown and says truthfully where a closed window goes).
inline constexpr std::string_view kEventTrayChanged = "tray-availability-changed";

enum class TrayAction { None, Show, Hide, Grab, Folder, About, Quit };

struct TrayEntry {
  std::string_view id;    // empty for a separator
  std::string_view text;  // empty for a separator
  TrayAction action;
};

// The eight entries, top to bottom, separators included.
std::span<const TrayEntry> tray_entries();

// The action of a menu entry id; None for an id outside the table.
TrayAction tray_action(std::string_view id);

// What an action does to the window and which event it sends (empty: none).
struct TrayEffect {
  bool needs_window = true;  // false only for quit
  bool show_window = false;
  bool hide_window = false;
  std::string_view event;
};
TrayEffect tray_effect(TrayAction action);

// What the tray host reports of the icon itself: a primary activation (a
// left click, on hosts that send one) or a secondary one (a middle click).
enum class TrayIconEvent { Activate, SecondaryActivate };

// A left click toggles the window (hides a visible one, shows a hidden one);
// a middle click shows it.
TrayAction tray_icon_action(TrayIconEvent event, bool window_visible);

}  // namespace lorvane::shell
