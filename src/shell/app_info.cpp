/*
 * Builds the JSON answers for get_app_info and get_desktop_info. The desktop answers come from
 * splitting XDG_CURRENT_DESKTOP into lower-cased names and applying two small rules: one picks
 * where a minimised window comes back from, the other picks the secret store. A missing variable
 * counts as empty, which yields "window-list" and "gnome-keyring".
 */
#include "shell/app_info.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/env.hpp"
#include "common/text.hpp"

namespace lorvane::shell {
namespace {

// Distributions that name GNOME Shell's own session after themselves, in
// front of "GNOME".
constexpr std::array<std::string_view, 2> kShellFlavours = {"ubuntu", "pop"};

// The names of XDG_CURRENT_DESKTOP, lower-cased, empty ones left out.
std::vector<std::string> desktop_names(std::string_view current_desktop) {
  std::vector<std::string> names;
  // "ubuntu:GNOME" gives ["ubuntu", "gnome"], while "a::B:" gives ["a", "b"] because empty
  // segments are dropped.
  while (!current_desktop.empty()) {
    std::size_t colon = current_desktop.find(':');
    std::string name = ascii_lower(current_desktop.substr(0, colon));
    if (!name.empty()) names.push_back(std::move(name));
    // With no colon left, the rest was the last name, so the text is emptied to end the loop.
    current_desktop = colon == std::string_view::npos ? "" : current_desktop.substr(colon + 1);
  }
  return names;
}

}  // namespace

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
  // "pop:GNOME" gives activities, "Budgie:GNOME" stops at budgie with window-list, and "ubuntu"
  // alone gives window-list because gnome never appears.
  for (const std::string& name : desktop_names(current_desktop)) {
    if (name == "gnome") {
      gnome = true;
    } else if (std::find(kShellFlavours.begin(), kShellFlavours.end(), name) ==
               kShellFlavours.end()) {
      // A name other than gnome or a known flavour settles the answer at once, wherever it appears
      // in the list.
      return "window-list";  // another desktop, built on GNOME or not
    }
  }
  return gnome ? "activities" : "window-list";
}

std::string_view secret_store_kind(std::string_view current_desktop) {
  std::vector<std::string> names = desktop_names(current_desktop);
  // The check is for an exact name, so "KDE:Plasma" finds kde but "KDE-Plasma" does not.
  bool kde = std::find(names.begin(), names.end(), "kde") != names.end();
  return kde ? "kwallet" : "gnome-keyring";
}

OrderedJson desktop_info_json() {
  const std::string desktop = first_env({"XDG_CURRENT_DESKTOP"}).value_or("");
  OrderedJson json;
  json["restore_from"] = restore_place(desktop);
  json["secret_store"] = secret_store_kind(desktop);
  return json;
}

}  // namespace lorvane::shell
