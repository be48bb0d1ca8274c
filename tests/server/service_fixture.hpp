// A local service on port 0 with a known token and a router that records
// what reaches it, and raw-socket clients that send requests in pieces, slowly
// or malformed, and read the reply to its end. Every wait has a time-out.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/service.hpp"
#include "server/socket_io.hpp"

namespace lorvane::server::testing {

inline constexpr std::string_view kTestToken = "Abc123XyZ0abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";

struct RoutedCall {
  std::string method;
  std::string target;
  std::string body;
};

// Records every routed call and answers {"routed":true}.
class RecordingRouter {
 public:
  ApiRouter router() {
    return [this](std::string_view method, std::string_view target, std::string_view body) {
      std::lock_guard lock(mutex_);
      calls_.push_back({std::string(method), std::string(target), std::string(body)});
      return std::string(R"({"routed":true})");
    };
  }
  std::vector<RoutedCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RoutedCall> calls_;
};

// A TCP connection to 127.0.0.1:port with receive and send time-outs.
inline Socket connect_loopback(std::uint16_t port, std::string_view host = "127.0.0.1") {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  timeval timeout{5, 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, std::string(host).c_str(), &address.sin_addr);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Socket();
  }
  return socket;
}

inline void send_text(const Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Everything the peer sends until it closes (or 5 s pass without data).
inline std::string read_to_end(const Socket& socket) {
  std::string reply;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (got <= 0) return reply;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
}

// Sends the pieces with `gap` between them and reads the whole reply.
inline std::string round_trip(std::uint16_t port, const std::vector<std::string>& pieces,
                              std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
  const Socket socket = connect_loopback(port);
  if (!socket.valid()) return "<connect failed>";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && gap.count() > 0) std::this_thread::sleep_for(gap);
    send_text(socket, pieces[i]);
  }
  return read_to_end(socket);
}

inline std::string round_trip(std::uint16_t port, std::string request) {
  return round_trip(port, std::vector<std::string>{std::move(request)});
}

// The status line of a reply ("HTTP/1.1 200 OK"), or "" when none.
inline std::string status_line(std::string_view reply) {
  return std::string(
      reply.substr(0, reply.find("\r\n") == std::string_view::npos ? 0 : reply.find("\r\n")));
}

inline std::string reply_body(std::string_view reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  return end == std::string_view::npos ? std::string() : std::string(reply.substr(end + 4));
}

// A service with kTestToken, the recording router and a frame server that
// knows one image.
class ServiceTest : public ::testing::Test {
 protected:
  void start(ServiceOptions options = {}) {
    options.token = std::string(kTestToken);
    if (!options.router) options.router = router_.router();
    if (!options.frames) {
      options.frames = [](std::string_view note, std::string_view src) -> std::optional<FrameImage> {
        if (note == "/notes/a.md" && src == "a_frames/01.jpg") {
          return FrameImage{"\xFF\xD8jpeg-bytes", "image/jpeg"};
        }
        return std::nullopt;
      };
    }
    auto created = Service::create(std::move(options));
    ASSERT_TRUE(created) << created.error();
    service_ = std::move(*created);
  }
  void SetUp() override { start(); }

  std::uint16_t port() const { return service_->port(); }

  RecordingRouter router_;
  std::unique_ptr<Service> service_;
};

}  // namespace lorvane::server::testing
