// The HTTP client of the login requests: a total time-out and nothing else
// (no default headers, no cookie store). Every request of the module sets
// User-Agent and Referer on the request itself.
#pragma once

#include <cstdint>

#include "common/http.hpp"
#include "common/result.hpp"

namespace lorvane::login {

// Largest reply body read; a longer one counts as a reply that is not JSON.
inline constexpr std::uint64_t MAX_REPLY_BYTES = 16u << 20;

// Fails only when the client cannot be built: "初始化 HTTP 客户端失败：{}".
Result<http::Client> build_login_client(unsigned seconds);

// A GET carrying the browser User-Agent, the platform Referer and the reply cap.
http::Request login_request(std::string url);

// The body of a reply, or why it cannot be parsed (unreadable or cut at the cap).
Result<std::string> reply_body(const http::Response& response);

}  // namespace lorvane::login
