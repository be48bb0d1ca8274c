// The HTTP client of the login requests: a total time-out and nothing else
// (no default headers, no cookie store). Every request of the module sets
// User-Agent and Referer on the request itself.
#pragma once

#include <cstdint>

#include "common/http.hpp"
#include "common/result.hpp"

namespace lorvane::login {

// Fails only when the client cannot be built: "初始化 HTTP 客户端失败：{}".
Result<http::Client> build_login_client(unsigned seconds);

// A GET carrying the browser User-Agent, the platform Referer and the reply
// cap of the platform's API replies (bilibili::kMaxApiReplyBytes).
http::Request login_request(std::string url);

}  // namespace lorvane::login
