/*
 * Checks the video and uploader keyword searches against a fake platform server. Each test
 * registers a canned JSON reply on the all-types or the by-type search path, then calls
 * search_videos or search_authors with a limit and a pause that does nothing. It then inspects the
 * returned hits and the requests the server recorded. Table-driven cases pin how each reply field
 * is cleaned, converted or skipped, and show that the limit is applied before invalid items are
 * dropped. The last test covers the uploader search falling back to the all-types reply when the
 * by-type path is refused.
 */
#include "search/search.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "bilibili/api_paths.hpp"
#include "fakes/platform_fixture.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::search {
namespace {

using fakes::json_reply;

// Ignores the milliseconds it is given, so any pause a search asks for returns at once and no test
// waits on real time.
const Pause kNoPause = [](std::chrono::milliseconds) {};

// Fixture on the fake platform; server_ serves the routes a test registers and records every
// request made to it.
class Search : public fakes::PlatformFixture {
 protected:
  // Serves data on the all-types search path inside a success envelope with code 0.
  void answer_all(const Json& data) {
    server_->on(std::string(bilibili::api::SEARCH_ALL),
                json_reply(dump_json(Json{{"code", 0}, {"data", data}})));
  }
  // Same envelope as answer_all, but on the by-type search path.
  void answer_type(const Json& data) {
    server_->on(std::string(bilibili::api::SEARCH_TYPE),
                json_reply(dump_json(Json{{"code", 0}, {"data", data}})));
  }
  // Puts an empty media_ft group before the wanted one, so a reader that took the first group
  // would find no items; the code has to pick the group by its result_type.
  static Json groups(std::string_view type, const Json& items) {
    return Json{{"result", Json::array({Json{{"result_type", "media_ft"}, {"data", Json::array()}},
                                        Json{{"result_type", type}, {"data", items}}})}};
  }
};

TEST_F(Search, SampleVideoReply) {
  // The recorded sample reply is served as it is, not wrapped by the envelope helpers.
  server_->on(std::string(bilibili::api::SEARCH_ALL),
              json_reply(fakes::read_test_data("platform/search_all_v2.json")));
  // A cookie is set in the environment only to show that the search leaves it out.
  fakes::ScopedEnv cookie("LORVANE_COOKIE", "SESSDATA=secret");
  // Spaces around the keyword are trimmed before it is sent, and the limit of 2 keeps two hits.
  auto hits = search_videos("  洛天依 ", 2, kNoPause);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 2u);
  const VideoHit& hit = hits->front();
  EXPECT_EQ(hit.bvid, "BV1Hk4y1B7Cx");
  EXPECT_EQ(hit.title, "【洛天依】2020.7.12洛天依生日会");
  EXPECT_EQ(hit.author, "洛天依");
  // The duration text is passed through as the platform wrote it, without padding the seconds.
  EXPECT_EQ(hit.duration, "58:6");
  EXPECT_EQ(hit.play, 269428u);
  EXPECT_EQ(hit.pubdate, 1594559234);
  EXPECT_EQ(hit.cover,
            "https://i2.hdslb.com/bfs/archive/5347eafb5a65ad9a9ffc39063d686772ea1298c4.jpg");
  // The link is built on the fake server's base address, so hits point wherever the platform
  // client is aimed.
  EXPECT_EQ(hit.url, server_->base_url("localhost") + "/video/BV1Hk4y1B7Cx");

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& wire = requests.front();
  // Only keyword and page go out, in that order, with page always 1.
  EXPECT_EQ(wire.params, (http::QueryPairs{{"keyword", "洛天依"}, {"page", "1"}}));
  EXPECT_FALSE(wire.header("Cookie"));  // the search never sends a cookie
  EXPECT_EQ(wire.header("Accept").value_or(""), "application/json");
  EXPECT_EQ(wire.header("Referer").value_or(""), server_->base_url("localhost") + "/");
  EXPECT_NE(wire.header("User-Agent").value_or("").find("Chrome/124.0"), std::string::npos);
}

TEST_F(Search, VideoJsonKeys) {
  // Fields in declaration order are bvid, title, author, duration, play, pubdate, cover and url; a
  // negative pubdate is kept as it is.
  VideoHit hit{"BV1", "t", "a", "1:00", 3, -4, "c", "u"};
  // Keys come out sorted by name, not in field order.
  EXPECT_EQ(dump_json(to_json(hit)),
            R"({"author":"a","bvid":"BV1","cover":"c","duration":"1:00","play":3,"pubdate":-4,)"
            R"("title":"t","url":"u"})");
  // Here the order is mid, name, avatar, fans, videos, sign, verified and url, as the dumped
  // values 6 for fans and 7 for videos show.
  AuthorHit author{5, "n", "av", 6, 7, "s", "v", "u"};
  EXPECT_EQ(dump_json(Json(std::vector<AuthorHit>{author})),
            R"([{"avatar":"av","fans":6,"mid":5,"name":"n","sign":"s","url":"u","verified":"v",)"
            R"("videos":7}])");
}

