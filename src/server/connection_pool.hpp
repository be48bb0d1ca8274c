// Threads that serve accepted connections. The pool grows on demand, one
// thread at a time, up to its bound; a thread that has been idle for the
// idle time ends. At the bound, submit() waits until a thread is free, so
// the accept thread stops taking connections instead of starting threads
// without limit. The work function runs outside the pool's lock; an
// exception it throws is caught and logged, and the thread serves on.
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "server/socket_io.hpp"

namespace lorvane::server {

class ConnectionPool {
 public:
  using Work = std::function<void(Socket)>;

  ConnectionPool(std::size_t max_threads, std::chrono::milliseconds idle_time, Work work);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();  // stop()

  // Hands the connection to a free thread, starting one when none is free
  // and the bound allows; at the bound waits for a thread to come free.
  // False (the socket closed) when the pool is stopping or no thread could
  // be started.
  bool submit(Socket socket);

  // Refuses new work, drops connections not yet taken, lets running work
  // finish and joins every thread. Idempotent.
  void stop();

  // Threads alive now (for tests and diagnostics).
  std::size_t thread_count() const;

 private:
  using ThreadList = std::list<std::thread>;
  void run(ThreadList::iterator self);
  void join_finished();  // with mutex_ held

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_time_;
  const Work work_;

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable thread_free_;
  std::deque<Socket> queue_;
  ThreadList threads_;
  std::vector<ThreadList::iterator> finished_;
  std::size_t live_ = 0;  // threads not yet on their way out
  std::size_t idle_ = 0;  // threads waiting for work
  bool stopping_ = false;
};

}  // namespace lorvane::server
