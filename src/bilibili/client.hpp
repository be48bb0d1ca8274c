// The platform client of a fetch job and the reader of the platform's reply
// envelope (code / message / data). The client sends the browser headers, the
// Accept value and, when a usable login cookie exists, the Cookie header on
// every request. One client per job, used on the job's thread only.
//
// Our HTTP layer follows redirects itself, hop by hop, so a default header
// would go to every host a redirect names. The requests made here therefore
// carry a header filter that keeps the login cookie to the platform's own
// domains (and to the host the request was addressed to).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/http.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::bilibili {

// The most of an API reply that is read; a longer one is unreadable.
inline constexpr std::uint64_t kMaxApiReplyBytes = std::uint64_t{16} << 20;

// Variables read in this order when no cookie is given.
inline constexpr std::string_view COOKIE_ENV_VARIABLES[] = {"LORVANE_COOKIE", "PELTHORN_COOKIE",
                                                            "SUNDARO_COOKIE"};

// The Cookie value the platform client sends: the given cookie trimmed when it
// is not blank, else the first usable cookie variable; carriage returns and
// line feeds removed. Nothing when no text is found or the text is not a
// valid header value.
std::optional<std::string> platform_cookie(const std::optional<std::string>& cookie);

// Builds the client: User-Agent, Referer, Accept and the platform_cookie()
// as default headers, 15 s total time-out, at most 10 redirects. An unusable
// cookie is left out silently. Fails only when the HTTP client cannot be
// built: "初始化 HTTP 客户端失败：{}".
Result<http::Client> build_platform_client(const std::optional<std::string>& cookie);

// A filter that lets the Cookie header go only to hosts of the platform's own
// domains and, when given, to `also_host` (lower case); other headers pass.
http::HeaderFilter cookie_only_to_own_domains(std::optional<std::string> also_host = {});

// GETs platform_api_base() + path with the query, and returns the reply's
// `data` (an empty object when absent; a reply that is no object or has no
// `code` counts as code 0), or the message naming the path: the request
// failed, its status was not 2xx, its body was not JSON (or longer than
// kMaxApiReplyBytes), or its code was not 0.
Result<Json> api_get_data(http::Client& client, std::string_view path,
                          const http::QueryPairs& query);

}  // namespace lorvane::bilibili
