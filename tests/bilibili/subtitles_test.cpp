/*
 * Tests fetch_subtitles and subtitles_with_url against a fake platform server: each case routes a
 * player reply listing subtitle tracks, and usually the subtitle files, then fetches through a
 * client carrying a cookie. It then checks the chosen track, its cues or the error text, and which
 * requests reached the server. Routes and recorded requests persist across cases within one test,
 * so the looping tests clear them before each case. Track choice, lenient cue reading, aid
 * handling, failure messages, the https rewrite of protocol-relative addresses and the cookie
 * rules on redirects each get their own test.
 */
#include "bilibili/subtitles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bilibili/api_paths.hpp"
#include "bilibili/fake_platform.hpp"
#include "bilibili/platform.hpp"

namespace lorvane::bilibili {
namespace {

using testing::FakePlatform;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Held as a std::string so it can be compared with recorded request paths and used as a route key.
const std::string kPlayer(api::PLAYER);
constexpr char kBvid[] = "BV1Jt411P77c";
constexpr char kCookie[] = "SESSDATA=s";

// The fake speaks plain HTTP, and the subtitle address is normalised so that
// "//host" and "http://host" become https. An upper-case scheme is left as it
// is, so the tests list their subtitle files under "HTTP://" to reach the fake.
class SubtitlesTest : public FakePlatform {
 protected:
  std::string file_url(const std::string& path, const char* host = "localhost") const {
    return "HTTP://" + std::string(host) + ":" + std::to_string(server_->port()) + path;
  }

  // A player reply listing the entries (each a {lan, subtitle_url} pair or raw JSON).
  void list_tracks(const Json& entries) {
    // The entries become data.subtitle.subtitles, with data_reply supplying the envelope around
    // data.
    server_->on(kPlayer, data_reply(Json{{"subtitle", {{"subtitles", entries}}}}.dump()));
  }

  // The defaults are the identifiers that the fixture test expects in the player query; each call
  // builds a fresh client with kCookie, so every request can be checked for the cookie.
  Result<std::optional<SubtitleTrack>> fetch(std::optional<std::uint64_t> aid = 60977932,
                                             std::uint64_t cid = 106101299) {
    http::Client platform = client(kCookie);
    return fetch_subtitles(platform, kBvid, cid, aid);
  }

