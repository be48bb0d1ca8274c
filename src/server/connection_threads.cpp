/*
 * Runs threads that each block in accept() on the listener and serve what they accept themselves;
 * live and waiting counts are shared under one mutex. A thread leaving accept() with a connection
 * lowers the waiting count, and if it was the last one waiting, starts another under the bound; it
 * raises the count again after serving. A thread ending on an idle timeout leaves its list
 * position in finished_ for the next serve_one() to join. stop() shuts the listener down to wake
 * them all, then joins them.
 */
#include "server/connection_threads.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "server/server_log.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kThreadFailed = "无法启动连接线程";
constexpr std::string_view kServeFailed = "连接处理异常";
constexpr std::string_view kAcceptFailed = "接受连接失败";
// A failed accept pauses its thread this long instead of spinning.
constexpr std::chrono::milliseconds kAcceptPause{50};

}  // namespace

ConnectionThreads::ConnectionThreads(int listener, const StopSignal& stop, std::size_t max_threads,
                                     std::chrono::milliseconds idle_time, Serve serve)
    : listener_(listener),
      stop_(stop),
      max_threads_(max_threads == 0 ? 1 : max_threads),
      serve_(std::move(serve)) {
  // accept() on the listener gives up after the idle time (SO_RCVTIMEO).
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(idle_time).count();
  // For example, 1500 ms gives {1 s, 500000 us}; a zero idle time gives a zero timeval, which the
  // socket option takes as no timeout, so threads never end idle.
  timeval timeout{static_cast<time_t>(micros / 1'000'000),
                  static_cast<suseconds_t>(micros % 1'000'000)};
  ::setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

ConnectionThreads::~ConnectionThreads() { stop(); }

Result<void> ConnectionThreads::start() {
  std::lock_guard lock(mutex_);
  if (!spawn()) return fail(std::string(kThreadFailed));
  return {};
}

bool ConnectionThreads::spawn() {
  try {
    threads_.emplace_back();
    const auto self = std::prev(threads_.end());
    *self = std::thread(&ConnectionThreads::run, this, self);
    ++live_;
    // The new thread counts as waiting at once, before it reaches accept(), so a concurrent
    // serve_one() does not start another in the meantime.
    ++waiting_;
    return true;
  } catch (...) {
    threads_.pop_back();
    log_failure(kThreadFailed, current_exception_text());
    return false;
  }
}

void ConnectionThreads::serve_one(Socket socket) {
  {
    std::lock_guard lock(mutex_);
    --waiting_;
    join_finished();
    // Keeps one thread in accept(); a failed spawn is logged inside spawn() and the connection is
    // still served.
    if (waiting_ == 0 && live_ < max_threads_ && !stopping_) spawn();
  }
  try {
    serve_(std::move(socket));
  } catch (...) {
    log_failure(kServeFailed, current_exception_text());
  }
  std::lock_guard lock(mutex_);
  ++waiting_;
}

void ConnectionThreads::run(ThreadList::iterator self) {
  for (;;) {
    Socket socket(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // Read at once, before later calls can change errno.
    const int error = errno;
    // Once stop has fired, even a connection just accepted is dropped; its socket closes as it
    // goes out of scope.
    if (stop_.fired()) break;
    if (socket.valid()) {
      serve_one(std::move(socket));
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {  // waited the idle time
      std::lock_guard lock(mutex_);
      // The count includes this thread, so the last one waiting stays.
      if (waiting_ > 1) break;
      continue;
    }
    if (error == EINTR || error == ECONNABORTED) continue;
    log_failure(kAcceptFailed, errno_text(error));
    wait_for(stop_.fd(), false, SteadyClock::now() + kAcceptPause, stop_);
  }
  std::lock_guard lock(mutex_);
  --waiting_;
  --live_;
  if (!stopping_) finished_.push_back(self);  // else stop() joins it
}

void ConnectionThreads::join_finished() {
  for (const auto thread : finished_) {
    thread->join();  // its body has ended; it is only returning
    threads_.erase(thread);
  }
  finished_.clear();
}

void ConnectionThreads::stop() {
  ThreadList threads;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    threads.swap(threads_);
    finished_.clear();
  }
  ::shutdown(listener_, SHUT_RDWR);  // wakes every thread blocked in accept()
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

std::size_t ConnectionThreads::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

}  // namespace lorvane::server
