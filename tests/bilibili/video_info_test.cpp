/*
 * Tests fetch_video_info against a fake platform server. A detail reply fills the whole record by
 * itself. When the detail reply fails or has the wrong shape, the code falls back to a view
 * request, and it sends a separate tags request only when no tag list is found. VideoInfoTest
 * derives from FakePlatform, whose server_ records routes and requests; the table-driven tests
 * clear both between cases, so each request count belongs to one case. fetch_view serves a small
 * View record with a JSON patch merged in, so each field rule can be checked through a single
 * member.
 */
#include "bilibili/video_info.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bilibili/api_paths.hpp"
#include "bilibili/fake_platform.hpp"

namespace lorvane::bilibili {
namespace {

using ::testing::ElementsAre;
using testing::FakePlatform;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The paths are held as std::string so they can serve both as route keys and as keys into the
// server's request log.
const std::string kDetail(api::VIDEO_DETAIL);
const std::string kView(api::VIDEO_VIEW);
const std::string kTags(api::VIDEO_TAGS);
// Expected error when no reply yields a usable video record; the failure table compares it as a
// prefix of the returned error.
constexpr char kNoInfo[] = "接口没有返回视频信息。";

// The envelope's data of a fixture reply.
Json fixture_data(const char* name) {
  // Reads a fixture under platform/ and keeps only its data member, so a test can serve it again
  // through data_reply, which supplies the envelope.
  return Json::parse(fakes::read_test_data(std::string("platform/") + name))["data"];
}

class VideoInfoTest : public FakePlatform {
 protected:
  // The default reference has no aid, a bvid and a page number of 1. The cookie given to client is
  // later checked as the request's Cookie header.
  Result<VideoInfo> fetch(const VideoRef& reference = {std::nullopt, "BV1xx411c7mD", 1}) {
    http::Client platform = client("SESSDATA=s");
    return fetch_video_info(platform, reference);
  }

  // Serves a detail reply whose View is a small record with the patch applied.
  Result<VideoInfo> fetch_view(const std::string& patch, Json detail = Json::object()) {
    // The base record holds only bvid and title, so any member a patch leaves out shows its
    // default rule. With no pages list, the title "T" also becomes the single page's part.
    Json view = {{"bvid", "BV1xx411c7mD"}, {"title", "T"}};
    // update merges the patch's top-level members over the base, so a patch can also replace bvid
    // or title.
    view.update(Json::parse(patch));
    // The View is placed inside detail, which may already carry sibling members such as Tags or
    // tags for the tag-source tests.
    detail["View"] = view;
    server_->on(kDetail, data_reply(detail.dump()));
    return fetch();
  }

  // Counts requests to one path recorded since the last clear_requests; an unrouted path is still
  // counted.
  std::size_t requests_to(const std::string& path) const {
    return server_->requests_to(path).size();
  }
};

// Only the detail route is set, so any view or tags request would hit an unrouted path; the counts
// at the end prove both were skipped and the tags came from the detail reply itself.
TEST_F(VideoInfoTest, DetailReplyFillsTheRecordWithoutAViewRequest) {
  server_->on(kDetail, fakes::json_reply(fakes::read_test_data("platform/view_detail.json")));
  auto info = fetch();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->bvid, "BV17x411w7KC");
  EXPECT_EQ(info->aid, 170001u);
  EXPECT_EQ(info->title, "【MV】保加利亚妖王AZIS视频合辑");
  EXPECT_EQ(info->pic,
            "https://i2.hdslb.com/bfs/archive/1ada8c32a9d168e4b2ee3e010f24789ba3353785.jpg");
  EXPECT_EQ(info->tname, "MV");
  EXPECT_EQ(info->videos, 10u);
  EXPECT_EQ(info->copyright, 2);
  EXPECT_EQ(info->dynamic, "");
  EXPECT_EQ(info->season_id, 0u);
  EXPECT_EQ(format_rfc3339(info->published), "2011-11-09T22:55:33+08:00");
  EXPECT_EQ(info->duration, 2412u);
  EXPECT_EQ(info->owner_name, "冰封.虾子");
  EXPECT_EQ(info->owner_mid, 122541u);
  EXPECT_EQ(info->owner_face,
            "https://i0.hdslb.com/bfs/face/40c46ee74dd6ea33d46c38cd6083e6a1286aa482.gif");
  EXPECT_EQ(info->view, 45252521u);
  EXPECT_EQ(info->danmaku, 914336u);
  EXPECT_EQ(info->reply, 184686u);
  EXPECT_EQ(info->favorite, 883733u);
  EXPECT_EQ(info->coin, 291585u);
  EXPECT_EQ(info->share, 12779204u);
  EXPECT_EQ(info->like, 928358u);
  EXPECT_EQ(info->dimension, "512×288");
  ASSERT_EQ(info->pages.size(), 10u);
  EXPECT_EQ(info->pages[1].page, 2u);
  EXPECT_EQ(info->pages[1].cid, 275431u);
  EXPECT_EQ(info->pages[1].part, "Imash li surce");
  EXPECT_EQ(info->pages[1].duration, 205u);
  EXPECT_THAT(info->staff, IsEmpty());
  EXPECT_FALSE(info->season);
  EXPECT_THAT(info->subtitles, IsEmpty());
  EXPECT_THAT(info->tags,
              ElementsAre("发现《Hop》", "保加利亚妖王", "保加利亚", "Азис", "azis", "mv"));

