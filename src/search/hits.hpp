// The records a search returns, one per video or uploader found, and their
// JSON objects for the local API (keys in ascending byte order). Plain values.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.hpp"

namespace lorvane::search {

// One video found.
struct VideoHit {
  std::string bvid;      // never empty
  std::string title;     // highlight tags removed, entities decoded, trimmed
  std::string author;    // entities decoded, otherwise as sent
  std::string duration;  // as sent ("4:13")
  std::uint64_t play = 0;
  std::int64_t pubdate = 0;
  std::string cover;  // `pic`, else `cover`, through normalize_url
  std::string url;    // the video's page
};

// One uploader found.
struct AuthorHit {
  std::uint64_t mid = 0;  // never 0
  std::string name;       // tags removed, entities decoded, trimmed
  std::string avatar;     // through normalize_url
  std::uint64_t fans = 0;
  std::uint64_t videos = 0;
  std::string sign;      // tags removed, entities decoded, trimmed
  std::string verified;  // official_verify.desc, entities decoded, trimmed
  std::string url;       // the uploader's space page
};

// {"author","bvid","cover","duration","play","pubdate","title","url"}.
Json to_json(const VideoHit& hit);
// {"avatar","fans","mid","name","sign","url","verified","videos"}.
Json to_json(const AuthorHit& hit);

// The forms nlohmann's conversions look up, so `Json(hits)` works on lists.
void to_json(Json& out, const VideoHit& hit);
void to_json(Json& out, const AuthorHit& hit);

}  // namespace lorvane::search