// One table row: the single item served, the field of the resulting hit to look at, and that
// field's expected JSON text.
struct VideoItemCase {
  const char* name;
  Json item;
  const char* field;
  std::string expected;
};

// Dumps one field as JSON, so strings compare with their quotes and escapes, and numbers compare
// as bare digits.
std::string video_field(const VideoHit& hit, std::string_view field) {
  return to_json(hit)[std::string(field)].dump();
}

// Trace of the first row: tags are cut first, leaving " a&amp;b ", then entities decode to " a&b
// ", and the ends are trimmed. Cutting before decoding is why an escaped tag survives as text and
// a double escape loses only one level. The author keeps its spaces, while title, bvid and cover
// are trimmed. A blank pic falls back to cover, and protocol-relative or http addresses become
// https. Numbers sent as text are parsed, other types give 0, and a number bvid or duration turns
// into text.
TEST_F(Search, VideoItemRules) {
  const VideoItemCase cases[] = {
      {"tags removed, then entities decoded",
       {{"bvid", "BV1"}, {"title", " <em class=\"keyword\">a</em>&amp;b <b>"}},
       "title",
       R"("a&b")"},
      {"named and numeric references",
       {{"bvid", "BV1"}, {"title", "&lt;C++&gt; &quot;x&quot; &#39;y&#x27; a&#x2F;b&nbsp;"}},
       "title",
       R"("<C++> \"x\" 'y' a/b")"},
      {"a decoded tag stays text",
       {{"bvid", "BV1"}, {"title", "&lt;em&gt;a"}},
       "title",
       R"("<em>a")"},
      {"double escape decoded once",
       {{"bvid", "BV1"}, {"title", "&amp;lt;"}},
       "title",
       R"("&lt;")"},
      {"author decoded", {{"bvid", "BV1"}, {"author", "A &amp; B"}}, "author", R"("A & B")"},
      {"bvid trimmed", {{"bvid", " BV2 "}}, "bvid", R"("BV2")"},
      {"author as sent", {{"bvid", "BV1"}, {"author", " x "}}, "author", R"(" x ")"},
      {"blank pic falls back to cover",
       {{"bvid", "BV1"}, {"pic", "  "}, {"cover", " //c/x "}},
       "cover",
       R"("https://c/x")"},
      {"http pic made https",
       {{"bvid", "BV1"}, {"pic", "http://p/y"}},
       "cover",
       R"("https://p/y")"},
      {"play as text", {{"bvid", "BV1"}, {"play", "12"}}, "play", "12"},
      {"play of wrong type", {{"bvid", "BV1"}, {"play", Json::array()}}, "play", "0"},
      {"pubdate negative text", {{"bvid", "BV1"}, {"pubdate", "-5"}}, "pubdate", "-5"},
      {"duration number", {{"bvid", "BV1"}, {"duration", 61}}, "duration", R"("61")"},
      {"bvid number", {{"bvid", 5}}, "bvid", R"("5")"},
  };
  for (const VideoItemCase& c : cases) {
    // Dropping the previous case's routes leaves only this item's reply registered.
    server_->clear_routes();
    answer_all(groups("video", Json::array({c.item})));
    auto hits = search_videos("kw", 5, kNoPause);
    ASSERT_TRUE(hits) << c.name << ": " << hits.error();
    ASSERT_EQ(hits->size(), 1u) << c.name;
    EXPECT_EQ(video_field(hits->front(), c.field), c.expected) << c.name;
  }
}

TEST_F(Search, LimitCutsFirstThenSkipsWithoutRefill) {
  // Six objects plus one string; the limit of 5 is applied to the raw list before anything is
  // skipped.
  Json items = Json::array();
  const char* ids[] = {"BV1", "", "BV3", " ", "BV5", "BV6"};
  for (const char* id : ids) items.push_back({{"bvid", id}});
  items.push_back("not an object");
  answer_all(groups("video", items));
  auto hits = search_videos("kw", 5, kNoPause);
  ASSERT_TRUE(hits);
  // The first five items are BV1, blank, BV3, a space and BV5. The two blank ids are dropped, and
  // BV6 is not pulled in to fill the gap, so three hits remain.
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ((*hits)[2].bvid, "BV5");

  // A limit of 0 returns no hits but, as the request count below shows, still sends a request.
  auto none = search_videos("kw", 0, kNoPause);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(server_->requests().size(), 2u);  // a limit of 0 still asks
}

TEST_F(Search, BlankKeywordSendsNothing) {
  // An ideographic space and a tab count as blank too; both searches fail with the same message
  // before any request is made.
  auto videos = search_videos(" \u3000\t", 5, kNoPause);
  auto authors = search_authors("", 5, kNoPause);
  ASSERT_FALSE(videos);
  ASSERT_FALSE(authors);
  EXPECT_EQ(videos.error(), "搜索关键词不能为空。");
  EXPECT_EQ(authors.error(), "搜索关键词不能为空。");
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(Search, SampleUploaderReply) {
  server_->on(std::string(bilibili::api::SEARCH_TYPE),
              json_reply(fakes::read_test_data("platform/search_type_bili_user.json")));
  // Limit 1 keeps only the first uploader in the sample.
  auto hits = search_authors("洛天依", 1, kNoPause);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  const AuthorHit& hit = hits->front();
  EXPECT_EQ(hit.mid, 36081646u);
  EXPECT_EQ(hit.name, "洛天依");
  EXPECT_EQ(hit.avatar,
            "https://i2.hdslb.com/bfs/face/cc96d1d6bf76f8198263f9083921997ab3a80d8b.jpg");
  EXPECT_EQ(hit.fans, 1982688u);
  EXPECT_EQ(hit.videos, 45u);
  // An uploader link is the base address followed by the mid alone.
  EXPECT_EQ(hit.url, server_->base_url("localhost") + "/36081646");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The by-type path adds search_type ahead of keyword and page.
  EXPECT_EQ(requests.front().params,
            (http::QueryPairs{{"search_type", "bili_user"}, {"keyword", "洛天依"}, {"page", "1"}}));
}

// Same shape as VideoItemCase, for uploader items.
struct AuthorItemCase {
  const char* name;
  Json item;
  const char* field;
  std::string expected;
};

// In these rows mid may be sent as text, and verified comes from official_verify.desc only when
// official_verify is an object. Name, sign and verified have their tags cut, entities decoded and
// ends trimmed. Avatars are turned into https addresses, and negative fans become 0.
TEST_F(Search, UploaderItemRules) {
  const AuthorItemCase cases[] = {
      {"mid as text", {{"mid", "123"}}, "mid", "123"},
      {"no official_verify", {{"mid", 1}}, "verified", R"("")"},
      {"official_verify not an object",
       {{"mid", 1}, {"official_verify", "x"}},
       "verified",
       R"("")"},
      {"verified trimmed",
       {{"mid", 1}, {"official_verify", {{"desc", " 官方 "}}}},
       "verified",
       R"("官方")"},
      {"name tags removed", {{"mid", 1}, {"uname", "<em>a</em>b"}}, "name", R"("ab")"},
      {"sign tags removed", {{"mid", 1}, {"usign", " <i>s</i> "}}, "sign", R"("s")"},
      {"name decoded", {{"mid", 1}, {"uname", "<em>A</em> &amp; B"}}, "name", R"("A & B")"},
      {"sign decoded", {{"mid", 1}, {"usign", "&quot;s&quot;"}}, "sign", R"("\"s\"")"},
      {"verified decoded",
       {{"mid", 1}, {"official_verify", {{"desc", " &#39;v&#39; "}}}},
       "verified",
       R"("'v'")"},
      {"avatar normalised", {{"mid", 1}, {"upic", "//f/a.jpg"}}, "avatar", R"("https://f/a.jpg")"},
      {"fans negative", {{"mid", 1}, {"fans", -3}}, "fans", "0"},
  };
  for (const AuthorItemCase& c : cases) {
    server_->clear_routes();
    // The by-type reply is a flat result list, with no groups to choose from.
    answer_type(Json{{"result", Json::array({c.item})}});
    auto hits = search_authors("kw", 5, kNoPause);
    ASSERT_TRUE(hits) << c.name << ": " << hits.error();
    ASSERT_EQ(hits->size(), 1u) << c.name;
    EXPECT_EQ(to_json(hits->front())[c.field].dump(), c.expected) << c.name;
  }
}

TEST_F(Search, UploaderLimitAndSkips) {
  // Limit 5 cuts the list to mids 1, 0, "x", 4 and -5. Zero, non-numeric and negative mids are
  // dropped, and 6 is not used to refill, which leaves 1 and 4.
  answer_type(Json{{"result", Json::array({{{"mid", 1}},
                                           {{"mid", 0}},
                                           {{"mid", "x"}},
                                           {{"mid", 4}},
                                           {{"mid", -5}},
                                           {{"mid", 6}}})}});
  auto hits = search_authors("kw", 5, kNoPause);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[1].mid, 4u);
}

TEST_F(Search, UploaderFallbackReadsTheUserGroup) {
  // The by-type path answers 412 with an HTML body, which makes search_authors turn to the
  // all-types search.
  fakes::CannedReply refused = json_reply("<html>412</html>", 412);
  server_->on(std::string(bilibili::api::SEARCH_TYPE), refused);
  Json items = Json::array({{{"mid", 1}}, {{"mid", 2}}, {{"mid", 3}}});
  // Both groups hold the same three items; the count of 2 below shows the limit also applies to
  // the fallback reply.
  answer_all(Json{{"result", Json::array({Json{{"result_type", "video"}, {"data", items}},
                                          Json{{"result_type", "bili_user"}, {"data", items}}})}});
  auto hits = search_authors("kw", 2, kNoPause);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 2u);
  // The fallback request carries only keyword and page, with no search_type.
  const auto fallback = server_->requests_to(bilibili::api::SEARCH_ALL);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback.front().params, (http::QueryPairs{{"keyword", "kw"}, {"page", "1"}}));
}

}  // namespace
}  // namespace lorvane::search
