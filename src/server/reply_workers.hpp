// The threads that answer requests the reading thread has read whole: each
// takes one ready connection off a queue, routes it, writes the reply and
// closes. Threads start on demand, one for every queued connection that no
// idle thread can take, up to a bound; at the bound connections wait in the
// queue. A thread that has waited the idle time without work ends. Every
// decision (start a thread, wait, end) is taken and counted under one lock,
// so the last threads can never all leave while work is queued: a thread
// ends only when the queue is empty, and a submit that finds no idle thread
// for its connection starts one. A connection queued when no thread can be
// started and none runs is closed without a reply. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "server/read_verdict.hpp"
#include "server/socket_io.hpp"

namespace lorvane::server {

// A connection whose request has been read: the socket and what to answer.
struct ReadyConnection {
  Socket socket;
  ReadVerdict verdict;
};

class ReplyWorkers {
 public:
  using Handler = std::function<void(ReadyConnection)>;

  // `handler` runs on a worker thread for each submitted connection; it must
  // not throw (an exception is caught and logged).
  ReplyWorkers(std::size_t max_threads, std::chrono::milliseconds idle_time, Handler handler);
  ReplyWorkers(const ReplyWorkers&) = delete;
  ReplyWorkers& operator=(const ReplyWorkers&) = delete;
  ~ReplyWorkers();  // stop()

  // Queues the connection for a worker; never blocks on the work itself.
  // After stop() the connection is closed without a reply.
  void submit(ReadyConnection connection);

  // Closes the queued connections without a reply and waits for the running
  // handlers to end (they watch the service's stop signal). Idempotent.
  void stop();

  // Threads alive now, busy or idle (for tests and diagnostics).
  std::size_t thread_count() const;

 private:
  void work();
  void start_thread();  // with mutex_ held

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_time_;
  const Handler handler_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;   // work queued, or stopping
  std::condition_variable ended_;  // a thread ended
  std::deque<ReadyConnection> queue_;
  std::size_t live_ = 0;  // threads started and not ended
  std::size_t idle_ = 0;  // threads waiting for work
  bool stopping_ = false;
};

}  // namespace lorvane::server
