// Turns the text a user pastes (a video link, a share text with a short link,
// a BV identifier, an av number) into a VideoRef. parse_video_target works on
// the text alone; resolve_video_ref may request a link found in the text
// (following redirects) and read the identifier from where it ends. The
// expressions are compiled on every call; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/http.hpp"
#include "common/result.hpp"

namespace lorvane::bilibili {

struct VideoRef {
  std::optional<std::uint64_t> aid;   // the av number
  std::optional<std::string> bvid;    // "BV" and 10 ASCII letters or digits
  std::uint64_t page = 1;             // the p= value of the text, at least 1
  bool operator==(const VideoRef&) const = default;
};

inline constexpr std::string_view PAGE_RE = R"((?i)[?&]p=(\d+))";
inline constexpr std::string_view BV_RE = R"((BV[0-9A-Za-z]{10}))";
inline constexpr std::string_view AV_RE = R"((?:^|[^0-9A-Za-z])[aA][vV](\d+))";
inline constexpr std::string_view LINK_RE = R"((?i)https?://[^\s<>"'，。、；：）】]+)";
// Built from the short-link hosts of the endpoints: the hosts' dots escaped.
std::string short_link_re();

Result<VideoRef> parse_video_target(std::string_view text);
Result<VideoRef> resolve_video_ref(http::Client& client, std::string_view text);

}  // namespace lorvane::bilibili
