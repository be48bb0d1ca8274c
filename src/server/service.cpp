/*
 * Builds a Service in a fixed order. It makes the stop signal, binds a non-blocking loopback
 * listener, then fills one shared ConnectionContext with defaults for the token, router, frame
 * server and inline-answer test. It then creates the worker pool and several reading threads that
 * all run accept_loop on the same listener. create blocks until every started reader reports
 * through a promise whether it could begin; any failure fires the stop signal, joins the readers
 * and fails the call. stop runs once and reverses this: signal, join the readers, stop the
 * workers, then close the listener.
 */
#include "server/service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "server/accept_loop.hpp"
#include "server/connection.hpp"
#include "server/reply_workers.hpp"
#include "server/router.hpp"
#include "server/token.hpp"

namespace lorvane::server {
namespace {

Result<Socket> bind_loopback(std::uint16_t port) {
  // Non-blocking so accept never stalls a reading thread; close-on-exec so started programs do not
  // inherit the socket.
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) return fail(errno_text(errno));
  const int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the system choose; local_port reads the chosen one back.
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

// Keyframe images (a small local file) and the routes that never wait.
bool built_in_answers_inline(std::string_view method, std::string_view target) {
  // "/api/frame?note=..." compares as "/api/frame" against kFramePath.
  return target.substr(0, target.find('?')) == kFramePath || route_never_waits(method, target);
}

std::size_t reading_threads(std::size_t asked) {
  if (asked != 0) return asked;
  const std::size_t cores = std::thread::hardware_concurrency();
  // 8 cores give 4 readers and 2 cores give 1; hardware_concurrency returns 0 when unknown, which
  // the clamp lifts to 1.
  return std::clamp<std::size_t>(cores / 2, 1, 4);
}

}  // namespace

struct Service::Impl {
  StopSignal stop_signal;
  ConnectionContext context;
  Socket listener;
  std::uint16_t port = 0;
  std::unique_ptr<ReplyWorkers> workers;
  std::vector<std::thread> readers;
  std::once_flag stopped;
};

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
  // Only when both router and frames are the defaults does answers_inline default to the built-in
  // test; a custom router or frame server sends everything to the workers.
  const bool built_in = !options.router && !options.frames;
  context.router = options.router ? std::move(options.router) : ApiRouter(route_api);
  context.frames = options.frames ? std::move(options.frames) : FrameServer(serve_frame);
  context.answers_inline = std::move(options.answers_inline);
  if (!context.answers_inline && built_in) context.answers_inline = built_in_answers_inline;
  context.request_deadline = options.request_deadline;
  context.reply_deadline = options.reply_deadline;
  context.stop = &impl->stop_signal;

  const ConnectionContext* shared = &impl->context;
  impl->workers = std::make_unique<ReplyWorkers>(
      options.max_threads, options.idle_thread_time,
      [shared](ReadyConnection connection) { serve_connection(std::move(connection), *shared); });
  // Each reading loop reports once it can accept; a loop that cannot be made
  // fails the service.
  const std::size_t readers = reading_threads(options.reading_threads);
  // Sized before any thread starts, so no reallocation moves a promise a reader is about to set.
  std::vector<std::promise<Result<void>>> opened(readers);
  Result<void> started;
  try {
    for (std::size_t i = 0; i < readers; ++i) {
      // Captures `opened` by reference; create waits on each reader's future below before `opened`
      // leaves scope.
      impl->readers.emplace_back([service = impl.get(), &opened, i] {
        accept_loop(service->listener.get(), service->context, *service->workers,
                    [&opened, i](Result<void> ready) { opened[i].set_value(std::move(ready)); });
      });
    }
  } catch (const std::system_error& error) {
    // Thread creation failed partway; only the readers already started are waited on and joined
    // below.
    started = fail(std::string(error.what()));
  }
  for (std::size_t i = 0; i < impl->readers.size(); ++i) {
    Result<void> ready = opened[i].get_future().get();
    // The first failure is kept and later ones are ignored.
    if (started && !ready) started = std::move(ready);
  }
  if (!started) {
    impl->stop_signal.fire();
    // Readers are joined before `impl` is destroyed on return, because they hold pointers into it.
    for (std::thread& reader : impl->readers) reader.join();
    return fail(started.error());
  }
  // The constructor is private, so make_unique cannot be used here.
  return std::unique_ptr<Service>(new Service(std::move(impl)));
}

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Service::~Service() { stop(); }

std::uint16_t Service::port() const { return impl_->port; }

const std::string& Service::token() const { return impl_->context.token; }

std::size_t Service::thread_count() const { return impl_->workers->thread_count(); }

void Service::stop() {
  // call_once makes the destructor's call a no-op after an explicit stop and lets concurrent
  // callers share one shutdown.
  std::call_once(impl_->stopped, [this] {
    impl_->stop_signal.fire();
    for (std::thread& reader : impl_->readers) reader.join();  // each closes what it reads
    impl_->workers->stop();
    // The listener is closed only after every reader has been joined, so no thread still uses its
    // descriptor.
    impl_->listener = Socket();
  });
}

}  // namespace lorvane::server
