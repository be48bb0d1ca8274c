#include "fakes/quick_server.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace lorvane::fakes {

struct QuickServer::Impl {
  httplib::Server server;
  std::thread thread;
  std::uint16_t port = 0;
  mutable std::mutex mutex;
  std::vector<FakeRoute> routes;
  // Atomic, so requests() reads it without the mutex.
  std::atomic<std::size_t> served{0};
  std::vector<std::string> targets;  // guarded by mutex
  // Set when listen returns, so start stops waiting on a server that will never run.
  std::atomic<bool> ended{false};

  // The route for the request, or nullptr.
  const FakeRoute* find(const httplib::Request& request) const {
    const FakeRoute* best = nullptr;
    for (const FakeRoute& route : routes) {
      if (route.path != request.path) continue;
      bool all = true;
      for (const auto& [name, value] : route.must_have) {
        all = all && request.has_param(name) && request.get_param_value(name) == value;
      }
      // Every pair must be present; a route without pairs matches any query, and the >= lets the
      // later of equally specific routes win.
      if (all && (best == nullptr || route.must_have.size() >= best->must_have.size())) {
        best = &route;
      }
    }
    return best;
  }

  void answer(const httplib::Request& request, httplib::Response& response) {
    // Counted before the lookup, so unrouted requests count too.
    ++served;
    CannedReply reply;
    {
      std::lock_guard lock(mutex);
      targets.push_back(request.target);
      const FakeRoute* route = find(request);
      if (route == nullptr) {
        // Unrouted requests get 404 with an empty body.
        response.status = 404;
        return;
      }
      // Copied under the lock so the delay below holds neither other requests nor add.
      reply = route->reply;
    }
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    response.status = reply.status;
    for (const auto& header : reply.headers) response.set_header(header.name, header.value);
    response.set_content(reply.body, reply.content_type);
  }
};

Result<std::unique_ptr<QuickServer>> QuickServer::start() {
  auto impl = std::make_unique<Impl>();
  Impl* state = impl.get();
  state->server.set_tcp_nodelay(true);
  state->server.Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
    state->answer(request, response);
  });
  const int port = state->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return fail("The quick server could not bind a port on 127.0.0.1");
  state->port = static_cast<std::uint16_t>(port);
  state->thread = std::thread([state] {
    state->server.listen_after_bind();
    state->ended = true;
  });
  // Polls every millisecond until the server runs or its thread has ended.
  while (!state->server.is_running() && !state->ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (state->ended) {
    // Joined first, because destroying a joinable thread would terminate the program.
    state->thread.join();
    return fail("The quick server stopped before it could serve");
  }
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<QuickServer>(new QuickServer(std::move(impl)));
}

QuickServer::QuickServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

QuickServer::~QuickServer() {
  // stop makes the listen loop return; only then can join finish.
  impl_->server.stop();
  impl_->thread.join();
}

std::uint16_t QuickServer::port() const { return impl_->port; }

void QuickServer::add(FakeRoute route) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back(std::move(route));
}

std::size_t QuickServer::requests() const { return impl_->served; }

std::vector<std::string> QuickServer::targets() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->targets;
}

Endpoints QuickServer::endpoints() const {
  // Points the four platform bases at localhost on this port, leaving the other defaults
  // unchanged.
  Endpoints endpoints = default_endpoints();
  const std::string platform = "http://localhost:" + std::to_string(impl_->port);
  endpoints.web_base = endpoints.api_base = endpoints.space_base = endpoints.passport_base =
      platform;
  endpoints.own_domains = {"localhost"};
  return endpoints;
}

}  // namespace lorvane::fakes
