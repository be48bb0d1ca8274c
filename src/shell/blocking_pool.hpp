// A bounded pool of worker threads for blocking work (the bridge's router
// calls). Threads are started on demand up to `max_threads`; at most
// `max_queued` tasks wait for a free thread, beyond that submit() refuses the
// task. Thread-safe. The destructor lets queued tasks finish, then joins.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lorvane::shell {

class BlockingPool {
 public:
  BlockingPool(std::size_t max_threads, std::size_t max_queued);
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool();

  // Queues the task; false (and the task is dropped unrun) when the queue is
  // full or the pool is stopping.
  bool submit(std::function<void()> task);

 private:
  void work();

  std::size_t max_threads_;
  std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace lorvane::shell