  // Keeps every recorded path except the player endpoint, in order, so a test can tell which
  // subtitle files were fetched, or that none were.
  std::vector<std::string> file_requests() const {
    std::vector<std::string> paths;
    for (const auto& request : server_->requests()) {
      if (request.path != kPlayer) paths.push_back(request.path);
    }
    return paths;
  }
};

TEST_F(SubtitlesTest, ChoosesTheChineseTrackFirst) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> tracks;  // lan, file path ("" = no address)
    std::string chosen_path;
    std::string lan;
  };
  // Chinese means any language code containing zh, compared without regard to case; without one,
  // the first track with an address wins, and an empty or blank code is reported as zh.
  const Case cases[] = {
      {"en-US then zh-CN", {{"en-US", "/s/en"}, {"zh-CN", "/s/zh"}}, "/s/zh", "zh-CN"},
      {"ai-en then ai-zh", {{"ai-en", "/s/en"}, {"ai-zh", "/s/zh"}}, "/s/zh", "ai-zh"},
      {"ai-en then ja: the first", {{"ai-en", "/s/en"}, {"ja", "/s/ja"}}, "/s/en", "ai-en"},
      {"upper-case ZH-Hant", {{"en", "/s/en"}, {"ZH-Hant", "/s/zh"}}, "/s/zh", "ZH-Hant"},
      {"AI-ZH in upper case", {{"en", "/s/en"}, {"AI-ZH", "/s/zh"}}, "/s/zh", "AI-ZH"},
      {"Chinese without an address does not take part",
       {{"zh-CN", ""}, {"en", "/s/en"}},
       "/s/en",
       "en"},
      {"a code only containing zh", {{"cmn-zh", "/s/a"}, {"en", "/s/en"}}, "/s/a", "cmn-zh"},
      {"empty language code gives zh", {{"", "/s/x"}}, "/s/x", "zh"},
      {"blank language code gives zh", {{" \u3000", "/s/x"}}, "/s/x", "zh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case because paths such as /s/en and /s/zh recur across cases with different
    // roles.
    server_->clear_routes();
    server_->clear_requests();
    Json entries = Json::array();
    for (const auto& [lan, path] : c.tracks) {
      // An empty path gives an empty subtitle_url, so that entry has no address; every path still
      // gets a file route, so only file_requests shows which one was taken.
      entries.push_back({{"lan", lan}, {"subtitle_url", path.empty() ? "" : file_url(path)}});
      server_->on(path, fakes::json_reply(R"({"body":[{"from":1,"to":2,"content":"x"}]})"));
    }
    list_tracks(entries);
    auto track = fetch();
    ASSERT_TRUE(track) << track.error();
    ASSERT_TRUE(*track);
    EXPECT_EQ((*track)->lan, c.lan);
    // Exactly one file request shows that only the chosen track is downloaded.
    EXPECT_EQ(file_requests(), std::vector<std::string>{c.chosen_path});
  }
}

TEST_F(SubtitlesTest, ReadsThePlayerFixtureAndTheFile) {
  Json player = Json::parse(fakes::read_test_data("platform/player_v2.json"));
  auto& tracks = player["data"]["subtitle"]["subtitles"];
  // The fixture's own addresses are replaced so the first two tracks point at the fake; the
  // zh-Hans one keeps its query so its forwarding can be checked.
  tracks[0]["subtitle_url"] = file_url("/bfs/subtitle/zh-Hans.json?auth_key=1-2-0-f");
  tracks[1]["subtitle_url"] = file_url("/bfs/subtitle/en-US.json");
  server_->on(kPlayer, fakes::json_reply(player.dump()));
  // The route is the bare path; the query arrives separately in the recorded request.
  server_->on("/bfs/subtitle/zh-Hans.json",
              fakes::json_reply(fakes::read_test_data("platform/subtitle_body.json")));
  auto track = fetch();
  ASSERT_TRUE(track) << track.error();
  ASSERT_TRUE(*track);
  EXPECT_EQ((*track)->lan, "zh-Hans");
  const auto& cues = (*track)->cues;
  ASSERT_EQ(cues.size(), 8u);
  EXPECT_EQ(cues[0], (Cue{0.0, 6.05, "本字幕由小熊字幕组施工"}));
  // Compared exactly, so the start time must come through as the double read from the file, with
  // no rounding.
  EXPECT_EQ(cues[4].start, 324.79999999999995);
  EXPECT_EQ(
      cues[4].text,  // the trailing blank is trimmed
      "追加エッジ骨（edge骨），为了防止全ての親多段化引起的边缘变粗的问题（参考：im2830775）");
  // A newline inside a cue's text is kept.
  EXPECT_EQ(cues[6].text, "文字篇教程见\nhttp://www.lofter.com/lpost/1f272d47_11eed779");

  const auto player_requests = server_->requests_to(kPlayer);
  ASSERT_EQ(player_requests.size(), 1u);
  // Query parameters are sent in the order bvid, cid, aid.
  EXPECT_EQ(player_requests[0].params,
            (http::QueryPairs{{"bvid", kBvid}, {"cid", "106101299"}, {"aid", "60977932"}}));
  const auto file = server_->requests_to("/bfs/subtitle/zh-Hans.json");
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].query, "auth_key=1-2-0-f");
  // The file request carries the same browser headers and the cookie as a platform request.
  EXPECT_EQ(file[0].header("User-Agent"), std::string(BROWSER_USER_AGENT));
  EXPECT_EQ(file[0].header("Referer"), url("/"));
  EXPECT_EQ(file[0].header("Accept"), "application/json");
  EXPECT_EQ(file[0].header("Cookie"), kCookie);
}

