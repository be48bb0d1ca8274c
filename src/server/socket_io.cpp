/*
 * Waits and moves bytes on non-blocking sockets under a deadline and a shared stop signal. Each
 * read or write first tries the system call, and only when it would block does wait_for poll the
 * socket together with the stop eventfd; that wait decides whether to retry or to fail with a
 * timeout, stop or errno text. Writes gather up to eight non-empty pieces into one iovec array,
 * and send_some advances through it after each partial sendmsg, so write_all and send_now share
 * the same bookkeeping. Socket owns every descriptor here, including the eventfd inside
 * StopSignal.
 */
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
  // Rounding up keeps a remainder such as 0.4 ms at 1 ms rather than 0, so the poll still sleeps
  // instead of spinning until the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (left.count() <= 0) return 0;
  // poll takes an int, so long waits are capped at 60 s; for a deadline 150 s away this gives
  // 60000, and wait_for's loop polls again until the deadline is reached.
  return left.count() > 60'000 ? 60'000 : static_cast<int>(left.count());
}

Result<void> wait_error(Wait wait) {
  switch (wait) {
    case Wait::TimedOut:
      return fail(std::string(kTimedOut));
    case Wait::Stopped:
      return fail(std::string(kStopped));
    default:
      // Wait::Failed only comes from a failed poll, so errno still holds that poll's error here.
      return fail(errno_text(errno));
  }
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The self-move check above prevents closing the descriptor that is about to be taken over.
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
  // -1 marks the object as empty, so neither the destructor nor a later move closes the handed-out
  // descriptor.
  fd_ = -1;
  return fd;
}

Result<StopSignal> StopSignal::create() {
  // EFD_NONBLOCK keeps fire from blocking, and the counter is never read back, so the eventfd
  // stays readable once it has been fired.
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return fail(errno_text(errno));
  StopSignal signal;
  signal.socket_ = Socket(fd);
  return signal;
}

void StopSignal::fire() const {
  const std::uint64_t one = 1;
  // The write's result is ignored; a failed write leaves the signal unfired.
  [[maybe_unused]] const ssize_t written = ::write(socket_.get(), &one, sizeof one);
}

bool StopSignal::fired() const {
  pollfd entry{socket_.get(), POLLIN, 0};
  // A zero timeout makes this a non-blocking check: the eventfd counts as fired while its counter
  // is nonzero.
  return ::poll(&entry, 1, 0) > 0;
}

Wait wait_for(int fd, bool for_write, SteadyClock::time_point deadline, const StopSignal& stop) {
  for (;;) {
    pollfd entries[2] = {{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0},
                         {stop.fd(), POLLIN, 0}};
    const int ready = ::poll(entries, 2, poll_timeout_ms(deadline));
    // A signal interrupting poll just restarts the wait, with the timeout recomputed from the same
    // deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wait::Failed;
    // The stop signal is checked before readiness, so a stop wins even when the socket became
    // ready at the same moment.
    if (entries[1].revents != 0) return Wait::Stopped;
    if (entries[0].revents != 0) return Wait::Ready;  // errors show in the next call
    // poll can return 0 because of the 60 s cap while the deadline is still ahead; in that case
    // the loop continues.
    if (SteadyClock::now() >= deadline) return Wait::TimedOut;
  }
}

Result<std::size_t> read_some(int fd, char* buffer, std::size_t capacity,
                              SteadyClock::time_point deadline, const StopSignal& stop) {
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, capacity, 0);
    // 0 means the peer closed the stream and is returned as is; callers treat it as end of stream.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno_text(errno));
    const Wait wait = wait_for(fd, false, deadline, stop);
    // Only a would-block result reaches the wait; after Ready the loop retries recv.
    if (wait != Wait::Ready) return fail(wait_error(wait).error());
  }
}

Result<void> write_all(int fd, std::string_view bytes, SteadyClock::time_point deadline,
                       const StopSignal& stop) {
  return write_all(fd, {bytes}, deadline, stop);
}

namespace {

constexpr std::size_t kMaxPieces = 8;

// Pieces sent as one, with how far they have gone out.
struct Gather {
  // Each entry points into the caller's string data, so the pieces must stay alive until the write
  // call returns.
  iovec vectors[kMaxPieces];
  std::size_t count = 0;
  std::size_t first = 0;  // the first piece not wholly sent
  bool done() const { return first == count; }
};

Result<void> gather(std::initializer_list<std::string_view> pieces, Gather& out) {
  for (const std::string_view piece : pieces) {
    // Empty pieces take no slot, so the limit counts only non-empty ones; for example, nine pieces
    // of which two are empty still fit.
    if (piece.empty()) continue;
    if (out.count == kMaxPieces) return fail(std::string(kTooManyPieces));
    // sendmsg reads through a non-const pointer but never writes to the buffer, which is why the
    // const_cast is needed.
    out.vectors[out.count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  return {};
}

// Sends what the socket takes now (0 when it takes nothing) and moves past it.
Result<std::size_t> send_some(int fd, Gather& pieces) {
  msghdr message{};
  // Sending starts at the first unfinished piece, whose base and length earlier calls may already
  // have moved forward.
  message.msg_iov = pieces.vectors + pieces.first;
  message.msg_iovlen = pieces.count - pieces.first;
  ssize_t sent = 0;
  do {
    sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return fail(errno_text(errno));
  }
  // Skip what went out: whole pieces, then part of the next one.
  for (auto left = static_cast<std::size_t>(sent); left > 0 && !pieces.done();) {
    iovec& vector = pieces.vectors[pieces.first];
    if (left < vector.iov_len) {
      vector.iov_base = static_cast<char*>(vector.iov_base) + left;
      vector.iov_len -= left;
      left = 0;
    } else {
      left -= vector.iov_len;
      ++pieces.first;
    }
  }
  return static_cast<std::size_t>(sent);
}

}  // namespace

Result<void> write_all(int fd, std::initializer_list<std::string_view> pieces,
                       SteadyClock::time_point deadline, const StopSignal& stop) {
  Gather all;
  if (auto gathered = gather(pieces, all); !gathered) return gathered;
  while (!all.done()) {
    auto sent = send_some(fd, all);
    if (!sent) return fail(sent.error());
    // Progress was made, so try again at once; only a send that took nothing waits for the socket
    // to become writable.
    if (*sent > 0) continue;
    const Wait wait = wait_for(fd, true, deadline, stop);
    if (wait != Wait::Ready) return wait_error(wait);
  }
  return {};
}

Result<std::size_t> send_now(int fd, std::initializer_list<std::string_view> pieces) {
  Gather all;
  if (auto gathered = gather(pieces, all); !gathered) return fail(gathered.error());
  // All pieces were empty, so nothing is sent and the answer is 0 bytes.
  if (all.done()) return std::size_t{0};
  return send_some(fd, all);
}

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace lorvane::server
