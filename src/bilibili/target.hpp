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
  std::optional<std::uint64_t> aid;  // the av number
  std::optional<std::string> bvid;   // "BV" and 10 ASCII letters or digits
  std::uint64_t page = 1;            // the p= value of the text, at least 1
  bool operator==(const VideoRef&) const = default;
};

inline constexpr std::string_view PAGE_RE = R"((?i)[?&]p=(\d+))";
inline constexpr std::string_view BV_RE = R"((BV[0-9A-Za-z]{10}))";
inline constexpr std::string_view AV_RE = R"((?:^|[^0-9A-Za-z])[aA][vV](\d+))";
inline constexpr std::string_view LINK_RE = R"((?i)https?://[^\s<>"'，。、；：）】]+)";
// A short link written without scheme, built from the short-link hosts of the
// endpoints: group 1 one of the hosts in any letter case (its dots and other
// punctuation matched literally), "/", group 2 the code of ASCII letters and
// digits. Not anchored. With no hosts configured it matches nothing.
std::string short_link_re();

// The identifier in the text alone: a BV identifier before an av number, the
// page from the first p= value (1 when absent, 0 or unreadable). Fails with
// "请输入 B 站视频链接、BV 号或 av 号。" for a blank text and
// "无法识别的视频标识：{}" (the trimmed text) when it holds no identifier.
Result<VideoRef> parse_video_target(std::string_view text);

// The link resolve_video_ref requests for a text: the first http(s) link as
// found, else a short link without scheme as "https://{host as written}/{code}";
// nothing when the text holds neither.
Result<std::optional<std::string>> find_video_link(std::string_view text);

// parse_video_target, and when the text holds no identifier, GETs the link of
// find_video_link (redirects followed; the Cookie goes only to the platform's
// own domains, on every hop) and reads the identifier from the final address
// (with its page), else the first BV identifier of the body (page 1; only the
// first 8 MiB of the body are read, as the link may point anywhere). Fails
// with parse_video_target's message when there is no link,
// "短链接展开失败：{}" when the request fails or ends in a non-2xx status, and
// "短链接没有指向视频：{}" (the final address) when no identifier is found.
Result<VideoRef> resolve_video_ref(http::Client& client, std::string_view text);

}  // namespace lorvane::bilibili
