/*
 * Builds the platform's HTTP client and runs its JSON API GETs. platform_cookie picks the cookie
 * text, from the argument or else the environment, and build_platform_client attaches it as a
 * default header. api_get_data sends each request with a filter from cookie_only_to_own_domains,
 * which decides per host whether that header goes out. It then checks the transport, the status,
 * the body and the JSON in turn, and hands the parsed reply to envelope_data to unwrap code and
 * data. Every failure comes back as a Result message naming the path.
 */
#include "bilibili/client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bilibili/platform.hpp"
#include "bilibili/readers.hpp"
#include "common/endpoints.hpp"
#include "common/env.hpp"
#include "common/text.hpp"

namespace lorvane::bilibili {
namespace {

constexpr char kClientBuildFailed[] = "初始化 HTTP 客户端失败：{}";
constexpr char kRequestFailed[] = "请求接口 {} 失败：{}";
constexpr char kBadStatus[] = "请求接口 {} 状态异常：{}";
constexpr char kUnreadableReply[] = "解析接口 {} 响应失败：{}";
constexpr char kPlatformCode[] = "接口 {} 返回 code={}: {}";
constexpr char kUnknownError[] = "未知错误";

constexpr std::chrono::seconds kTotalTimeout{15};
constexpr unsigned kMaxRedirects = 10;

// A given cookie that trims to empty falls through to the environment, so "   " behaves like no
// cookie at all.
std::optional<std::string> cookie_text(const std::optional<std::string>& cookie) {
  if (cookie) {
    std::string trimmed = trim(*cookie);
    if (!trimmed.empty()) return trimmed;
  }
  // first_env takes a vector of strings, so the string_view array is copied into one, keeping the
  // variables' order.
  const std::vector<std::string> names(std::begin(COOKIE_ENV_VARIABLES),
                                       std::end(COOKIE_ENV_VARIABLES));
  return first_env(names);
}

// The `data` of a reply already read as JSON, or the platform's code message.
Result<Json> envelope_data(std::string_view path, const Json& reply) {
  // json_i64 reads a missing code as 0, so such a reply counts as success.
  const std::int64_t code = json_i64(json_member(reply, "code"));
  if (code != 0) {
    std::string message = json_text(json_member(reply, "message"));
    // An empty message is replaced, so the error text never ends blank after the code.
    if (message.empty()) message = kUnknownError;
    return fail(fmt::format(kPlatformCode, path, code, message));
  }
  const Json* data = json_member(reply, "data");
  // A reply of {"code":0} with no data gives {}, so callers can read members without a null check.
  return data != nullptr ? *data : Json::object();
}

}  // namespace

std::optional<std::string> platform_cookie(const std::optional<std::string>& cookie) {
  std::optional<std::string> text = cookie_text(cookie);
  if (!text) return std::nullopt;
  // Embedded line breaks are dropped rather than rejected, e.g. "a=1;\r\nb=2" becomes "a=1;b=2".
  std::erase_if(*text, [](char c) { return c == '\r' || c == '\n'; });
  // Returning nothing here is what makes build_platform_client leave an unusable cookie out
  // silently.
  if (!http::is_valid_header_value(*text)) return std::nullopt;
  return text;
}

Result<http::Client> build_platform_client(const std::optional<std::string>& cookie) {
  http::ClientOptions options;
  options.default_headers = {
      {"User-Agent", std::string(BROWSER_USER_AGENT)},
      {"Referer", platform_referer()},
      {"Accept", std::string(ACCEPT_JSON)},
  };
  if (auto value = platform_cookie(cookie)) {
    options.default_headers.push_back({"Cookie", std::move(*value)});
  }
  options.total_timeout = kTotalTimeout;
  options.max_redirects = kMaxRedirects;
  // Redirects are followed hop by hop, and each request's filter decides on every hop whether the
  // default Cookie header goes along.
  options.follow_redirects = true;
  auto client = http::Client::create(std::move(options));
  if (!client) return fail(fmt::format(kClientBuildFailed, client.error()));
  return client;
}

http::HeaderFilter cookie_only_to_own_domains(std::optional<std::string> also_host) {
  // also_host is moved into the lambda, so the filter owns its copy after the caller's optional is
  // gone.
  return [also_host = std::move(also_host)](std::string_view host, const http::Header& header) {
    if (!iequals_ascii(header.name, "Cookie")) return true;
    // The host match ignores ASCII case, so a host written in capitals still matches.
    if (also_host && iequals_ascii(host, *also_host)) return true;
    return is_own_domain(host);
  };
}

Result<Json> api_get_data(http::Client& client, std::string_view path,
                          const http::QueryPairs& query) {
  http::Request request;
  request.url = platform_api_base() + std::string(path);
  request.query = query;
  // The request's own host is allowed even when is_own_domain would refuse it; a redirect to any
  // other host loses the cookie.
  request.filter = cookie_only_to_own_domains(http::url_host(request.url));
  request.max_body_bytes = kMaxApiReplyBytes;
  auto response = client.send(request);
  if (!response) return fail(fmt::format(kRequestFailed, path, response.error()));
  // A non-2xx status is rejected before the body is read.
  if (!response->ok()) {
    return fail(fmt::format(kBadStatus, path, http::status_error_text(*response)));
  }
  auto body = response->text();
  // A body that cannot be read, for example one longer than kMaxApiReplyBytes, gets the same
  // message as unparsable JSON.
  if (!body) return fail(fmt::format(kUnreadableReply, path, body.error()));
  auto reply = parse_json(*body);
  if (!reply) return fail(fmt::format(kUnreadableReply, path, reply.error()));
  return envelope_data(path, *reply);
}

}  // namespace lorvane::bilibili
