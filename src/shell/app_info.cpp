#include "shell/app_info.hpp"

#include <string>

namespace lorvane::shell {

OrderedJson app_info_json(const AppInfo& info) {
  OrderedJson json;
  json["name"] = info.name;
  json["version"] = info.version;
  json["platform"] = info.platform;
  json[std::string(kShellKey)] = info.in_shell;
  return json;
}

}  // namespace lorvane::shell
