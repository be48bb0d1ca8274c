// The platform client of a fetch job and the reader of the platform's reply
// envelope (code / message / data). The client sends the browser headers, the
// Accept value and, when a usable login cookie exists, the Cookie header on
// every request. One client per job, used on the job's thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/http.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::bilibili {

// Variables read in this order when no cookie is given.
inline constexpr std::string_view COOKIE_ENV_VARIABLES[] = {"LORVANE_COOKIE", "PELTHORN_COOKIE",
                                                            "SUNDARO_COOKIE"};

// Builds the client: the given cookie (trimmed) or the first usable cookie
// variable, with CR and LF removed; a cookie that is not a valid header value
// is left out silently. 15 s total time-out, at most 10 redirects.
// Fails only when the HTTP client cannot be built.
Result<http::Client> build_platform_client(const std::optional<std::string>& cookie);

// GETs platform_api_base() + path with the query, and returns the reply's
// `data` (an empty object when absent), or the message naming the path.
Result<Json> api_get_data(http::Client& client, std::string_view path,
                          const http::QueryPairs& query);

}  // namespace lorvane::bilibili