  EXPECT_EQ(requests_to(kView), 0u);
  EXPECT_EQ(requests_to(kTags), 0u);
  const auto detail = server_->requests_to(kDetail);
  ASSERT_EQ(detail.size(), 1u);
  // The detail request carries the reference's bvid, not the bvid found in the reply, and no other
  // parameter.
  EXPECT_EQ(detail[0].params, (http::QueryPairs{{"bvid", "BV1xx411c7mD"}}));
  EXPECT_EQ(detail[0].header("Cookie"), "SESSDATA=s");
}

// The detail route answers an error code, so the record must be built from the view reply, and the
// tags from the tags route.
TEST_F(VideoInfoTest, DetailFailureFallsBackToTheViewAndTheTagsRequest) {
  server_->on(kDetail, fakes::json_reply(fakes::read_test_data("platform/error_-404.json")));
  server_->on(kView, fakes::json_reply(fakes::read_test_data("platform/view.json")));
  server_->on(kTags, fakes::json_reply(fakes::read_test_data("platform/tags_archive.json")));
  auto info = fetch();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->bvid, "BV117411r7R1");
  EXPECT_EQ(info->dimension, "1920×1080");
  EXPECT_EQ(format_rfc3339(info->published), "2020-01-30T17:40:55+08:00");
  ASSERT_EQ(info->pages.size(), 1u);
  EXPECT_EQ(info->pages[0].cid, 146044693u);
  ASSERT_EQ(info->staff.size(), 2u);
  EXPECT_EQ(info->staff[1].name, "Warma");
  EXPECT_EQ(info->staff[1].title, "曲绘");
  EXPECT_EQ(info->staff[1].mid, 53456u);
  EXPECT_EQ(info->staff[1].face,
            "https://i2.hdslb.com/bfs/face/87c0b7e4d3eedf04c458a82b9271013beaa4bc59.jpg");
  ASSERT_EQ(info->subtitles.size(), 1u);
  EXPECT_EQ(info->subtitles[0].lan, "ai-zh");
  EXPECT_EQ(info->subtitles[0].lan_doc, "中文（自动生成）");
  EXPECT_TRUE(info->subtitles[0].locked);  // listed without a file address
  EXPECT_THAT(info->tags,
              ElementsAre("异度侵入", "bilibili新星计划", "ED", "动漫", "异度侵入ed原图"));

  const auto view = server_->requests_to(kView);
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].params, (http::QueryPairs{{"bvid", "BV1xx411c7mD"}}));
  const auto tags = server_->requests_to(kTags);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].params, (http::QueryPairs{{"bvid", "BV117411r7R1"}}));  // the View's own
}

// A detail body that is not JSON triggers the view fallback. The reference carries an av number
// and no bvid, and both requests are expected to send only aid, with the page number adding no
// parameter.
TEST_F(VideoInfoTest, AnAvNumberIsSentAsAid) {
  server_->on(kDetail, fakes::json_reply("not json"));
  Json view = fixture_data("view.json");
  server_->on(kView, data_reply(view.dump()));
  auto info = fetch(VideoRef{85440373, std::nullopt, 3});
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->bvid, "BV117411r7R1");
  for (const std::string& path : {kDetail, kView}) {
    const auto requests = server_->requests_to(path);
    ASSERT_EQ(requests.size(), 1u) << path;
    EXPECT_EQ(requests[0].params, (http::QueryPairs{{"aid", "85440373"}})) << path;
  }
}

