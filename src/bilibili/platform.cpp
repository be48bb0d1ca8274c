/*
 * Reads each platform address from current_endpoints() on every call, so changed endpoints take
 * effect at once. The page URLs are built on top of those addresses with fmt.
 */
#include "bilibili/platform.hpp"

#include <fmt/format.h>

#include "common/endpoints.hpp"

namespace lorvane::bilibili {

std::string platform_web_base() { return current_endpoints().web_base; }

std::string platform_referer() { return platform_web_base() + "/"; }

std::string platform_api_base() { return current_endpoints().api_base; }

std::string platform_space_base() { return current_endpoints().space_base; }

std::string passport_base() { return current_endpoints().passport_base; }

std::string video_page_url(std::string_view bvid) {
  return fmt::format("{}/video/{}", platform_web_base(), bvid);
}

// The id is written in decimal: mid 42 gives the space base followed by "/42".
std::string space_page_url(std::uint64_t mid) {
  return fmt::format("{}/{}", platform_space_base(), mid);
}

}  // namespace lorvane::bilibili
