#include "server/server_manager.hpp"

#include <fmt/format.h>

#include "server/server_log.hpp"
#include "server/service.hpp"
#include "server/token.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kStartedMessage = "内置静帧与 API 服务已启动：{}";

}  // namespace

ServerManager ServerManager::start() {
  ServerManager manager;
  manager.token = make_token();
  ServiceOptions options;
  options.token = manager.token;
  auto service = Service::create(std::move(options));
  if (!service) return manager;  // nothing listens; the page's HTTP road then fails
  if ((*service)->port() != 0) manager.port = (*service)->port();
  // The service runs for the rest of the process: it is never stopped.
  Service* running = service->release();
  log_record(LogLevel::Info, kLogTarget,
             fmt::format(fmt::runtime(kStartedMessage),
                         fmt::format("http://127.0.0.1:{}/", running->port())));
  return manager;
}

}  // namespace lorvane::server