// Each case pairs a detail reply with a view reply, or with no view route (answered with 404).
// view_requests shows whether the fallback ran: a View object that exists but lacks a usable bvid
// fails at once with kNoInfo and sends no view request.
TEST_F(VideoInfoTest, FailuresOfTheViewStep) {
  struct Case {
    const char* name;
    fakes::CannedReply detail;
    std::optional<fakes::CannedReply> view;  // unrouted: 404
    std::string error;
    std::size_t view_requests;
  };
  const std::string not_found = fakes::read_test_data("platform/error_-404.json");
  // An all-space bvid counts as empty. A -404 from both requests reports the view request's code
  // and message. A truncated view reply reports a parse failure whose text continues past the
  // expected prefix.
  const Case cases[] = {
      {"empty View object, no view request", data_reply(R"({"View":{}})"), std::nullopt, kNoInfo,
       0},
      {"View with an empty bvid", data_reply(R"({"View":{"bvid":"  ","title":"x"}})"), std::nullopt,
       kNoInfo, 0},
      {"both answer -404", fakes::json_reply(not_found), fakes::json_reply(not_found),
       "接口 /x/web-interface/view 返回 code=-404: 啥都木有", 1},
      {"View not an object, view data an array", data_reply(R"({"View":[1]})"), data_reply("[1]"),
       kNoInfo, 1},
      {"view data a text", data_reply("[]"), data_reply(R"("BV1xx411c7mD")"), kNoInfo, 1},
      {"view data missing", data_reply("null"), fakes::json_reply(R"({"code":0})"), kNoInfo, 1},
      {"view reply truncated", fakes::json_reply("{\"code\":0,\"data\":{\"View\":"),
       fakes::json_reply(R"({"code":0,"data":{"bvid":"BV1)"),
       "解析接口 /x/web-interface/view 响应失败：", 1},
  };
  // Routes and requests are cleared for every case, so an earlier case's view route or request
  // count cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear_routes();
    server_->clear_requests();
    server_->on(kDetail, c.detail);
    if (c.view) server_->on(kView, *c.view);
    auto info = fetch();
    ASSERT_FALSE(info);
    // Prefix matching lets the parse-failure case carry its parser detail after the expected text.
    EXPECT_THAT(info.error(), StartsWith(c.error));
    EXPECT_EQ(requests_to(kView), c.view_requests);
    // No failure of the view step may lead on to a tags request.
    EXPECT_EQ(requests_to(kTags), 0u);
  }
}

