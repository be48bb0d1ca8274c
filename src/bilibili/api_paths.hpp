// Every request the program sends to the platform's web API and passport
// service, by path. Paths stand after platform_api_base(), or after
// passport_base() where marked. Each request is a GET carrying
// BROWSER_USER_AGENT and platform_referer().
#pragma once

#include <string_view>

namespace lorvane::bilibili::api {

// Video details: query bvid or aid; data holds View and Tags.
inline constexpr std::string_view VIDEO_DETAIL = "/x/web-interface/view/detail";
// Video view: query bvid or aid; data is the view record.
inline constexpr std::string_view VIDEO_VIEW = "/x/web-interface/view";
// Tags: query bvid; data is a list of {tag_name}.
inline constexpr std::string_view VIDEO_TAGS = "/x/tag/archive/tags";
// Player: query bvid, cid, aid; data.subtitle.subtitles lists the tracks.
inline constexpr std::string_view PLAYER = "/x/player/v2";
// Storyboard: query bvid, index; data holds image, index and the grid sizes.
inline constexpr std::string_view VIDEOSHOT = "/x/player/videoshot";
// Stream addresses: query bvid, cid, fnval, fourk; data holds dash.audio and durl.
inline constexpr std::string_view PLAYURL = "/x/player/playurl";
// Combined search: query keyword, page.
inline constexpr std::string_view SEARCH_ALL = "/x/web-interface/search/all/v2";
// Typed search: query search_type, keyword, page.
inline constexpr std::string_view SEARCH_TYPE = "/x/web-interface/search/type";
// Current user: the cookie; data holds isLogin, uname, mid, face.
inline constexpr std::string_view NAV = "/x/web-interface/nav";
// Passport: QR creation; data holds url and qrcode_key.
inline constexpr std::string_view QR_GENERATE = "/x/passport-login/web/qrcode/generate";
// Passport: QR poll, query qrcode_key; data holds code, message, url; Set-Cookie headers.
inline constexpr std::string_view QR_POLL = "/x/passport-login/web/qrcode/poll";

}  // namespace lorvane::bilibili::api
