/*
 * Turns search hits into JSON objects for the local API. The value-returning forms build each
 * object field by field, and the out-parameter forms that nlohmann's conversions look up simply
 * assign those results.
 */
#include "search/hits.hpp"

namespace lorvane::search {

Json to_json(const VideoHit& hit) {
  return Json{{"author", hit.author},     {"bvid", hit.bvid}, {"cover", hit.cover},
              {"duration", hit.duration}, {"play", hit.play}, {"pubdate", hit.pubdate},
              {"title", hit.title},       {"url", hit.url}};
}

Json to_json(const AuthorHit& hit) {
  return Json{{"avatar", hit.avatar},     {"fans", hit.fans},    {"mid", hit.mid},
              {"name", hit.name},         {"sign", hit.sign},    {"url", hit.url},
              {"verified", hit.verified}, {"videos", hit.videos}};
}

void to_json(Json& out, const VideoHit& hit) { out = to_json(hit); }

void to_json(Json& out, const AuthorHit& hit) { out = to_json(hit); }

}  // namespace lorvane::search
