/*
 * Builds error-level log records and names the exception in flight; both functions catch
 * everything, so they can run inside catch blocks.
 */
#include "server/server_log.hpp"

#include <exception>
#include <string>

namespace lorvane::server {

void log_failure(std::string_view what, std::string_view detail) noexcept {
  try {
    std::string message(what);
    if (!detail.empty()) {
      message += "：";
      message += detail;
    }
    log_record(LogLevel::Error, kLogTarget, message);
  } catch (...) {
    // Nothing more can be done about a failing log.
  }
}

const char* current_exception_text() noexcept {
  try {
    // This is valid only inside a handler: with no exception being handled, `throw;` calls
    // std::terminate.
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace lorvane::server
