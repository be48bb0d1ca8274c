/*
 * Hands accepted sockets from submit() to pool threads through a queue kept under one mutex.
 * submit() pushes a socket and either wakes an idle thread through work_ready_ or starts a new
 * one, and run() pops and serves it outside the lock. thread_free_ lets a submit waiting at the
 * bound go on once a thread finishes its work or exits. A thread that times out idle records its
 * list position in finished_, and the next submit() joins and erases it.
 */
#include "server/connection_pool.hpp"

#include "server/server_log.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kThreadFailed = "无法启动连接线程";
constexpr std::string_view kWorkFailed = "连接处理异常";

}  // namespace

ConnectionPool::ConnectionPool(std::size_t max_threads, std::chrono::milliseconds idle_time,
                               Work work)
    : max_threads_(max_threads == 0 ? 1 : max_threads),
      idle_time_(idle_time),
      work_(std::move(work)) {}

ConnectionPool::~ConnectionPool() { stop(); }

bool ConnectionPool::submit(Socket socket) {
  std::unique_lock lock(mutex_);
  join_finished();
  // Goes on only when an idle thread is left over after the queued sockets, or when another thread
  // may start; for example, idle_ 1 with one socket already queued at the bound still waits.
  thread_free_.wait(lock,
                    [&] { return stopping_ || idle_ > queue_.size() || live_ < max_threads_; });
  if (stopping_) return false;
  queue_.push_back(std::move(socket));
  if (idle_ >= queue_.size()) {
    work_ready_.notify_one();
    return true;
  }
  try {
    threads_.emplace_back();
    const auto self = std::prev(threads_.end());
    *self = std::thread(&ConnectionPool::run, this, self);
    ++live_;
    return true;
  } catch (...) {
    threads_.pop_back();
    // The socket pushed above is still last, because the lock has been held since then.
    queue_.pop_back();  // closes the connection without a reply
    log_failure(kThreadFailed, current_exception_text());
    return false;
  }
}

void ConnectionPool::run(ThreadList::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool got =
        work_ready_.wait_for(lock, idle_time_, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    // A timeout with nothing queued ends this thread.
    if (!got || stopping_) break;
    Socket socket = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      work_(std::move(socket));
    } catch (...) {
      log_failure(kWorkFailed, current_exception_text());
    }
    lock.lock();
    // Wakes a submit() waiting at the bound.
    thread_free_.notify_one();
  }
  --live_;
  if (!stopping_) finished_.push_back(self);  // else stop() joins it
  thread_free_.notify_one();
}

void ConnectionPool::join_finished() {
  for (const auto thread : finished_) {
    thread->join();  // its body has ended; it is only returning
    threads_.erase(thread);
  }
  finished_.clear();
}

void ConnectionPool::stop() {
  ThreadList threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    work_ready_.notify_all();
    thread_free_.notify_all();
    // Threads are joined outside the lock, since an exiting thread needs it; swapping keeps their
    // list iterators valid, so finished_ can simply be dropped.
    threads.swap(threads_);
    finished_.clear();
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

std::size_t ConnectionPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

}  // namespace lorvane::server
