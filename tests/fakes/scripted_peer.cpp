#include "fakes/scripted_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/http.hpp"

namespace lorvane::fakes {
namespace {

// The accept loop wakes at least this often to check stop, so an idle peer sees a stop request
// within about 20 ms.
constexpr int kPollMillis = 20;
constexpr int kReadTimeoutMillis = 5000;

// Reads until the end of the request head (or the peer stops sending).
std::string read_head(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd ready{fd, POLLIN, 0};
    // The read ends when the client is quiet for five seconds or the connection closes, and
    // whatever head arrived so far is kept.
    if (::poll(&ready, 1, kReadTimeoutMillis) <= 0) break;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // With no blank line, find gives npos and substr keeps everything received.
  return head.substr(0, head.find("\r\n\r\n"));
}

std::string raw_reply(const PeerAction& action) {
  std::string reason(http::canonical_reason(action.status));
  std::string text = "HTTP/1.1 " + std::to_string(action.status) + " " + reason + "\r\n";
  for (const http::Header& header : action.headers) {
    text += header.name + ": " + header.value + "\r\n";
  }
  // These three headers are added after the script's headers, so a script header with one of these
  // names is sent as well, not instead. Content-Length counts the body's bytes.
  text += "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
          std::to_string(action.body.size()) + "\r\n\r\n" + action.body;
  return text;
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL keeps a client that already closed from raising SIGPIPE; any error or zero
    // return simply stops sending.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

PeerAction hang_up() { return PeerAction{true, 0, {}, {}}; }

PeerAction peer_reply(int status, std::string body, http::Headers headers) {
  return PeerAction{false, status, std::move(body), std::move(headers)};
}

struct ScriptedPeer::Impl {
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::vector<PeerAction> script;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::vector<std::string> requests;
  std::thread thread;

  void serve() {
    for (std::size_t served = 0; !stop;) {
      pollfd ready{listen_fd, POLLIN, 0};
      if (::poll(&ready, 1, kPollMillis) <= 0) continue;
      const int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) continue;
      std::string head = read_head(fd);
      {
        std::lock_guard lock(mutex);
        requests.push_back(std::move(head));
      }
      // start rejects an empty script, so size() - 1 cannot wrap. With two actions, the first
      // connection gets index 0 and the second and every later one get index 1.
      const PeerAction& action = script[std::min(served++, script.size() - 1)];
      if (!action.hang_up) send_all(fd, raw_reply(action));
      ::close(fd);
    }
  }

  // Joining before closing keeps serve from polling a closed descriptor. A connection still being
  // read can hold up the join for as long as the read timeout.
  ~Impl() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (listen_fd >= 0) ::close(listen_fd);
  }
};

Result<std::unique_ptr<ScriptedPeer>> ScriptedPeer::start(std::vector<PeerAction> script) {
  if (script.empty()) return fail("the peer needs at least one action");
  auto impl = std::make_unique<Impl>();
  impl->script = std::move(script);
  impl->listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (impl->listen_fd < 0) return fail(std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 from the zeroed address lets the kernel choose, and getsockname reads the chosen port
  // back. On any failure impl is dropped and its destructor closes the socket; there is no thread
  // to join yet.
  if (::bind(impl->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl->listen_fd, 16) != 0 ||
      ::getsockname(impl->listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail(std::strerror(errno));
  }
  impl->port = ntohs(address.sin_port);
  // The raw pointer stays valid because ~Impl joins this thread before the Impl is freed.
  impl->thread = std::thread([raw = impl.get()] { raw->serve(); });
  return std::unique_ptr<ScriptedPeer>(new ScriptedPeer(std::move(impl)));
}

ScriptedPeer::ScriptedPeer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ScriptedPeer::~ScriptedPeer() = default;

std::uint16_t ScriptedPeer::port() const { return impl_->port; }

std::string ScriptedPeer::base_url(const std::string& host) const {
  return "http://" + host + ":" + std::to_string(impl_->port);
}

// Returns a copy taken under the lock, so callers can read it while the serving thread keeps
// appending.
std::vector<std::string> ScriptedPeer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace lorvane::fakes
