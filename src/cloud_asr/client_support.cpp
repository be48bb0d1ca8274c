/*
 * Implements the helpers shared by the speech clients. Messages are filled through fmt, errno
 * values become the system category's text, and each call gets its own HTTP client whose creation
 * failure is wrapped into the caller's template.
 */
#include "cloud_asr/client_support.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

namespace lorvane::cloud_asr {

std::string with_cause(std::string_view message, std::string_view cause) {
  // The template is known only at run time, so fmt::runtime skips the compile-time format check.
  return fmt::format(fmt::runtime(message), cause);
}

std::string errno_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

Result<http::Client> build_speech_client(std::chrono::milliseconds total_timeout,
                                         std::chrono::milliseconds connect_timeout,
                                         std::string_view client_message) {
  http::ClientOptions options;
  options.total_timeout = total_timeout;
  options.connect_timeout = connect_timeout;
  auto client = http::Client::create(std::move(options));
  if (!client) return fail(with_cause(client_message, client.error()));
  return client;
}

}  // namespace lorvane::cloud_asr
