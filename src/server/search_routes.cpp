// The search route: videos or uploaders for a keyword.
#include "search/search.hpp"
#include "server/routes.hpp"

namespace lorvane::server {
namespace {

constexpr std::uint64_t kDefaultLimit = 8;
constexpr std::string_view kAuthorType = "author";

// A failed Result becomes {"error": message}; a success wraps the hits, converted to Json, under
// "results".
template <class Hits>
Json search_reply(const Result<Hits>& hits) {
  if (!hits) return Json{{"error", hits.error()}};
  return Json{{"results", Json(*hits)}};
}

}  // namespace

Json search_route(const RouteInput& input) {
  const std::string q = http::query_value(input.query, "q");
  const std::uint64_t limit = parse_limit(http::query_value(input.query, "limit"), kDefaultLimit);
  const auto size = static_cast<std::size_t>(limit);
  // Only the exact, case-sensitive value "author" searches uploaders; a missing or other `type`
  // searches videos.
  if (http::query_value(input.query, "type") == kAuthorType) {
    Json reply = search_reply(search::search_authors(q, size));
    // "type" is added only on success, so an author search that fails answers like a video search.
    if (!reply.contains("error")) reply["type"] = kAuthorType;
    return reply;
  }
  return search_reply(search::search_videos(q, size));
}

}  // namespace lorvane::server