// Each case patches the base View and checks only the fields its rule touches; the case name
// states that rule.
TEST_F(VideoInfoTest, ReadsEachFieldByItsRule) {
  struct Case {
    const char* name;
    std::string view_patch;
    std::function<void(const VideoInfo&)> check;
  };
  // Page numbers from the pages case, traced: the first entry has no page and takes its position,
  // 1; an explicit 0 is kept; "junk" still takes position 3 with cid 0; text "7" reads as 7. The
  // part " a " is trimmed to "a".
  const Case cases[] = {
      {"no pages: the video is the one part", R"({"cid":55,"duration":90})",
       [](const VideoInfo& v) {
         ASSERT_EQ(v.pages.size(), 1u);
         EXPECT_EQ(v.pages[0].page, 1u);
         EXPECT_EQ(v.pages[0].cid, 55u);
         EXPECT_EQ(v.pages[0].part, "T");
         EXPECT_EQ(v.pages[0].duration, 90u);
       }},
      {"empty pages", R"({"pages":[],"cid":"56"})",
       [](const VideoInfo& v) {
         ASSERT_EQ(v.pages.size(), 1u);
         EXPECT_EQ(v.pages[0].cid, 56u);
       }},
      {"pages not an array", R"({"pages":{"page":4}})",
       [](const VideoInfo& v) {
         ASSERT_EQ(v.pages.size(), 1u);
         EXPECT_EQ(v.pages[0].page, 1u);
       }},
      {"page numbers: position, 0 kept, non-objects counted, text",
       R"({"pages":[{"cid":1,"part":" a "},{"page":0,"cid":2},"junk",{"page":"7"}]})",
       [](const VideoInfo& v) {
         ASSERT_EQ(v.pages.size(), 4u);
         EXPECT_EQ(v.pages[0].page, 1u);
         EXPECT_EQ(v.pages[0].part, "a");
         EXPECT_EQ(v.pages[1].page, 0u);
         EXPECT_EQ(v.pages[1].cid, 2u);
         EXPECT_EQ(v.pages[2].page, 3u);
         EXPECT_EQ(v.pages[2].cid, 0u);
         EXPECT_EQ(v.pages[3].page, 7u);
       }},
      {"pubdate 0", R"({"pubdate":0})",
       [](const VideoInfo& v) {
         // The published time is formatted in +08:00, so an epoch of 0 prints as 08:00 on
         // 1970-01-01.
         EXPECT_EQ(format_rfc3339(v.published), "1970-01-01T08:00:00+08:00");
       }},
      {"pubdate as text", R"({"pubdate":" 1700000000 "})",
       [](const VideoInfo& v) { EXPECT_EQ(v.published.unix_seconds, 1700000000); }},
      {"pubdate missing", "{}",
       [](const VideoInfo& v) {
         EXPECT_EQ(format_rfc3339(v.published), "1970-01-01T08:00:00+08:00");
       }},
      {"pubdate beyond the calendar", R"({"pubdate":1e300})",
       [](const VideoInfo& v) {
         // 1e300 is out of range and falls back to epoch 0, the same result as a missing pubdate.
         // -1 is kept and prints one second before 08:00.
         EXPECT_EQ(format_rfc3339(v.published), "1970-01-01T08:00:00+08:00");
       }},
      {"pubdate negative", R"({"pubdate":-1})",
       [](const VideoInfo& v) {
         EXPECT_EQ(format_rfc3339(v.published), "1970-01-01T07:59:59+08:00");
       }},
      {"dimension without height", R"({"dimension":{"width":1920,"height":0}})",
       [](const VideoInfo& v) { EXPECT_EQ(v.dimension, ""); }},
      {"dimension as texts", R"({"dimension":{"width":"1920","height":"1080"}})",
       [](const VideoInfo& v) { EXPECT_EQ(v.dimension, "1920\u00D71080"); }},
      {"dimension not an object", R"({"dimension":"1920x1080"})",
       [](const VideoInfo& v) { EXPECT_EQ(v.dimension, ""); }},
      {"copyright cut to 32 bits", R"({"copyright":4294967297})",
       [](const VideoInfo& v) { EXPECT_EQ(v.copyright, 1); }},
      {"copyright negative text", R"({"copyright":"-1"})",
       [](const VideoInfo& v) { EXPECT_EQ(v.copyright, -1); }},
      {"videos default 1, aid default 0", "{}",
       [](const VideoInfo& v) {
         EXPECT_EQ(v.videos, 1u);
         EXPECT_EQ(v.aid, 0u);
       }},
      {"owner missing", "{}",
       [](const VideoInfo& v) {
         EXPECT_EQ(v.owner_name, "");
         EXPECT_EQ(v.owner_mid, 0u);
         EXPECT_EQ(v.owner_face, "");
       }},
      {"owner face protocol-relative",
       R"({"owner":{"name":" u ","mid":"9","face":"//i0.x/f.jpg"}})",
       [](const VideoInfo& v) {
         EXPECT_EQ(v.owner_name, "u");
         EXPECT_EQ(v.owner_mid, 9u);
         EXPECT_EQ(v.owner_face, "https://i0.x/f.jpg");
       }},
      {"stat partly malformed", R"({"stat":{"view":"12","like":-5,"coin":2.9,"share":null}})",
       [](const VideoInfo& v) {
         EXPECT_EQ(v.view, 12u);
         EXPECT_EQ(v.like, 0u);
         EXPECT_EQ(v.coin, 2u);
         EXPECT_EQ(v.share, 0u);
         EXPECT_EQ(v.danmaku, 0u);
       }},
      {"texts decoded", R"({"title":" a &amp; b ","desc":"&lt;p&gt;","tname":"x","dynamic":" d "})",
       [](const VideoInfo& v) {
         EXPECT_EQ(v.title, "a & b");
         EXPECT_EQ(v.desc, "<p>");
         EXPECT_EQ(v.dynamic, "d");
         EXPECT_EQ(v.pages[0].part, "a & b");
       }},
      {"staff without name left out",
       R"({"staff":[{"name":"","mid":1},{"name":"A","title":"UP主","face":"http://f/a","mid":"9"},"x"]})",
       [](const VideoInfo& v) {
         ASSERT_EQ(v.staff.size(), 1u);
         EXPECT_EQ(v.staff[0].name, "A");
         EXPECT_EQ(v.staff[0].title, "UP主");
         EXPECT_EQ(v.staff[0].face, "https://f/a");
         EXPECT_EQ(v.staff[0].mid, 9u);
       }},
      {"subtitle entries",
       R"({"subtitle":{"list":[
            {"lan":"ai-zh","lan_doc":"","subtitle_url":"//s/1.json"},
            {"lan":"en","lan_doc":"English","is_lock":"0","subtitle_url":""},
            {"lan":"","lan_doc":""},
            {"lan":"ja","is_lock":true,"subtitle_url":"//s/2.json"},
            {"lan":"fr","lan_doc":"Français","is_lock":0,"subtitle_url":"//s/3.json"},
            5]}})",
       [](const VideoInfo& v) {
         // Six list entries leave four: the entry with an empty lan and the number 5 are dropped.
         // An empty or missing lan_doc falls back to lan. An empty subtitle address marks an entry
         // locked even when is_lock is "0", and is_lock true locks it.
         ASSERT_EQ(v.subtitles.size(), 4u);
         EXPECT_EQ(v.subtitles[0].lan_doc, "ai-zh");
         EXPECT_FALSE(v.subtitles[0].locked);
         EXPECT_EQ(v.subtitles[1].lan_doc, "English");
         EXPECT_TRUE(v.subtitles[1].locked);
         EXPECT_EQ(v.subtitles[2].lan, "ja");
         EXPECT_EQ(v.subtitles[2].lan_doc, "ja");
         EXPECT_TRUE(v.subtitles[2].locked);
         EXPECT_FALSE(v.subtitles[3].locked);
       }},
      {"season id read", R"({"season_id":"321"})",
       [](const VideoInfo& v) { EXPECT_EQ(v.season_id, 321u); }},
  };
  // No server clearing is needed here: every fetch_view call routes the detail path again before
  // fetching, and no test looks at request counts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = fetch_view(c.view_patch);
    ASSERT_TRUE(info) << info.error();
    c.check(*info);
  }
}

