#include "server/service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "server/connection.hpp"
#include "server/connection_pool.hpp"
#include "server/router.hpp"
#include "server/server_log.hpp"
#include "server/token.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kAcceptFailed = "接受连接失败";
constexpr std::string_view kAcceptLoopFailed = "接受连接异常";
// A failed accept (no descriptors left, no memory) pauses the loop this long
// instead of spinning on the same failure.
constexpr std::chrono::milliseconds kAcceptPause{50};

Result<Socket> bind_loopback(std::uint16_t port) {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) return fail(errno_text(errno));
  const int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return fail(errno_text(errno));
  }
  return listener;
}

// The listener's port, or 0 when its address cannot be read.
std::uint16_t local_port(const Socket& listener) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

std::optional<FrameFile> no_frames(std::string_view, std::string_view) { return std::nullopt; }

}  // namespace

struct Service::Impl {
  StopSignal stop_signal;
  ConnectionContext context;
  Socket listener;
  std::uint16_t port = 0;
  std::unique_ptr<ConnectionPool> pool;
  std::thread accept_thread;
  std::once_flag stopped;

  void accept_loop() noexcept;
  void accept_one();
};

void Service::Impl::accept_one() {
  Socket connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (connection.valid()) {
    pool->submit(std::move(connection));
    return;
  }
  const int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED) return;
  log_failure(kAcceptFailed, errno_text(error));
  wait_for(stop_signal.fd(), false, SteadyClock::now() + kAcceptPause, stop_signal);
}

void Service::Impl::accept_loop() noexcept {
  while (!stop_signal.fired()) {
    try {
      const auto far = SteadyClock::now() + std::chrono::hours(24);
      const Wait wait = wait_for(listener.get(), false, far, stop_signal);
      if (wait == Wait::Stopped) return;
      if (wait == Wait::Ready) accept_one();
    } catch (...) {
      log_failure(kAcceptLoopFailed, current_exception_text());
      wait_for(stop_signal.fd(), false, SteadyClock::now() + kAcceptPause, stop_signal);
    }
  }
}

Result<std::unique_ptr<Service>> Service::create(ServiceOptions options) {
  auto impl = std::make_unique<Impl>();
  auto signal = StopSignal::create();
  if (!signal) return fail(signal.error());
  impl->stop_signal = std::move(*signal);
  auto listener = bind_loopback(options.port);
  if (!listener) return fail(listener.error());
  impl->listener = std::move(*listener);
  impl->port = local_port(impl->listener);

  ConnectionContext& context = impl->context;
  context.token = options.token.empty() ? make_token() : std::move(options.token);
  context.router = options.router ? std::move(options.router) : ApiRouter(route_api);
  context.frames = options.frames ? std::move(options.frames) : FrameServer(no_frames);
  context.request_deadline = options.request_deadline;
  context.reply_deadline = options.reply_deadline;
  context.stop = &impl->stop_signal;

  Impl* raw = impl.get();
  impl->pool = std::make_unique<ConnectionPool>(
      options.max_threads, options.idle_thread_time,
      [raw](Socket socket) { serve_connection(std::move(socket), raw->context); });
  try {
    impl->accept_thread = std::thread([raw] { raw->accept_loop(); });
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
  return std::unique_ptr<Service>(new Service(std::move(impl)));
}

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Service::~Service() { stop(); }

std::uint16_t Service::port() const { return impl_->port; }

const std::string& Service::token() const { return impl_->context.token; }

void Service::stop() {
  std::call_once(impl_->stopped, [this] {
    impl_->stop_signal.fire();
    impl_->pool->stop();
    if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
    impl_->listener = Socket();
  });
}

}  // namespace lorvane::server
