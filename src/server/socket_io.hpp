// Non-blocking stream sockets with deadlines: an owning descriptor, and reads
// and writes that wait (poll) until their deadline or until the service's
// stop signal fires. Sends never raise SIGPIPE. One socket is used by one
// thread at a time; the stop signal may be shared by any number of threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lorvane::server {

using SteadyClock = std::chrono::steady_clock;

// An owned file descriptor, closed on destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// A level-triggered wake-up that, once fired, stays fired (an eventfd).
class StopSignal {
 public:
  static Result<StopSignal> create();
  void fire() const;
  bool fired() const;
  int fd() const { return socket_.get(); }

 private:
  Socket socket_;
};

// What a wait ended with.
enum class Wait { Ready, TimedOut, Stopped, Failed };

// Waits until `fd` is readable (or writable), the deadline passes or the
// stop signal fires.
Wait wait_for(int fd, bool for_write, SteadyClock::time_point deadline, const StopSignal& stop);

// Reads what is there (at most `capacity` bytes), waiting as above: the byte
// count (0 at the end of the stream), or why nothing could be read.
Result<std::size_t> read_some(int fd, char* buffer, std::size_t capacity,
                              SteadyClock::time_point deadline, const StopSignal& stop);

// Writes all bytes before the deadline (MSG_NOSIGNAL: a peer that hung up
// is an error, never a signal).
Result<void> write_all(int fd, std::string_view bytes, SteadyClock::time_point deadline,
                       const StopSignal& stop);

// Writes the pieces in order, as if joined, before the deadline; pieces go
// out together in one gathered send where the socket takes them.
Result<void> write_all(int fd, std::initializer_list<std::string_view> pieces,
                       SteadyClock::time_point deadline, const StopSignal& stop);

// Sends what the socket takes at once of the pieces (joined), never waiting:
// the byte count (0 when it takes nothing now), or why the send failed.
Result<std::size_t> send_now(int fd, std::initializer_list<std::string_view> pieces);

// The system's message for an errno value ("Connection reset by peer", ...).
std::string errno_text(int error);

}  // namespace lorvane::server