TEST_F(VideoInfoTest, ReadsTheCollection) {
  // The fixture fragment is used directly as the patch, so its top-level members, including
  // ugc_season, are merged into the View.
  Json season = Json::parse(fakes::read_test_data("platform/view_ugc_season_fragment.json"));
  auto info = fetch_view(season.dump());
  ASSERT_TRUE(info) << info.error();
  ASSERT_TRUE(info->season);
  EXPECT_EQ(info->season->id, 2974525u);
  EXPECT_EQ(info->season->title, "楚汉传奇");
  EXPECT_EQ(info->season->intro, "");
  EXPECT_EQ(info->season->mid, 1557073149u);
  ASSERT_EQ(info->season->sections.size(), 1u);
  EXPECT_EQ(info->season->sections[0].title, "正片");
  ASSERT_EQ(info->season->sections[0].episodes.size(), 1u);
  const SeasonEpisode& episode = info->season->sections[0].episodes[0];
  EXPECT_EQ(episode.bvid, "BV1Tb421b7mi");
  EXPECT_EQ(episode.title, "项燕的10万大军惨败秦国，临死前，立下狠誓“楚虽三户，亡秦必楚”");
  EXPECT_EQ(episode.pic,
            "https://i1.hdslb.com/bfs/archive/9d0ebd0a8abd7b005466cb57632ddaa550d24dab.jpg");
  EXPECT_EQ(episode.duration, 612u);
  EXPECT_EQ(episode.page, 1u);  // its page member is an object here
}

