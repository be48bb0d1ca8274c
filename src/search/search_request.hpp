// One search request to the platform's web search API with the retry rule
// for its risk control: an HTTP 412 is repeated after a pause, up to a fixed
// number of retries; nothing else is repeated. The search client sends no
// cookie, ever. The pause is a parameter so that tests can record it instead
// of sleeping. Blocking; a client is used by one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "common/http.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "tl/expected.hpp"

namespace lorvane::search {

// Blocked: the platform answered 412 to the last allowed attempt. Failed:
// every other failure (the platform's code -352 included).
enum class SearchErrorKind { Blocked, Failed };

struct SearchError {
  SearchErrorKind kind = SearchErrorKind::Failed;
  std::string message;
};

// Waits between two attempts; the real one sleeps.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleep_pause(std::chrono::milliseconds duration);

// The pause after a 412 that is retried.
inline constexpr std::chrono::milliseconds RETRY_PAUSE{1000};

// Replies are read up to bilibili::kMaxApiReplyBytes; a longer one is a
// parse failure.
//
// User-Agent, Referer and Accept "application/json", no Cookie, 15 s total
// time-out. Fails only when the client cannot be built:
// "初始化搜索客户端失败：{}".
Result<http::Client> build_search_client();

// GETs platform_api_base() + path with the pairs, repeating a 412 up to
// `retries` times with `pause` between attempts. Success: the reply's `data`
// (null stays null; an empty object when absent). Failure: the kind and the
// user-facing message.
tl::expected<Json, SearchError> search_request(http::Client& client, std::string_view path,
                                               const http::QueryPairs& pairs, unsigned retries,
                                               const Pause& pause = sleep_pause);

}  // namespace lorvane::search
