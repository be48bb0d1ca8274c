// `AppInfo`: the answer of get_app_info, the application's name, version and
// platform and a member named after the desktop shell that marks an answer
// from inside the shell. Constants only; thread-safe.
#pragma once

#include <string_view>

#include "common/json.hpp"
#include "shell/app_config.hpp"

namespace lorvane::shell {

struct AppInfo {
  std::string_view name = kDisplayName;
  std::string_view version = kVersion;
  std::string_view platform = kPlatform;
  bool in_shell = true;  // written under the key kShellKey
};

// The members in their fixed order: name, version, platform, the shell's key.
OrderedJson app_info_json(const AppInfo& info);

}  // namespace lorvane::shell
