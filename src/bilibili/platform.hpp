// Request conventions shared by every request to the video platform, and the
// platform's addresses. Addresses come from common/endpoints (real values by
// default, fakes in tests), so they are functions, not constants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane::bilibili {

// User-Agent of every request to the platform and its media hosts.
inline constexpr std::string_view BROWSER_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0 Safari/537.36";
// Accept of the platform client and of the search client.
inline constexpr std::string_view ACCEPT_JSON = "application/json";

// https base of the main web site, no trailing "/".
std::string platform_web_base();
// The home page, web base followed by "/": the Referer of every platform request.
std::string platform_referer();
// Base of every web-API request; the request path is appended directly.
std::string platform_api_base();
// Base of the user-space site, no trailing "/".
std::string platform_space_base();
// Base of the login (passport) service, no trailing "/".
std::string passport_base();

// A video's page: web base, "/video/", the BV identifier.
std::string video_page_url(std::string_view bvid);
// A user's space page: space base, "/", the decimal id.
std::string space_page_url(std::uint64_t mid);

}  // namespace lorvane::bilibili
