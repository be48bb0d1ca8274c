/*
 * Pins down the tray menu's eight rows, their ids and texts, and the tray's id and tooltip. It
 * also checks how a row id maps to an action, and how each action maps to its window effect and
 * event name. Last, it checks how the two icon clicks become actions depending on a flag.
 */
#include "shell/tray_menu.hpp"

#include <gtest/gtest.h>

namespace lorvane::shell {
namespace {

// Rows with an empty id and empty text sit between the groups of entries, two of them among the
// eight rows.
TEST(TrayMenu, EntriesInOrder) {
  struct Row {
    const char* id;
    const char* text;
  } expected[] = {{"show", "显示主窗口"},           {"hide", "最小化到托盘"},       {"", ""},
                  {"grab", "从剪贴板抓取"},         {"folder", "打开笔记输出目录"}, {"", ""},
                  {"about", "关于 Lorvane v0.4.8"}, {"quit", "退出 Lorvane"}};
  auto entries = tray_entries();
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].id, expected[i].id) << i;
    EXPECT_EQ(entries[i].text, expected[i].text) << i;
  }
  EXPECT_EQ(kTrayId, "main-tray");
  EXPECT_EQ(kTrayTooltip, "Lorvane v0.4.8 - B站视频带时间戳笔记");
}

// Ids must match exactly: "Quit" with a capital gives None, as do the empty id and an unknown one.
// Quit alone needs no window, and Show, Hide and Quit carry an empty event.
TEST(TrayMenu, IdToActionAndEffect) {
  struct Case {
    const char* id;
    TrayAction action;
    bool needs_window, show, hide;
    std::string_view event;
  } cases[] = {
      {"show", TrayAction::Show, true, true, false, ""},
      {"hide", TrayAction::Hide, true, false, true, ""},
      {"grab", TrayAction::Grab, true, true, false, "tray-quick-grab"},
      {"folder", TrayAction::Folder, true, false, false, "tray-open-folder"},
      {"about", TrayAction::About, true, true, false, "tray-open-about"},
      {"quit", TrayAction::Quit, false, false, false, ""},
      {"Quit", TrayAction::None, false, false, false, ""},
      {"", TrayAction::None, false, false, false, ""},
      {"settings", TrayAction::None, false, false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tray_action(c.id), c.action) << c.id;
    TrayEffect effect = tray_effect(c.action);
    EXPECT_EQ(effect.needs_window, c.needs_window) << c.id;
    EXPECT_EQ(effect.show_window, c.show) << c.id;
    EXPECT_EQ(effect.hide_window, c.hide) << c.id;
    EXPECT_EQ(effect.event, c.event) << c.id;
  }
}

// Activate turns on the flag: true gives Hide and false gives Show. SecondaryActivate gives Show
// either way.
TEST(TrayMenu, IconEvents) {
  EXPECT_EQ(tray_icon_action(TrayIconEvent::Activate, true), TrayAction::Hide);
  EXPECT_EQ(tray_icon_action(TrayIconEvent::Activate, false), TrayAction::Show);
  EXPECT_EQ(tray_icon_action(TrayIconEvent::SecondaryActivate, true), TrayAction::Show);
  EXPECT_EQ(tray_icon_action(TrayIconEvent::SecondaryActivate, false), TrayAction::Show);
}

}  // namespace
}  // namespace lorvane::shell
