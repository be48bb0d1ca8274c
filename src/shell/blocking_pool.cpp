/*
 * Keeps a bounded task queue served by worker threads that are created on demand. submit counts
 * idle workers as free capacity and starts a new thread only when waiting tasks outnumber idle
 * ones, and each worker alternates between waiting on the condition variable and running a task
 * with the mutex released. The destructor sets stopping_, and workers exit only once the queue is
 * empty.
 */
#include "shell/blocking_pool.hpp"

namespace lorvane::shell {

BlockingPool::BlockingPool(std::size_t max_threads, std::size_t max_queued)
    : max_threads_(max_threads == 0 ? 1 : max_threads), max_queued_(max_queued) {}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool BlockingPool::submit(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  // Idle workers will take tasks at once, so they add to the limit: with max_queued 4 and 2 idle
  // workers, a sixth waiting task is still accepted.
  if (stopping_ || queue_.size() >= max_queued_ + idle_) return false;
  queue_.push_back(std::move(task));
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { work(); });
  }
  lock.unlock();
  wake_.notify_one();
  return true;
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    // idle_ counts this worker as free only while it waits, which is the number submit adds to the
    // queue limit.
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // The wait returns with an empty queue only when stopping_ is set, so a queued task still runs
    // after stopping begins.
    if (queue_.empty()) return;  // stopping and drained
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    // The task runs without the lock, so submit and other workers are not blocked while it runs.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace lorvane::shell
