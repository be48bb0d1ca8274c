#include "login/login_client.hpp"

#include <fmt/format.h>

#include <chrono>

#include "bilibili/platform.hpp"

namespace lorvane::login {
namespace {

constexpr char kClientBuildFailed[] = "初始化 HTTP 客户端失败：{}";
constexpr char kBodyTooLong[] = "the reply is longer than {} bytes";

}  // namespace

Result<http::Client> build_login_client(unsigned seconds) {
  http::ClientOptions options;
  options.total_timeout = std::chrono::seconds(seconds);
  auto client = http::Client::create(std::move(options));
  if (!client) return fail(fmt::format(kClientBuildFailed, client.error()));
  return client;
}

http::Request login_request(std::string url) {
  http::Request request;
  request.url = std::move(url);
  request.headers = {
      {"User-Agent", std::string(bilibili::BROWSER_USER_AGENT)},
      {"Referer", bilibili::platform_referer()},
  };
  request.max_body_bytes = MAX_REPLY_BYTES;
  return request;
}

Result<std::string> reply_body(const http::Response& response) {
  if (response.body_truncated) return fail(fmt::format(kBodyTooLong, MAX_REPLY_BYTES));
  return response.text();
}

}  // namespace lorvane::login