// A season is present only when its value is an object whose sections array contains at least one
// object. check runs only for present seasons.
TEST_F(VideoInfoTest, CollectionRules) {
  struct Case {
    const char* name;
    std::string ugc_season;
    bool present;
    std::function<void(const SeasonInfo&)> check;
  };
  // Episode rules traced: of six entries, the empty-bvid, missing-bvid and "junk" entries are
  // dropped, leaving BV1, BV2 and BV3. A nonzero arc duration ("30") overrides the episode's own
  // 50, while an arc duration of 0 gives way to it. Page 0 becomes 1, and text "3" reads as 3. Of
  // the four sections, the number 7 is dropped, and sections without an episodes array keep an
  // empty list.
  const Case cases[] = {
      {"sections of non-objects only", R"({"id":1,"sections":[1,"x",null]})", false, nullptr},
      {"sections empty", R"({"id":1,"sections":[]})", false, nullptr},
      {"sections not an array", R"({"id":1,"sections":{"title":"a"}})", false, nullptr},
      {"no sections", R"({"id":1})", false, nullptr},
      {"not an object", R"([{"sections":[{}]}])", false, nullptr},
      {"episode rules",
       R"({"id":"5","sections":[
            {"title":"s1","episodes":[
               {"bvid":"BV1","title":"e1","arc":{"duration":0,"pic":"//p/1"},"duration":50,"page":0},
               {"bvid":"BV2","arc":{"duration":"30"},"duration":50,"page":"3"},
               {"bvid":"","title":"gone"},
               {"title":"no bvid"},
               "junk",
               {"bvid":"BV3"}]},
            7,
            {"title":"empty"},
            {"title":"odd","episodes":"x"}]})",
       true,
       [](const SeasonInfo& s) {
         EXPECT_EQ(s.id, 5u);
         ASSERT_EQ(s.sections.size(), 3u);
         const auto& episodes = s.sections[0].episodes;
         ASSERT_EQ(episodes.size(), 3u);
         EXPECT_EQ(episodes[0].duration, 50u);  // arc's 0 gives way to its own
         EXPECT_EQ(episodes[0].page, 1u);       // 0 becomes 1
         EXPECT_EQ(episodes[0].pic, "https://p/1");
         EXPECT_EQ(episodes[1].duration, 30u);
         EXPECT_EQ(episodes[1].page, 3u);
         EXPECT_EQ(episodes[2].bvid, "BV3");
         EXPECT_EQ(episodes[2].pic, "");
         EXPECT_EQ(episodes[2].duration, 0u);
         EXPECT_EQ(episodes[2].page, 1u);
         EXPECT_EQ(s.sections[1].title, "empty");
         EXPECT_THAT(s.sections[1].episodes, IsEmpty());
         EXPECT_THAT(s.sections[2].episodes, IsEmpty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wraps the case's value as the View's ugc_season member.
    auto info = fetch_view(R"({"ugc_season":)" + c.ugc_season + "}");
    ASSERT_TRUE(info) << info.error();
    ASSERT_EQ(info->season.has_value(), c.present);
    if (c.check) c.check(*info->season);
  }
}

// The cases trace the source order for tags. A detail Tags array with entries wins even when no
// names come out of it. An empty or null Tags falls through to the View's tags, and the detail's
// lowercase tags are used only when the Tags key is absent. The tags request runs last, and its
// failures give an empty list rather than an error.
TEST_F(VideoInfoTest, TagsComeFromTheFirstNonEmptySource) {
  struct Case {
    const char* name;
    std::string detail_members;  // added beside View
    std::string view_patch;
    std::optional<fakes::CannedReply> tags;  // unrouted: 404
    std::vector<std::string> expected;
    std::size_t tags_requests;
  };
  const Case cases[] = {
      {"empty Tags, View tags with names",
       R"({"Tags":[]})",
       R"({"tags":[{"tag_name":"v1"},{"tag_name":"v2"}]})",
       std::nullopt,
       {"v1", "v2"},
       0},
      {"Tags null: lower-case tags ignored, View tags used",
       R"({"Tags":null,"tags":[{"tag_name":"lower"}]})",
       R"({"tags":[{"tag_name":"v"}]})",
       std::nullopt,
       {"v"},
       0},
      {"Tags null and no View tags: the request",
       R"({"Tags":null,"tags":[{"tag_name":"lower"}]})",
       "{}",
       fakes::json_reply(fakes::read_test_data("platform/tags.json")),
       {"发现《Other Side》", "异度侵入", "ED", "动漫", "异度侵入ed原图", "bilibili新星计划"},
       1},
      {"no Tags key: lower-case tags",
       R"({"tags":[{"tag_name":"lower"}]})",
       R"({"tags":[{"tag_name":"v"}]})",
       std::nullopt,
       {"lower"},
       0},
      {"names all empty still win",
       R"({"Tags":[{"tag_name":""},{"x":1},3]})",
       R"({"tags":[{"tag_name":"v"}]})",
       std::nullopt,
       {},
       0},
      {"duplicates stay, entities decoded, non-objects skipped",
       R"({"Tags":[{"tag_name":"a"},"b",{"tag_name":" a "},{"tag_name":"x&amp;y"},{"tag_name":5}]})",
       "{}",
       std::nullopt,
       {"a", "a", "x&y", "5"},
       0},
      {"View tags not an array",
       "{}",
       R"({"tags":"v"})",
       data_reply(R"([{"tag_name":"r"}])"),
       {"r"},
       1},
      {"tags request fails", "{}", "{}", std::nullopt, {}, 1},
      {"tags request data an object", "{}", "{}", data_reply(R"({"tag_name":"r"})"), {}, 1},
      {"tags request answers a code",
       "{}",
       "{}",
       fakes::json_reply(fakes::read_test_data("platform/error_-404.json")),
       {},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear_routes();
    server_->clear_requests();
    // The tags route is set only when a case supplies a reply; otherwise the request hits an
    // unrouted path.
    if (c.tags) server_->on(kTags, *c.tags);
    // The case's detail_members form the detail object that fetch_view then adds the View to.
    auto info = fetch_view(c.view_patch, Json::parse(c.detail_members));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->tags, c.expected);
    EXPECT_EQ(requests_to(kTags), c.tags_requests);
  }
}

