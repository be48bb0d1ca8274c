/*
 * Accepts connections on a loopback listener and reads each one until a whole HTTP request has
 * arrived, then keeps the socket open without ever replying. The constructor binds to port 0 so
 * the system picks a free port; port_ is set only if bind, listen and getsockname all succeed, and
 * a port_ of 0 makes wait_for_request fail at once. Each accepted socket is added to held_ before
 * any reading, so it is counted and kept open even when its read fails.
 */
#include "held_service.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace lorvane::gui_test {
namespace {

int remaining_ms(std::chrono::steady_clock::time_point end) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  // Clamps a passed deadline to 0, because poll treats a negative timeout as waiting forever.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool readable(int fd, std::chrono::steady_clock::time_point end) {
  pollfd wanted{fd, POLLIN, 0};
  // Only a result of 1 counts, so a timeout (0) and an error (-1) both read as not readable.
  return ::poll(&wanted, 1, remaining_ms(end)) == 1;
}

// The declared body length of a request head (0 when it declares none).
std::size_t content_length(std::string_view head) {
  // Only these two spellings match, so a mixed-case header reads as no body. strtoull skips the
  // spaces after the colon and stops at the CR; "Content-Length: 12\r\n" gives 12.
  for (std::string_view name : {"Content-Length:", "content-length:"}) {
    const std::size_t at = head.find(name);
    if (at != std::string_view::npos) {
      return std::strtoull(std::string(head.substr(at + name.size(), 24)).c_str(), nullptr, 10);
    }
  }
  return 0;
}

}  // namespace

HeldService::HeldService() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(listener_, 16) == 0 &&
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

HeldService::~HeldService() {
  for (int fd : held_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
}

std::string HeldService::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool HeldService::wait_for_request(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  if (port_ == 0 || !readable(listener_, end)) return false;
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  held_.push_back(fd);
  std::string received;
  std::size_t head_end = std::string::npos;
  char buffer[4096];
  while (readable(fd, end)) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of stream or a read error ends the wait as a failure, but the socket stays held.
    if (n <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) head_end = received.find("\r\n\r\n");
    if (head_end != std::string::npos &&
        received.size() >= head_end + 4 + content_length(received.substr(0, head_end))) {
      return true;
    }
  }
  return false;
}

}  // namespace lorvane::gui_test
