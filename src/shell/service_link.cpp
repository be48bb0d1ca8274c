/*
 * Starts the server manager and copies its token and port, with a router that forwards to
 * server::route_api. The desktop hooks given to the router block the calling thread until the
 * main-thread launcher or folder picker reports.
 */
#include "shell/service_link.hpp"

#include <memory>

#include "server/desktop.hpp"
#include "server/router.hpp"
#include "server/server_manager.hpp"
#include "shell/open_targets.hpp"
#include "shell/platform/launcher.hpp"
#include "shell/platform/main_context.hpp"

namespace lorvane::shell {

ServiceLink start_service() {
  server::ServerManager manager = server::ServerManager::start();
  ServiceLink link;
  link.token = manager.token;
  link.port = manager.port;
  link.router = [](const std::string& method, const std::string& target, const std::string& body) {
    return server::route_api(method, target, body);
  };
  return link;
}

namespace {

// Opens a web link or an existing path with its default handler, on the main
// thread; waits for the launcher's report.
Result<void> open_from_router(const std::string& url) {
  // Only what openable_uri accepts is launched; its error is returned as it is.
  auto uri = openable_uri(url);
  if (!uri) return fail(uri.error());
  auto outcome = std::make_shared<Result<void>>();
  // The launcher callback fills the shared result before calling `finished`, which ends the wait,
  // so *outcome is read only after the report.
  platform::run_on_main_and_wait([&uri, outcome](std::function<void()> finished) {
    platform::launch_uri(*uri, [outcome, finished](Result<void> done) {
      *outcome = std::move(done);
      finished();
    });
  });
  return *outcome;
}

// The argument is not used; the picker's answer, or nullopt, is returned once it reports.
std::optional<std::string> pick_from_router(const std::string&) {
  auto chosen = std::make_shared<std::optional<std::string>>();
  platform::run_on_main_and_wait([chosen](std::function<void()> finished) {
    platform::pick_folder([chosen, finished](std::optional<std::string> folder) {
      *chosen = std::move(folder);
      finished();
    });
  });
  return *chosen;
}

}  // namespace

void install_router_desktop() {
  server::set_desktop(server::Desktop{open_from_router, pick_from_router});
}

}  // namespace lorvane::shell