TEST_F(SubtitlesTest, ReadsTheAiSubtitleFile) {
  list_tracks(Json::array({{{"lan", "ai-zh"}, {"subtitle_url", file_url("/ai")}}}));
  server_->on("/ai", fakes::json_reply(fakes::read_test_data("platform/subtitle_body_ai.json")));
  auto track = fetch();
  ASSERT_TRUE(track && *track);
  EXPECT_EQ(
      (*track)->cues,
      (std::vector<Cue>{{0.0, 0.24, "Hello"}, {0.24, 0.64, "大家好"}, {509.08, 509.5, "拜拜"}}));
}

TEST_F(SubtitlesTest, SendsAidOnlyWhenItIsNotZero) {
  struct Case {
    std::optional<std::uint64_t> aid;
    http::QueryPairs expected;
  };
  // aid is left out of the player query when it is absent or zero; the largest uint64 is printed
  // in full, with no signed or narrowing conversion.
  const Case cases[] = {
      {std::nullopt, {{"bvid", kBvid}, {"cid", "7"}}},
      {0, {{"bvid", kBvid}, {"cid", "7"}}},
      {18446744073709551615ull, {{"bvid", kBvid}, {"cid", "7"}, {"aid", "18446744073709551615"}}},
  };
  // An empty data object lists no subtitles, so each fetch succeeds with no track.
  server_->on(kPlayer, data_reply("{}"));
  for (const Case& c : cases) {
    server_->clear_requests();
    auto track = fetch(c.aid, 7);
    ASSERT_TRUE(track) << track.error();
    EXPECT_FALSE(*track);
    const auto requests = server_->requests_to(kPlayer);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].params, c.expected);
  }
}

TEST_F(SubtitlesTest, NoUsableTrackIsNoneWithoutAFileRequest) {
  const Json url = file_url("/s/x");
  // Each reply lacks a usable track: data of the wrong type, subtitle or subtitles that are not
  // the expected container, or entries whose subtitle_url is empty, blank, missing or null. The
  // last reply also shows that a bare string, and a nested array holding a real address, are
  // ignored although they look like addresses.
  const std::string cases[] = {
      fakes::read_test_data("platform/player_v2_logged_out.json"),  // no subtitle member
      R"({"code":0,"data":[1]})",
      R"({"code":0,"data":"x"})",
      R"({"code":0,"data":null})",
      R"({"code":0})",
      R"({"code":0,"data":{"subtitle":[]}})",
      R"({"code":0,"data":{"subtitle":{"subtitles":{"lan":"zh"}}}})",
      R"({"code":0,"data":{"subtitle":{"subtitles":[]}}})",
      R"({"code":0,"data":{"subtitle":{"subtitles":[{"lan":"zh","subtitle_url":""},)"
      R"({"lan":"en","subtitle_url":"  "},{"lan":"ja"},{"lan":"ko","subtitle_url":null},)"
      R"(3,"HTTP://x/y",[{"subtitle_url":)" +
          url.dump() + "}]]}}}",
  };
  for (const std::string& reply : cases) {
    // The first 60 characters are enough to tell the replies apart in a failure trace.
    SCOPED_TRACE(reply.substr(0, 60));
    server_->clear_requests();
    server_->on(kPlayer, fakes::json_reply(reply));
    auto track = fetch();
    ASSERT_TRUE(track) << track.error();
    EXPECT_FALSE(*track);
    // No file request proves the lookup stopped at the listing.
    EXPECT_THAT(file_requests(), IsEmpty());
  }
}

