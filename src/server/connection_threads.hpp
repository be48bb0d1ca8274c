// The threads that accept and serve the service's connections. Each thread
// waits in accept() on the shared listener, so the thread that takes a
// connection serves it itself, with no hand-over between threads (the kernel
// wakes one waiting thread per connection). A thread that takes a connection
// while no other thread is waiting starts one more first, up to the bound;
// at the bound nobody accepts until a thread is free again, so new
// connections wait in the listener's backlog instead of starting threads
// without limit. A thread that waited for the idle time without a connection
// ends, unless it is the last one waiting. A failed accept (no descriptors
// left) pauses that thread briefly instead of spinning. An exception while
// serving is caught and logged; the thread serves on. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "server/socket_io.hpp"

namespace lorvane::server {

class ConnectionThreads {
 public:
  using Serve = std::function<void(Socket)>;

  // `listener` must be a blocking listening socket that outlives stop();
  // `stop` the service's stop signal.
  ConnectionThreads(int listener, const StopSignal& stop, std::size_t max_threads,
                    std::chrono::milliseconds idle_time, Serve serve);
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;
  ~ConnectionThreads();  // stop()

  // Starts the first thread. Fails with the system's reason.
  Result<void> start();

  // Fires nothing itself: call after the stop signal has fired. Wakes every
  // thread waiting in accept, lets running connections end (they watch the
  // stop signal) and joins every thread. Idempotent.
  void stop();

  // Threads alive now, busy or waiting (for tests and diagnostics).
  std::size_t thread_count() const;

 private:
  using ThreadList = std::list<std::thread>;
  void run(ThreadList::iterator self);
  void serve_one(Socket socket);
  bool spawn();          // with mutex_ held; false when no thread could start
  void join_finished();  // with mutex_ held

  const int listener_;
  const StopSignal& stop_;
  const std::size_t max_threads_;
  const Serve serve_;

  mutable std::mutex mutex_;
  ThreadList threads_;
  std::vector<ThreadList::iterator> finished_;
  std::size_t live_ = 0;     // threads not on their way out
  std::size_t waiting_ = 0;  // threads in accept()
  bool stopping_ = false;
};

}  // namespace lorvane::server
