/*
 * Keeps one process-wide log sink behind a mutex: set_log_sink replaces it, log_record calls it,
 * and records are dropped while none is set.
 */
#include "common/log.hpp"

#include <memory>
#include <mutex>

namespace lorvane {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const LogSink>& sink_slot() {
  static std::shared_ptr<const LogSink> sink;
  return sink;
}

}  // namespace

void set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  sink_slot() = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
}

void log_record(LogLevel level, std::string_view target, std::string_view message) {
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lock(sink_mutex());
    // Only the pointer is copied under the lock, and the sink runs outside it, so a sink that logs
    // does not deadlock.
    sink = sink_slot();
  }
  if (sink) (*sink)(level, target, message);
}

}  // namespace lorvane
