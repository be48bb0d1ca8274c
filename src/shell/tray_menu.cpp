/*
 * Holds the menu table and maps entry ids to actions, and actions to window changes and page
 * events; icon clicks map to Show or Hide.
 */
#include "shell/tray_menu.hpp"

#include <array>

namespace lorvane::shell {
namespace {

constexpr std::array<TrayEntry, 8> kEntries = {{
    {"show", "显示主窗口", TrayAction::Show},
    {"hide", "最小化到托盘", TrayAction::Hide},
    {"", "", TrayAction::None},
    {"grab", "从剪贴板抓取", TrayAction::Grab},
    {"folder", "打开笔记输出目录", TrayAction::Folder},
    {"", "", TrayAction::None},
    {"about", "关于 Lorvane v0.4.8", TrayAction::About},
    {"quit", "退出 Lorvane", TrayAction::Quit},
}};

}  // namespace

std::span<const TrayEntry> tray_entries() { return kEntries; }

TrayAction tray_action(std::string_view id) {
  // An empty id would match a separator, whose action is None as well; returning early gives the
  // same answer without the scan.
  if (id.empty()) return TrayAction::None;
  for (const TrayEntry& entry : kEntries) {
    if (entry.id == id) return entry.action;
  }
  return TrayAction::None;
}

TrayEffect tray_effect(TrayAction action) {
  TrayEffect effect;
  switch (action) {
    case TrayAction::Show:
      effect.show_window = true;
      break;
    case TrayAction::Hide:
      effect.hide_window = true;
      break;
    case TrayAction::Grab:
      effect.show_window = true;
      effect.event = kEventQuickGrab;
      break;
    case TrayAction::Folder:
      effect.event = kEventOpenFolder;
      break;
    case TrayAction::About:
      effect.show_window = true;
      effect.event = kEventOpenAbout;
      break;
    case TrayAction::Quit:
    // Quit and None leave needs_window false and send no event; Folder sends its event without
    // touching the window.
    case TrayAction::None:
      effect.needs_window = false;
      break;
  }
  return effect;
}

TrayAction tray_icon_action(TrayIconEvent event, bool window_visible) {
  // A secondary activation always shows; a primary one hides only a visible window.
  if (event == TrayIconEvent::Activate && window_visible) return TrayAction::Hide;
  return TrayAction::Show;
}

}  // namespace lorvane::shell