// Members of every wrong type give their defaults and never fail the call.
TEST_F(VideoInfoTest, MembersOfTheWrongTypeGiveDefaults) {
  // Text-like fields turn scalars into text, as 5 becomes "5" and true becomes "true". Numeric
  // fields of any wrong type give their defaults. The tags list [[],null] is non-empty, so it wins
  // with no names and no tags request is sent.
  auto info = fetch_view(R"({
      "aid":"x","title":5,"pic":[],"desc":{},"tname":true,"videos":false,"copyright":"abc",
      "dynamic":null,"season_id":-4,"pubdate":{},"duration":-3,"owner":"me","stat":[1],
      "dimension":[1920,1080],"pages":{"a":1},"staff":{"name":"x"},"ugc_season":"s",
      "subtitle":{"list":{"lan":"zh"}},"tags":[[],null]})");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->aid, 0u);
  EXPECT_EQ(info->title, "5");
  EXPECT_EQ(info->pic, "");
  EXPECT_EQ(info->desc, "");
  EXPECT_EQ(info->tname, "true");
  EXPECT_EQ(info->videos, 1u);
  EXPECT_EQ(info->copyright, 0);
  EXPECT_EQ(info->season_id, 0u);
  EXPECT_EQ(info->published.unix_seconds, 0);
  EXPECT_EQ(info->duration, 0u);
  EXPECT_EQ(info->owner_name, "");
  EXPECT_EQ(info->view, 0u);
  EXPECT_EQ(info->dimension, "");
  ASSERT_EQ(info->pages.size(), 1u);
  EXPECT_EQ(info->pages[0].part, "5");
  EXPECT_THAT(info->staff, IsEmpty());
  EXPECT_FALSE(info->season);
  EXPECT_THAT(info->subtitles, IsEmpty());
  EXPECT_THAT(info->tags, IsEmpty());  // the View's list won with no names
  EXPECT_EQ(requests_to(kTags), 0u);
}

// The bodies are: data that is an array, text or null; a View that is not an object; a truncated
// body; bytes that are not valid JSON; and an empty body. Each must lead to one view request and a
// record built from that reply.
TEST_F(VideoInfoTest, DetailOfTheWrongShapeFallsBackToTheView) {
  const std::string details[] = {R"({"code":0,"data":[1,2]})",
                                 R"({"code":0,"data":"View"})",
                                 R"({"code":0,"data":null})",
                                 R"({"code":0,"data":{"View":"x"}})",
                                 "{\"code\":0,\"data\":{\"View\":{",
                                 "\xFF\xFE",
                                 ""};
  for (const std::string& detail : details) {
    // The trace prints the body so a failing case can be identified.
    SCOPED_TRACE(detail);
    server_->clear_routes();
    server_->clear_requests();
    server_->on(kDetail, fakes::json_reply(detail));
    server_->on(kView, data_reply(R"({"bvid":"BV1Ab411c7mE"})"));
    auto info = fetch();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->bvid, "BV1Ab411c7mE");
    EXPECT_EQ(requests_to(kView), 1u);
  }
}

}  // namespace
}  // namespace lorvane::bilibili