TEST_F(SubtitlesTest, ReadsCuesLeniently) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<Cue> expected;
  };
  // Rules shown by the first case: a cue whose content is blank after trimming, U+3000 included,
  // is dropped; times may be numbers or numeric strings with blanks, and missing or unreadable
  // ones become 0. Non-string content is turned into text, so 5 becomes "5". Entries that are not
  // objects or lack content are skipped, &amp; is decoded after trimming, and negative times stay
  // as given. A file without a body array gives a track with no cues, not an error.
  const Case cases[] = {
      {"blank lines skipped, times as texts or missing",
       R"({"body":[{"content":"  \u3000","from":1,"to":2},
                   {"content":" a&amp;b ","from":" 1.5 ","to":"2"},
                   {"content":"x","from":3},
                   {"content":"y"},
                   "junk",
                   {"content":5,"from":"abc","to":[1]},
                   {"from":1,"to":2},
                   {"content":"z","from":9,"to":-1}]})",
       {{1.5, 2, "a&b"}, {3, 0, "x"}, {0, 0, "y"}, {0, 0, "5"}, {9, -1, "z"}}},
      {"body missing", R"({"font_size":0.4})", {}},
      {"body an object", R"({"body":{"content":"x"}})", {}},
      {"body a text", R"({"body":"x"})", {}},
      {"file an array", R"([{"content":"x"}])", {}},
      {"file a number", "5", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the routes are cleared; requests pile up, but nothing here inspects them.
    server_->clear_routes();
    list_tracks(Json::array({{{"lan", "zh-CN"}, {"subtitle_url", file_url("/f")}}}));
    server_->on("/f", fakes::json_reply(c.file));
    auto track = fetch();
    ASSERT_TRUE(track) << track.error();
    ASSERT_TRUE(*track);
    EXPECT_EQ((*track)->lan, "zh-CN");
    EXPECT_EQ((*track)->cues, c.expected);
  }
}

