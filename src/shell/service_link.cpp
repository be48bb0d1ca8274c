#include "shell/service_link.hpp"

#include "server/router.hpp"
#include "server/server_manager.hpp"

namespace lorvane::shell {

ServiceLink start_service() {
  const server::ServerManager manager = server::ServerManager::start();
  ServiceLink link;
  link.token = manager.token;
  link.port = manager.port;
  link.router = [](const std::string& method, const std::string& target, const std::string& body) {
    return server::route_api(method, target, body);
  };
  return link;
}

void install_router_desktop() {}

}  // namespace lorvane::shell
