#include "shell/app_info.hpp"

#include <string>

#include "common/env.hpp"
#include "common/text.hpp"

namespace lorvane::shell {

OrderedJson app_info_json(const AppInfo& info) {
  OrderedJson json;
  json["name"] = info.name;
  json["version"] = info.version;
  json["platform"] = info.platform;
  json[std::string(kShellKey)] = info.in_shell;
  return json;
}

std::string_view restore_place(std::string_view current_desktop) {
  bool gnome = false;
  while (!current_desktop.empty()) {
    std::size_t colon = current_desktop.find(':');
    std::string name = ascii_lower(current_desktop.substr(0, colon));
    // GNOME-Classic, GNOME-Flashback: GNOME with a panel that lists windows
    if (name.starts_with("gnome-")) return "window-list";
    gnome = gnome || name == "gnome";
    current_desktop = colon == std::string_view::npos ? "" : current_desktop.substr(colon + 1);
  }
  return gnome ? "activities" : "window-list";
}

OrderedJson desktop_info_json() {
  OrderedJson json;
  json["restore_from"] = restore_place(first_env({"XDG_CURRENT_DESKTOP"}).value_or(""));
  return json;
}

}  // namespace lorvane::shell
