/*
 * Builds the login module's HTTP client from a time-out in seconds, and the base GET request every
 * login call starts from.
 */
#include "login/login_client.hpp"

#include <fmt/format.h>

#include <chrono>

#include "bilibili/client.hpp"
#include "bilibili/platform.hpp"

namespace lorvane::login {
namespace {

constexpr char kClientBuildFailed[] = "初始化 HTTP 客户端失败：{}";

}  // namespace

Result<http::Client> build_login_client(unsigned seconds) {
  http::ClientOptions options;
  options.total_timeout = std::chrono::seconds(seconds);
  auto client = http::Client::create(std::move(options));
  // The client's own error text is wrapped in the module's user-facing sentence.
  if (!client) return fail(fmt::format(kClientBuildFailed, client.error()));
  return client;
}

http::Request login_request(std::string url) {
  http::Request request;
  request.url = std::move(url);
  // Assignment replaces any headers on the request, so callers add their own (such as Cookie)
  // afterwards.
  request.headers = {
      {"User-Agent", std::string(bilibili::BROWSER_USER_AGENT)},
      {"Referer", bilibili::platform_referer()},
  };
  request.max_body_bytes = bilibili::kMaxApiReplyBytes;
  return request;
}

}  // namespace lorvane::login
