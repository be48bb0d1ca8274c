#include "server/reply_workers.hpp"

#include <thread>

#include "server/server_log.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kThreadFailed = "无法启动连接线程";
constexpr std::string_view kServeFailed = "连接处理异常";

}  // namespace

ReplyWorkers::ReplyWorkers(std::size_t max_threads, std::chrono::milliseconds idle_time,
                           Handler handler)
    : max_threads_(max_threads == 0 ? 1 : max_threads),
      idle_time_(idle_time),
      handler_(std::move(handler)) {}

ReplyWorkers::~ReplyWorkers() { stop(); }

void ReplyWorkers::start_thread() {
  try {
    std::thread(&ReplyWorkers::work, this).detach();
    ++live_;
  } catch (...) {
    log_failure(kThreadFailed, current_exception_text());
  }
}

void ReplyWorkers::submit(ReadyConnection connection) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;  // the socket closes here
  queue_.push_back(std::move(connection));
  // Every queued connection needs a thread that is idle now or one of its own.
  if (queue_.size() > idle_ && live_ < max_threads_) start_thread();
  if (live_ == 0) {  // no thread at all could be started: refuse rather than hold it
    queue_.pop_back();
    return;
  }
  lock.unlock();
  wake_.notify_one();
}

void ReplyWorkers::work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      ++idle_;
      const bool woken =
          wake_.wait_for(lock, idle_time_, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woken) break;  // idle for the whole idle time, and nothing queued
      continue;
    }
    ReadyConnection connection = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      handler_(std::move(connection));
    } catch (...) {
      log_failure(kServeFailed, current_exception_text());
    }
    lock.lock();
  }
  --live_;
  ended_.notify_all();
}

void ReplyWorkers::stop() {
  std::deque<ReadyConnection> dropped;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  dropped.swap(queue_);
  wake_.notify_all();
  ended_.wait(lock, [this] { return live_ == 0; });
}

std::size_t ReplyWorkers::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

}  // namespace lorvane::server