TEST_F(SubtitlesTest, Failures) {
  struct Case {
    const char* name;
    std::optional<fakes::CannedReply> player;  // unrouted: 404
    std::optional<fakes::CannedReply> file;    // unrouted: 404
    std::string error_start;
  };
  // A single zh track whose file lives at /f on the fake; cases that leave /f unrouted get its
  // 404.
  const std::string listing =
      Json{{"subtitle",
            {{"subtitles",
              {{{"lan", "zh"},
                {"subtitle_url", "HTTP://localhost:" + std::to_string(server_->port()) + "/f"}}}}}}}
          .dump();
  // Player failures name the endpoint path; file failures say that fetching the content or parsing
  // its JSON failed. A 500 with a valid body still fails. A file longer than kMaxSubtitleFileBytes
  // fails as a JSON parse error even though it holds valid JSON followed only by blanks.
  const Case cases[] = {
      {"player code", fakes::json_reply(fakes::read_test_data("platform/error_-404.json")),
       std::nullopt, "接口 /x/player/v2 返回 code=-404: 啥都木有"},
      {"player status", std::nullopt, std::nullopt,
       "请求接口 /x/player/v2 状态异常：HTTP status 404 Not Found for url ("},
      {"player not JSON", fakes::json_reply("<html>"), std::nullopt,
       "解析接口 /x/player/v2 响应失败："},
      {"file missing", data_reply(listing), std::nullopt,
       "获取字幕内容失败：HTTP status 404 Not Found for url ("},
      {"file answers 500", data_reply(listing), fakes::json_reply(R"({"body":[]})", 500),
       "获取字幕内容失败：HTTP status 500"},
      {"file not JSON", data_reply(listing), fakes::json_reply("WEBVTT\n\n00:00.000 --> 1"),
       "解析字幕 JSON 失败："},
      {"file truncated", data_reply(listing), fakes::json_reply(R"({"body":[{"content":"x")"),
       "解析字幕 JSON 失败："},
      {"file empty", data_reply(listing), fakes::json_reply(""), "解析字幕 JSON 失败："},
      {"file not UTF-8", data_reply(listing), fakes::json_reply("\xFF\xFE{}"),
       "解析字幕 JSON 失败："},
      {"file above the bound", data_reply(listing),
       fakes::json_reply(R"({"body":[]})" + std::string(kMaxSubtitleFileBytes, ' ')),
       "解析字幕 JSON 失败："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear_routes();
    if (c.player) server_->on(kPlayer, *c.player);
    if (c.file) server_->on("/f", *c.file);
    auto track = fetch();
    // Every failure is an error result, not a success without a track.
    ASSERT_FALSE(track);
    EXPECT_THAT(track.error(), StartsWith(c.error_start));
  }
}

// "//host/path" is fetched as https: the fake cannot answer TLS, so the
// request fails as a fetch failure and no plain HTTP request reaches it.
TEST_F(SubtitlesTest, ProtocolRelativeAddressIsFetchedOverHttps) {
  list_tracks(
      Json::array({{{"lan", "zh"},
                    {"subtitle_url", "//localhost:" + std::to_string(server_->port()) + "/f"}}}));
  server_->on("/f", fakes::json_reply(R"({"body":[]})"));
  auto track = fetch();
  ASSERT_FALSE(track);
  EXPECT_THAT(track.error(), StartsWith("获取字幕内容失败："));
  // No request on /f confirms that the address was not downgraded to the fake's plain HTTP.
  EXPECT_THAT(server_->requests_to("/f"), IsEmpty());
}

// The listed address gets the cookie, wherever it is; a redirect to a host
// outside the platform's domains does not.
TEST_F(SubtitlesTest, CookieGoesToTheListedHostButNotToForeignRedirects) {
  server_->on("/f", fakes::redirect_reply(url("/gx", "127.0.0.1")));
  server_->on("/gx", fakes::redirect_reply(url("/h")));
  server_->on("/h", fakes::json_reply(R"({"body":[]})"));
  list_tracks(Json::array({{{"lan", "zh"}, {"subtitle_url", file_url("/f", "127.0.0.1")}}}));
  auto listed = fetch();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(server_->requests_to("/f").at(0).header("Cookie"), kCookie);
  EXPECT_EQ(server_->requests_to("/gx").at(0).header("Cookie"), kCookie);  // same host as listed
  EXPECT_EQ(server_->requests_to("/h").at(0).header("Cookie"), kCookie);   // own domain

  server_->clear_requests();
  list_tracks(Json::array({{{"lan", "zh"}, {"subtitle_url", file_url("/f2")}}}));
  server_->on("/f2", fakes::redirect_reply(url("/h", "127.0.0.1")));
  auto redirected = fetch();
  ASSERT_TRUE(redirected) << redirected.error();
  EXPECT_EQ(server_->requests_to("/f2").at(0).header("Cookie"), kCookie);
  EXPECT_EQ(server_->requests_to("/h").at(0).header("Cookie"), std::nullopt);
}

// An object entry is kept unless its subtitle_url is missing, empty or blank, so the number 12
// counts; entries that are not objects are skipped, and input that is an object or null gives
// nothing.
TEST(SubtitlesWithUrl, KeepsObjectEntriesWithAnAddressInOrder) {
  const Json entries = Json::parse(R"([
      {"lan":"a","subtitle_url":"//x/1"}, {"lan":"b","subtitle_url":""}, 7,
      {"lan":"c","subtitle_url":" "}, {"lan":"d","subtitle_url":12}, {"lan":"e"},
      {"lan":"f","subtitle_url":"//x/2"}])");
  std::vector<std::string> kept;
  for (const Json* entry : subtitles_with_url(entries)) kept.push_back((*entry)["lan"]);
  EXPECT_EQ(kept, (std::vector<std::string>{"a", "d", "f"}));
  EXPECT_THAT(subtitles_with_url(Json::parse(R"({"subtitle_url":"//x"})")), IsEmpty());
  EXPECT_THAT(subtitles_with_url(Json()), IsEmpty());
}

}  // namespace
}  // namespace lorvane::bilibili
