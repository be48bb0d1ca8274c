#include "server/socket_io.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace lorvane::server {
namespace {

constexpr std::string_view kTimedOut = "timed out";
constexpr std::string_view kStopped = "service stopped";
constexpr std::string_view kTooManyPieces = "too many pieces to write";

int poll_timeout_ms(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 60'000 ? 60'000 : static_cast<int>(left.count());
}

Result<void> wait_error(Wait wait) {
  switch (wait) {
    case Wait::TimedOut:
      return fail(std::string(kTimedOut));
    case Wait::Stopped:
      return fail(std::string(kStopped));
    default:
      return fail(errno_text(errno));
  }
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

int Socket::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<StopSignal> StopSignal::create() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return fail(errno_text(errno));
  StopSignal signal;
  signal.socket_ = Socket(fd);
  return signal;
}

void StopSignal::fire() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(socket_.get(), &one, sizeof one);
}

bool StopSignal::fired() const {
  pollfd entry{socket_.get(), POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

Wait wait_for(int fd, bool for_write, SteadyClock::time_point deadline, const StopSignal& stop) {
  for (;;) {
    pollfd entries[2] = {{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0},
                         {stop.fd(), POLLIN, 0}};
    const int ready = ::poll(entries, 2, poll_timeout_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wait::Failed;
    if (entries[1].revents != 0) return Wait::Stopped;
    if (entries[0].revents != 0) return Wait::Ready;  // errors show in the next call
    if (SteadyClock::now() >= deadline) return Wait::TimedOut;
  }
}

Result<std::size_t> read_some(int fd, char* buffer, std::size_t capacity,
                              SteadyClock::time_point deadline, const StopSignal& stop) {
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, capacity, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno_text(errno));
    const Wait wait = wait_for(fd, false, deadline, stop);
    if (wait != Wait::Ready) return fail(wait_error(wait).error());
  }
}

Result<void> write_all(int fd, std::string_view bytes, SteadyClock::time_point deadline,
                       const StopSignal& stop) {
  return write_all(fd, {bytes}, deadline, stop);
}

Result<void> write_all(int fd, std::initializer_list<std::string_view> pieces,
                       SteadyClock::time_point deadline, const StopSignal& stop) {
  constexpr std::size_t kMaxPieces = 8;
  iovec vectors[kMaxPieces];
  std::size_t count = 0;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (count == kMaxPieces) return fail(std::string(kTooManyPieces));
    vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  for (std::size_t first = 0; first < count;) {
    msghdr message{};
    message.msg_iov = vectors + first;
    message.msg_iovlen = count - first;
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno_text(errno));
      const Wait wait = wait_for(fd, true, deadline, stop);
      if (wait != Wait::Ready) return wait_error(wait);
      continue;
    }
    // Skip what went out: whole pieces, then part of the next one.
    for (auto left = static_cast<std::size_t>(sent); left > 0 && first < count;) {
      iovec& vector = vectors[first];
      if (left < vector.iov_len) {
        vector.iov_base = static_cast<char*>(vector.iov_base) + left;
        vector.iov_len -= left;
        left = 0;
      } else {
        left -= vector.iov_len;
        ++first;
      }
    }
  }
  return {};
}

Result<std::size_t> send_now(int fd, std::initializer_list<std::string_view> pieces) {
  constexpr std::size_t kMaxPieces = 8;
  iovec vectors[kMaxPieces];
  std::size_t count = 0;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (count == kMaxPieces) return fail(std::string(kTooManyPieces));
    vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  if (count == 0) return std::size_t{0};
  msghdr message{};
  message.msg_iov = vectors;
  message.msg_iovlen = count;
  for (;;) {
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return fail(errno_text(errno));
  }
}

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace lorvane::server
