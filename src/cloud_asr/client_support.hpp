// Small pieces shared by the speech clients: a message template filled with
// its cause, the system's text for an errno value, and an HTTP client of
// their own with the given time-outs. Pure or call-local; thread-safe.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/http.hpp"
#include "common/result.hpp"

namespace lorvane::cloud_asr {

// `message` with its one "{}" replaced by `cause`.
std::string with_cause(std::string_view message, std::string_view cause);

// The operating system's text for an errno value.
std::string errno_text(int error);

// A client with these time-outs and nothing else configured; failure is
// `client_message` ("创建网络客户端失败：{}") with the client's reason.
Result<http::Client> build_speech_client(std::chrono::milliseconds total_timeout,
                                         std::chrono::milliseconds connect_timeout,
                                         std::string_view client_message);

}  // namespace lorvane::cloud_asr
