// Everything the platform tells about one video, read by fetch_video_info
// from up to three requests (details, plain view when the details carry no
// view record, tags when none were found otherwise). Members are read with
// the lenient readers, so a missing or malformed member gives its default.
// Plain records; the call runs on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bilibili/target.hpp"
#include "common/http.hpp"
#include "common/result.hpp"
#include "common/time.hpp"

namespace lorvane::bilibili {

// The platform's publication times are held at this offset (UTC+08:00).
inline constexpr std::int32_t PLATFORM_UTC_OFFSET_SECONDS = 8 * 3600;

struct VideoPage {
  std::uint64_t page = 1;
  std::uint64_t cid = 0;
  std::string part;            // the part's title
  std::uint64_t duration = 0;  // seconds
};

struct StaffMember {
  std::string name;   // never empty
  std::string title;  // the role
  std::string face;
  std::uint64_t mid = 0;
};

struct SeasonEpisode {
  std::string bvid;  // never empty
  std::string title;
  std::string pic;
  std::uint64_t duration = 0;
  std::uint64_t page = 1;  // at least 1
};

struct SeasonSection {
  std::string title;
  std::vector<SeasonEpisode> episodes;
};

struct SeasonInfo {
  std::uint64_t id = 0;
  std::string title;
  std::string intro;
  std::uint64_t mid = 0;
  std::vector<SeasonSection> sections;  // at least one
};

struct SubtitleInfo {
  std::string lan;      // language code
  std::string lan_doc;  // display name, never empty
  bool locked = false;
};

struct VideoInfo {
  std::string bvid;  // never empty
  std::uint64_t aid = 0;
  std::string title;
  std::string pic;  // cover address
  std::string desc;
  std::string tname;  // category
  std::uint64_t videos = 1;
  std::int32_t copyright = 0;
  std::string dynamic;
  std::uint64_t season_id = 0;
  OffsetDateTime published{0, PLATFORM_UTC_OFFSET_SECONDS};
  std::uint64_t duration = 0;  // seconds
  std::string owner_name;
  std::uint64_t owner_mid = 0;
  std::string owner_face;
  std::uint64_t view = 0, danmaku = 0, reply = 0, favorite = 0, coin = 0, share = 0, like = 0;
  std::string dimension;         // "1920×1080" or empty
  std::vector<VideoPage> pages;  // never empty
  std::vector<StaffMember> staff;
  std::optional<SeasonInfo> season;
  std::vector<SubtitleInfo> subtitles;
  std::vector<std::string> tags;
};

// Reads the video of the reference (its page is not used): the detail request
// (its failure is ignored), the plain view request when the detail carries no
// View object, the tags request when neither lists tags (its failure gives no
// tags). Fails with the view request's message unchanged, or with
// "接口没有返回视频信息。" when the view record is no object or has no bvid.
Result<VideoInfo> fetch_video_info(http::Client& client, const VideoRef& reference);

}  // namespace lorvane::bilibili
