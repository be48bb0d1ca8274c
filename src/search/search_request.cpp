// The attempt loop keeps only the last reply; everything after it (status,
// body, code) is judged once, on that reply.
#include "search/search_request.hpp"

#include <fmt/format.h>

#include <thread>

#include "bilibili/client.hpp"
#include "bilibili/platform.hpp"
#include "common/text.hpp"
#include "search/readers.hpp"

namespace lorvane::search {
namespace {

// The "{}" in these texts is filled by fmt::format with the client, transport, status or parse
// error text, or with the platform's code and message.
constexpr char kClientBuildFailed[] = "初始化搜索客户端失败：{}";
constexpr char kRequestFailed[] = "搜索请求失败：{}";
constexpr char kBlocked[] = "搜索触发了 B 站风控（HTTP 412）。";
constexpr char kBadStatus[] = "搜索请求状态异常：{}";
constexpr char kUnreadable[] = "解析搜索结果失败：{}";
constexpr char kLoginRequired[] = "搜索接口现在要求登录（-101）。这个接口的匿名访问可能已被关闭。";
constexpr char kRiskControl[] = "搜索被风控拦截（-352）。稍后重试，或降低请求频率。";
constexpr char kPlatformCode[] = "搜索失败 code={}: {}";
constexpr char kUnknownError[] = "未知错误";

// Limits each request's whole exchange, not the sum of its retries.
constexpr std::chrono::seconds kTotalTimeout{15};
// The only status that is repeated and the only one reported as Blocked.
constexpr long kRefused = 412;

tl::unexpected<SearchError> failed(std::string message) {
  return tl::unexpected<SearchError>(SearchError{SearchErrorKind::Failed, std::move(message)});
}

// The body of the kept reply as JSON, or why it cannot be read.
Result<Json> reply_json(const http::Response& response) {
  // A body that cannot be read, such as one over max_body_bytes, is reported by the caller as
  // unreadable.
  auto body = response.text();
  if (!body) return fail(body.error());
  return parse_json(*body);
}

// The platform's envelope: `data` for code 0 (moved out of the reply, which
// can be large), else the code's message.
tl::expected<Json, SearchError> envelope_data(Json&& reply) {
  // An absent or non-numeric code reads as 0 and so counts as success, as does "0" sent as a
  // string.
  const std::int64_t code = value_i64(json_member(reply, "code"));
  if (code == 0) {
    // A reply that is not an object, such as a bare array, has no members, so it reads as code 0
    // and yields an empty object.
    if (!reply.is_object()) return Json::object();
    const auto data = reply.find("data");
    return data != reply.end() ? std::move(*data) : Json::object();
  }
  if (code == -101) return failed(kLoginRequired);
  if (code == -352) return failed(kRiskControl);
  std::string message = value_text(json_member(reply, "message"));
  // The emptiness check uses the trimmed text, but a non-blank message is shown untrimmed.
  if (trim(message).empty()) message = kUnknownError;
  return failed(fmt::format(kPlatformCode, code, message));
}

}  // namespace

void sleep_pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Result<http::Client> build_search_client() {
  http::ClientOptions options;
  options.default_headers = {
      {"User-Agent", std::string(bilibili::BROWSER_USER_AGENT)},
      {"Referer", bilibili::platform_referer()},
      {"Accept", std::string(bilibili::ACCEPT_JSON)},
  };
  options.total_timeout = kTotalTimeout;
  auto client = http::Client::create(std::move(options));
  if (!client) return fail(fmt::format(kClientBuildFailed, client.error()));
  return client;
}

tl::expected<Json, SearchError> search_request(http::Client& client, std::string_view path,
                                               const http::QueryPairs& pairs, unsigned retries,
                                               const Pause& pause) {
  http::Request request;
  request.url = bilibili::platform_api_base() + std::string(path);
  request.query = pairs;
  request.max_body_bytes = bilibili::kMaxApiReplyBytes;
  http::Response response;
  // Attempts count from 0, so with retries 2 there are up to 3 sends and 2 pauses. A send failure
  // ends at once and is never repeated.
  for (unsigned attempt = 0;; ++attempt) {
    auto sent = client.send(request);
    if (!sent) return failed(fmt::format(kRequestFailed, sent.error()));
    response = std::move(*sent);
    if (response.status != kRefused || attempt >= retries) break;
    pause(RETRY_PAUSE);
  }
  // Reached only after the last allowed attempt also got 412.
  if (response.status == kRefused) {
    return tl::unexpected<SearchError>(SearchError{SearchErrorKind::Blocked, kBlocked});
  }
  // Any other 4xx or 5xx fails without parsing; 1xx to 3xx replies go on to be read as JSON.
  if (response.status >= 400 && response.status <= 599) {
    return failed(fmt::format(kBadStatus, http::status_error_text(response)));
  }
  auto reply = reply_json(response);
  if (!reply) return failed(fmt::format(kUnreadable, reply.error()));
  return envelope_data(std::move(*reply));
}

}  // namespace lorvane::search
