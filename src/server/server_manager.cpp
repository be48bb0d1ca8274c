#include "server/server_manager.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <vector>

#include "common/open_files_limit.hpp"
#include "server/server_log.hpp"
#include "server/service.hpp"
#include "server/token.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kStartedMessage = "内置静帧与 API 服务已启动：{}";

// Services that run until the process ends. Never destroyed: at exit their
// threads simply end with the process, as a job still running does.
void keep_running(std::unique_ptr<Service> service) {
  static std::mutex* mutex = new std::mutex;
  static auto* running = new std::vector<std::unique_ptr<Service>>;
  std::lock_guard lock(*mutex);
  running->push_back(std::move(service));
}

}  // namespace

ServerManager ServerManager::start() {
  ServerManager manager;
  manager.token = make_token();
  ServiceOptions options;
  options.token = manager.token;
  auto service = Service::create(std::move(options));
  if (!service) return manager;  // nothing listens; the page's HTTP road then fails
  raise_open_files_limit();      // room for many connections waiting to be read
  if ((*service)->port() != 0) manager.port = (*service)->port();
  log_record(LogLevel::Info, kLogTarget,
             fmt::format(fmt::runtime(kStartedMessage),
                         fmt::format("http://127.0.0.1:{}/", (*service)->port())));
  keep_running(std::move(*service));
  return manager;
}

}  // namespace lorvane::server
