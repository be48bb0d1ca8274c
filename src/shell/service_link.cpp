#include "shell/service_link.hpp"

#include "common/json.hpp"

namespace lorvane::shell {

// Until the local service is linked in: no listener, the fallback port.
ServiceLink start_service() {
  ServiceLink link;
  link.port = 18233;
  link.router = [](const std::string& method, const std::string& target, const std::string&) {
    if (method == "GET" && target == "/api/ping") return dump_json(Json{{"ok", true}});
    return dump_json(Json{{"error", "未找到接口: " + method + " " + target}});
  };
  return link;
}

void install_router_desktop() {}

}  // namespace lorvane::shell
